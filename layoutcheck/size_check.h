// Interface version and record-size check of the host tables, and its report.
#pragma once

#include <cstdint>

// One compared table. Nodes whose sizes differ are linked into SizeMismatchList.
struct TableSizeCheck {
    int32_t pluginRecordSize;
    int32_t hostRecordSize;  // 0 when the host has no such table
    const char* name;
    TableSizeCheck* next;
};

// The nodes whose sizes differ, in the order they were added; null while empty.
// Append-only: a node's owner cuts the list behind it by refilling the node.
extern TableSizeCheck* SizeMismatchList;

// 0 when the plug-in fits the host, -1 when it does not. A declined host hears
// only the check itself: its version and its three table descriptors.
int32_t __stdcall CheckHostInterface();
// Whether the last check found the plug-in's interface version (true before
// any): a host of another version is asked for nothing else, since its
// settings entry may take other arguments.
bool HostSpeaksPluginInterface();
int32_t __stdcall RegisterTableChecks();
int32_t __stdcall CheckTableSize(TableSizeCheck* check);
// Appends check (whose next is null) unless it is in the list already. Always -1.
int32_t __stdcall AddSizeMismatch(TableSizeCheck* check);
int32_t __stdcall CountSizeMismatches();
void __stdcall ShowLayoutReport();
// The tables whose sizes differ, one log line each.
void LogSizeMismatches();
