// Interface version check, the comparison of the host's record sizes with the
// plug-in's own layouts, the list of tables that differ and its report.
#include "layoutcheck/size_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/mazovia.h"
#include "diag/log.h"
#include "hostbind/host_entries.h"
#include "hostbind/host_records.h"
#include "hostbind/message.h"
#include "hostbind/module_state.h"

// Compares the host's interface version and record sizes with the plug-in's own and links the
// tables that differ into a list. CheckHostInterface keeps the version result and, only when it
// matches, lets RegisterTableChecks refill the static nodes and pass them through CheckTableSize
// to AddSizeMismatch. ShowLayoutReport and LogSizeMismatches read that list afterwards. The report
// takes an empty list to mean a version difference, so it makes sense only after a failed check.
TableSizeCheck* SizeMismatchList = nullptr;

namespace {

constexpr int32_t kInterfaceVersion = 112;
constexpr uint32_t kStopFlags = 0xC001;
constexpr int kReportSize = 3072;

inline constexpr auto kStopTitle = "STOP!!!"_mz;
inline constexpr auto kVersionMessage =
    "Moduł \"%s\" i program występują w różnych wersjach!\n\n"
    "Został zakualizowany tylko program albo tylko moduł,\n"
    "a nie oba jednocześnie! Aby naprawić tę sytuację\n"
    "zainstaluj aktualizację programu wraz z modułem \"%s\".\n\n"
    "MODUŁ NIE ZOSTANIE ZAŁADOWANY!!!\n"_mz;
inline constexpr auto kReportHeader =
    "Rozmiary rekordów niektórych tabel nie zgadzają się\n"
    "między programem a wtyczką \"%s\":\n\n"
    "\x01" "tl18l33" "\x01" "TABELA\tWE WTYCZCE\tW PROGRAMIE\n"_mz;
inline constexpr char kReportRow[] = "\x01" "tp25p40" "\x01" "%s\t%d\t";
inline constexpr char kHostSizeNumber[] = "%d\n";
inline constexpr char kHostSizeMissing[] = "brak\n";
inline constexpr auto kReportTail = "\nModuł wtyczki \x02" "%s" "\x01" "\nNIE zostanie załadowany!"_mz;

// The compared tables, in the order in which they are compared.
struct ComparedTable {
    int32_t number;
    const char* name;
    int32_t pluginRecordSize;
};
constexpr ComparedTable kComparedTables[] = {
    {kWarehouseTable, kWarehouseTableName, static_cast<int32_t>(WarehouseRecord::kSize)},
    {kHeaderTable, kHeaderTableName, static_cast<int32_t>(HeaderRecord::kSize)},
    {kLineTable, kLineTableName, static_cast<int32_t>(LineRecord::kSize)},
};
constexpr int kComparedCount = sizeof kComparedTables / sizeof kComparedTables[0];

// One node per compared table, owned here for the life of the module.
TableSizeCheck TableChecks[kComparedCount] = {};
// Tells of the version alone: a host whose record sizes differ is declined too, but leaves this
// true.
bool InterfaceKnown = true;

// The report text and its running length.
struct Report {
    char text[kReportSize];
    int length;
};

// Appends one formatted piece at the running length. A piece that does not fit
// is cut at the end of the buffer, which always stays terminated.
void Append(Report& report, const char* format, ...) {
    const int room = kReportSize - report.length;
    // With room at 1 only the terminator fits, so once the text is full later pieces are dropped.
    if (room <= 1) return;
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(report.text + report.length, static_cast<size_t>(room), format, args);
    va_end(args);
    if (written < 0) {
        report.text[report.length] = '\0';
        return;
    }
    // vsnprintf returns the length the whole piece would have had, so a cut piece must advance by
    // room - 1 only. At length 3000 room is 72: a piece of 100 characters adds 71, and length
    // stops at 3071, on the terminator.
    report.length += written < room ? written : room - 1;
}

// The module's file name without its folder.
const char* PluginModuleName() {
    // The result points into PluginFileName, so there is nothing to free. C:\x\a.dll gives a.dll,
    // and a name without a backslash is returned whole.
    const char* lastBackslash = std::strrchr(PluginFileName, '\\');
    return lastBackslash ? lastBackslash + 1 : PluginFileName;
}

}  // namespace

int32_t __stdcall CheckHostInterface() {
    const int32_t version = HOST(51594)();
    InterfaceKnown = version == kInterfaceVersion;
    // The && keeps a host of another version from being asked for its table descriptors, and the
    // list stays as it was.
    return InterfaceKnown && RegisterTableChecks() == 0 ? 0 : -1;
}

bool HostSpeaksPluginInterface() { return InterfaceKnown; }

int32_t __stdcall RegisterTableChecks() {
    for (int i = 0; i < kComparedCount; ++i) {
        const HostTableDescriptor* descriptor = HOST(52256)(kComparedTables[i].number);
        TableSizeCheck& check = TableChecks[i];
        check.pluginRecordSize = kComparedTables[i].pluginRecordSize;
        // 0 stands for a table the host lacks. It differs from the plug-in's size, so the table
        // enters the list, and the report prints "brak" for it.
        check.hostRecordSize = descriptor ? descriptor->recordSize : 0;
        check.name = kComparedTables[i].name;
        // Cleared before the node can be appended: AddSizeMismatch follows next to the end of the
        // list, and a link from an earlier run would lead it on. With the same differences a
        // second run rebuilds the same list.
        check.next = nullptr;
        CheckTableSize(&check);
    }
    return CountSizeMismatches();
}

int32_t __stdcall CheckTableSize(TableSizeCheck* check) {
    if (check->pluginRecordSize == check->hostRecordSize) return 0;
    return AddSizeMismatch(check);
}

int32_t __stdcall AddSizeMismatch(TableSizeCheck* check) {
    if (!SizeMismatchList) {
        SizeMismatchList = check;
        return -1;
    }
    TableSizeCheck* last = SizeMismatchList;
    for (;;) {
        // Tested before next is looked at, so a node already linked, even as the last one, is not
        // linked to itself. Otherwise the walks over the list would not end.
        if (last == check) return -1;
        if (!last->next) break;
        last = last->next;
    }
    last->next = check;
    return -1;
}

int32_t __stdcall CountSizeMismatches() {
    int32_t count = 0;
    for (const TableSizeCheck* node = SizeMismatchList; node; node = node->next) ++count;
    return count;
}

void __stdcall ShowLayoutReport() {
    char description[kDescriptionSize];
    CopyDescription(description);

    if (!SizeMismatchList) {
        // The log notes the text as the host's formatting of it reads.
        char shown[kVersionMessage.size + 2 * kDescriptionSize];
        std::snprintf(shown, sizeof shown, kVersionMessage.c_str(), description, description);
        NoteHostMessage(kStopTitle.c_str(), shown);
        // The host gets the format, not the finished text, so the description is passed twice,
        // once for each %s.
        HOST(52029)(kStopTitle.c_str(), kVersionMessage.c_str(), kStopFlags, description, description);
        return;
    }

    Report report;
    report.text[0] = '\0';
    // The buffer is not initialised; Append needs a length of 0 and a terminated text to start
    // from.
    report.length = 0;
    Append(report, kReportHeader.c_str(), description);
    for (const TableSizeCheck* node = SizeMismatchList; node; node = node->next) {
        Append(report, kReportRow, node->name, static_cast<int>(node->pluginRecordSize));
        if (node->hostRecordSize != 0)
            Append(report, kHostSizeNumber, static_cast<int>(node->hostRecordSize));
        else
            Append(report, kHostSizeMissing);
    }
    Append(report, kReportTail.c_str(), PluginModuleName());
    ShowHostMessage(kStopTitle.c_str(), report.text, kStopFlags);
}

void LogSizeMismatches() {
    for (const TableSizeCheck* node = SizeMismatchList; node; node = node->next) {
        if (node->hostRecordSize != 0)
            LogLine("tabela %s: rekord we wtyczce %d, w programie %d", node->name,
                    static_cast<int>(node->pluginRecordSize), static_cast<int>(node->hostRecordSize));
        else
            LogLine("tabela %s: rekord we wtyczce %d, w programie brak", node->name,
                    static_cast<int>(node->pluginRecordSize));
    }
}
