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

extern const char kLineTableName[];  // "Tspr_dok"

// The nodes whose sizes differ, in the order they were added; null while empty.
// Append-only: a node's owner cuts the list behind it by refilling the node.
extern TableSizeCheck* SizeMismatchList;

// 0 when the plug-in fits the host, -1 when it does not.
int32_t __stdcall CheckHostInterface();
int32_t __stdcall RegisterTableChecks();
int32_t __stdcall CheckTableSize(TableSizeCheck* check);
// Appends check (whose next is null) unless it is in the list already. Always -1.
int32_t __stdcall AddSizeMismatch(TableSizeCheck* check);
int32_t __stdcall CountSizeMismatches();
void __stdcall ShowLayoutReport();
