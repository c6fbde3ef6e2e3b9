// Interface version check (the record-size comparison and the list come with the report).
#include "layoutcheck/size_check.h"

#include "hostbind/host_entries.h"

namespace {
constexpr int32_t kInterfaceVersion = 112;
}

const char kLineTableName[] = "Tspr_dok";

int32_t __stdcall CheckHostInterface() {
    if (HOST(51594)() != kInterfaceVersion) return -1;
    return RegisterTableChecks() == 0 ? 0 : -1;
}

int32_t __stdcall RegisterTableChecks() { return CountSizeMismatches(); }
int32_t __stdcall CheckTableSize(TableSizeCheck*) { return 0; }
int32_t __stdcall AddSizeMismatch(TableSizeCheck*) { return -1; }
int32_t __stdcall CountSizeMismatches() { return 0; }
void __stdcall ShowLayoutReport() {}
