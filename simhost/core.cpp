// The simulated host's call log, scripted answers, export switching and guarded memory.
#include <windows.h>

#include <cstring>
#include <map>

#include "internal.h"

namespace sim {
namespace {

// Calls in the order they began: Dispatch appends an entry before the call is answered, so a call
// made while another is being answered stands after it.
std::vector<Call> Log;
std::map<uint32_t, uint32_t> Results;
std::map<uint32_t, Behaviour> Behaviours;
// Holds the value a slot had before SetMissing or SetExportTarget first changed it. Both share
// this map, so either change is undone from the same entry.
std::map<uint32_t, DWORD> HiddenExports;  // ordinal -> the function's RVA

// Picks the area that answers an ordinal when no behaviour is set for it. An ordinal not listed
// here gets just its scripted result, so a new entry with an effect of its own needs a case.
uint32_t AreaDefault(Call& call) {
    switch (call.ordinal) {
        case 52028: case 52029: case 52030: case 52158: case kMessageBoxCall:
            return detail::MessagesDefault(call);
        case 51594: case 52256: case 52465: case 52329: case 33197: case kLineTableHandler:
            return detail::TablesDefault(call);
        case 41399: case 52224: case 51558:
            return detail::SettingsDefault(call);
        case 51425: case 50516: case 52228: case 52232: case 52235: case 52286: case 52287:
        case 52230: case 52302:
            return detail::WarehouseDefault(call);
        case 52328: case 52327: case 52330: case 52331: case 52470: case 52064:
            return detail::LinesDefault(call);
        case 32300: case 32408: case 52081: case 52082: case 52023: case 52026: case 52083: case 52034:
            return detail::DialogDefault(call);
        default:
            return ScriptedResult(call.ordinal);
    }
}

// Walks the headers of the loaded TALVEN module to its export address table, where a function's
// index is its ordinal minus Base: with Base 32300, ordinal 52028 is at index 19728. Returns
// nullptr for an ordinal outside the table.
DWORD* ExportSlot(uint32_t ordinal) {
    auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleA("TALVEN"));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    auto* exports = reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    if (ordinal < exports->Base || ordinal - exports->Base >= exports->NumberOfFunctions) return nullptr;
    return reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions) + (ordinal - exports->Base);
}

// The export table normally lies in read-only memory, so the page is made writable for this one
// store and then gets its old protection back.
void WriteExport(DWORD* slot, DWORD value) {
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    *slot = value;
    // VirtualProtect needs somewhere to put the previous protection even when it is of no
    // interest, hence old again.
    VirtualProtect(slot, sizeof *slot, old, &old);
}

// ---- guarded blocks ----
constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xFD;
// In memory a block is 64 guard bytes, the user's bytes, then 64 more guard bytes; a block of 10
// bytes takes 138.
struct Block {
    uint8_t* start;  // the first guard byte
    size_t size;
};
std::map<uint8_t*, Block> Blocks;  // user pointer -> block
// Kept apart from Blocks because these have no guard bytes to check and are released with
// VirtualFree, not free.
std::map<uint8_t*, void*> PageEndBlocks;  // user pointer -> its pages

}  // namespace

namespace detail {
// Overwrites the first five bytes of target, so whoever calls it lands in replacement with the
// stack and registers untouched. The old bytes are not kept.
void JumpTo(void* target, const void* replacement) {
    auto* code = static_cast<uint8_t*>(target);
    DWORD old = 0;
    VirtualProtect(code, 5, PAGE_EXECUTE_READWRITE, &old);
    // The jump counts from the end of its own five bytes: from 0x1000 to 0x2000 the distance is
    // 0x2000 - 0x1005 = 0xFFB.
    const auto jump = reinterpret_cast<intptr_t>(replacement) - reinterpret_cast<intptr_t>(code + 5);
    code[0] = 0xE9;  // jmp rel32
    std::memcpy(code + 1, &jump, 4);
    VirtualProtect(code, 5, old, &old);
    FlushInstructionCache(GetCurrentProcess(), code, 5);
}

// A behaviour set for the ordinal goes before the area's answer. The log keeps a copy made
// beforehand, so changes the answering code makes to its Call's fields don't reach the log; only
// the result is filled in.
uint32_t Dispatch(Call call) {
    // An index, not a reference: answering can run the plug-in's callback, whose own host calls
    // grow Log and may move its elements.
    const size_t index = Log.size();
    Log.push_back(call);
    auto found = Behaviours.find(call.ordinal);
    const uint32_t result = found != Behaviours.end() && found->second ? found->second(call) : AreaDefault(call);
    Log[index].result = result;
    return result;
}
}  // namespace detail

void Reset() {
    // Exports are put back before the map is cleared, since it holds the only copy of their
    // original values.
    for (auto& [ordinal, rva] : HiddenExports)
        if (DWORD* slot = ExportSlot(ordinal)) WriteExport(slot, rva);
    HiddenExports.clear();
    Log.clear();
    Results.clear();
    Behaviours.clear();
    detail::ResetMessages();
    detail::ResetTables();
    detail::ResetSettings();
    detail::ResetWarehouse();
    detail::ResetLines();
    detail::ResetDialog();
    detail::ResetPlatform();
}

// Refers to the live log, so a later host call or ClearCalls can invalidate references to its
// elements; CallsOf returns copies that last.
const std::vector<Call>& Calls() { return Log; }

std::vector<Call> CallsOf(uint32_t ordinal) {
    std::vector<Call> out;
    for (const Call& c : Log)
        if (c.ordinal == ordinal) out.push_back(c);
    return out;
}

std::vector<uint32_t> CallOrder() {
    std::vector<uint32_t> out;
    for (const Call& c : Log) out.push_back(c.ordinal);
    return out;
}

void ClearCalls() { Log.clear(); }

void SetResult(uint32_t ordinal, uint32_t value) { Results[ordinal] = value; }

// The value from SetResult if there is one, otherwise 112 for 51594 and 0 for the rest.
uint32_t ScriptedResult(uint32_t ordinal) {
    auto found = Results.find(ordinal);
    if (found != Results.end()) return found->second;
    return ordinal == 51594 ? 112 : 0;
}

void SetBehaviour(uint32_t ordinal, Behaviour behaviour) {
    if (behaviour)
        Behaviours[ordinal] = std::move(behaviour);
    else
        Behaviours.erase(ordinal);
}

// A zero in the slot means that the ordinal has no function, so later lookups fail. Addresses a
// module has already resolved stay as they were.
void SetMissing(uint32_t ordinal, bool missing) {
    DWORD* slot = ExportSlot(ordinal);
    if (!slot) return;
    auto hidden = HiddenExports.find(ordinal);
    if (missing) {
        // Saved only once: hiding an export twice would otherwise store the 0 as its original
        // value.
        if (hidden == HiddenExports.end()) HiddenExports[ordinal] = *slot;
        WriteExport(slot, 0);
    } else if (hidden != HiddenExports.end()) {
        // Also undoes SetExportTarget, as the saved value predates both kinds of change.
        WriteExport(slot, hidden->second);
        HiddenExports.erase(hidden);
    }
}

void SetExportTarget(uint32_t ordinal, const void* code) {
    DWORD* slot = ExportSlot(ordinal);
    if (!slot) return;
    if (HiddenExports.find(ordinal) == HiddenExports.end()) HiddenExports[ordinal] = *slot;
    // The loader adds the RVA to the module's base; in 32 bits the sum wraps
    // round to any address, also one outside the module.
    const auto base = static_cast<DWORD>(reinterpret_cast<uintptr_t>(GetModuleHandleA("TALVEN")));
    // With the module at 0x10000000 and code at 0x00400000 the slot gets 0xF0400000; adding the
    // base wraps back to 0x00400000.
    WriteExport(slot, static_cast<DWORD>(reinterpret_cast<uintptr_t>(code)) - base);
}

// For a behaviour that wants the usual answer as well: it skips Behaviours, so it doesn't call
// itself again, and it adds no entry to the log.
uint32_t AreaAnswer(Call& call) { return AreaDefault(call); }

uint8_t* AllocGuarded(size_t size, uint8_t fill) {
    auto* start = static_cast<uint8_t*>(std::malloc(size + 2 * kGuard));
    std::memset(start, kGuardByte, kGuard);
    std::memset(start + kGuard, fill, size);
    std::memset(start + kGuard + size, kGuardByte, kGuard);
    Blocks[start + kGuard] = Block{start, size};
    return start + kGuard;
}

// Places the block so that its last byte is the last of a writable page; touching the next byte
// faults at once, reads included. The start is aligned only as far as the size allows.
uint8_t* AllocAtPageEnd(size_t size, uint8_t fill) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    // Rounds up: with pages of 4096 bytes, 5000 bytes need two, the block starts at offset 3192,
    // and a third page is the barrier.
    const size_t pages = (size + page - 1) / page;
    auto* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, (pages + 1) * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!base) return nullptr;
    DWORD old = 0;
    VirtualProtect(base + pages * page, page, PAGE_NOACCESS, &old);
    uint8_t* user = base + pages * page - size;
    std::memset(user, fill, size);
    PageEndBlocks[user] = base;
    return user;
}

// Takes pointers from both allocators and ignores others, null included. It doesn't look at the
// guard bytes, so call AllGuardsIntact first.
void FreeGuarded(uint8_t* block) {
    auto atPageEnd = PageEndBlocks.find(block);
    if (atPageEnd != PageEndBlocks.end()) {
        // MEM_RELEASE wants the address VirtualAlloc returned and a size of 0, which is why the
        // base is kept.
        VirtualFree(atPageEnd->second, 0, MEM_RELEASE);
        PageEndBlocks.erase(atPageEnd);
        return;
    }
    auto found = Blocks.find(block);
    if (found == Blocks.end()) return;
    std::free(found->second.start);
    Blocks.erase(found);
}

// Adds to the report, without clearing it, one line for each damaged block. Offsets count upwards
// in both guards, so "before+63" and "after+0" are the bytes touching the block.
bool AllGuardsIntact(std::string* report) {
    bool intact = true;
    for (const auto& [user, block] : Blocks) {
        for (size_t i = 0; i < kGuard; ++i) {
            const bool before = block.start[i] != kGuardByte;
            const bool after = user[block.size + i] != kGuardByte;
            if (before || after) {
                intact = false;
                if (report) {
                    char line[128];
                    std::snprintf(line, sizeof line, "block %p (%u bytes): guard byte %s+%u changed\n",
                                  static_cast<void*>(user), static_cast<unsigned>(block.size),
                                  before ? "before" : "after", static_cast<unsigned>(i));
                    *report += line;
                }
                break;
            }
        }
    }
    return intact;
}

// Blocks from AllocAtPageEnd are not counted.
size_t LiveGuardedBlocks() { return Blocks.size(); }

}  // namespace sim
