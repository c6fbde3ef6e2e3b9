// Plug-in loading and the entry-point calls of the tests.
#include "plugin.h"

#include <cstdio>

#include "simhost/settings.h"

// Unloads first, so that a repeated Load does not merely add a reference to the module already
// held and keep its old state.
bool Plugin::Load() {
    Unload();
    loadError_.clear();
    module_ = static_cast<HMODULE>(sim::LoadPlugin(PluginPath(), &loadError_));
    return module_ != nullptr;
}

void Plugin::Unload() {
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
}

// GetProcAddress takes an ordinal in place of a name pointer when the high word is zero, so the
// value must fit 16 bits; 30001 does. The result is null when there is no such export.
const void* Plugin::Ordinal(uint32_t ordinal) const {
    return reinterpret_cast<const void*>(
        GetProcAddress(module_, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ordinal))));
}

int32_t Plugin::Attach(const void* hostValue, char* buffer) {
    return static_cast<int32_t>(CallChecked(Ordinal(30001), Conv::Stdcall, {Arg(hostValue), Arg(buffer)}));
}

int32_t Plugin::Setup(int32_t flag) {
    return static_cast<int32_t>(CallChecked(Ordinal(30008), Conv::Stdcall, {Arg(flag)}));
}

// With no arguments ConventionFault expects the same stack pointer for both conventions (4 * 0
// bytes removed), so here the check comes down to a balanced stack and the saved registers.
int32_t Plugin::Forward() { return static_cast<int32_t>(CallChecked(Ordinal(30009), Conv::Cdecl, {})); }

void PluginTest::SetUp() {
    sim::Reset();
    ASSERT_TRUE(plugin.Load()) << "into a full host: " << plugin.LoadError();
}

// The order matters: unloading first lets the guard check cover what the plug-in does while it is
// unloaded, and the reset comes last because it starts the host afresh. EXPECT rather than ASSERT
// lets the reset run after a failure.
void PluginTest::TearDown() {
    plugin.Unload();
    std::string report;
    EXPECT_TRUE(sim::AllGuardsIntact(&report)) << report;
    sim::Reset();
}

// A failed ASSERT leaves only this method, so callers have to test HasFatalFailure before going
// on. The host value is static so that its address stays valid after the return.
void PluginTest::AttachAndSetUp() {
    static const int kHostValue = 1;
    char description[64];
    ASSERT_EQ(plugin.Attach(&kHostValue, description), 0);
    ASSERT_EQ(plugin.Setup(0), 0);
}

bool IsJournalCall(const sim::Call& call) {
    if (call.ordinal != 41399 || call.texts.size() < 3) return false;
    const std::string& key = call.texts[2];
    return key == "Magazyny_zapis" || key == "Katalog_wspolny" || key == "Blokada_czekaj" ||
           key == "Blokada_poprzednia";
}

bool IsLogSettingCall(const sim::Call& call) {
    return call.ordinal == 41399 && call.texts.size() > 2 && call.texts[2] == "Dziennik";
}

std::vector<sim::Call> CallsWithoutJournal() {
    std::vector<sim::Call> out;
    for (const sim::Call& c : sim::Calls())
        if (!IsJournalCall(c) && !IsLogSettingCall(c)) out.push_back(c);
    return out;
}

std::vector<uint32_t> CallOrderWithoutJournal() {
    std::vector<uint32_t> out;
    for (const sim::Call& c : CallsWithoutJournal()) out.push_back(c.ordinal);
    return out;
}

// The backslash is escaped too, which keeps the output unambiguous: the bytes 41 0A 5C become
// A\x0A\x5C.
std::string Escaped(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Finds out by trying to take the lock and giving it back at once. Byte-range locks conflict
// between handles even within one process, so a lock held by the plug-in in this process is seen.
bool ApprovalLockFree() {
    const HANDLE file = CreateFileA(sim::LockFile().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // No file (or a folder in its place) holds no lock; a file opened without
    // sharing does (as 1.0.0 held it).
    if (file == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_SHARING_VIOLATION;
    constexpr DWORD kLockedByte = 0x7FFFFFF0;
    OVERLAPPED at = {};
    at.Offset = kLockedByte;
    // Fails at once instead of waiting, which would hang the test if the holder is on this same
    // thread. Windows allows locking a range past the end of the file.
    const bool free = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
    if (free) UnlockFileEx(file, 0, 1, 0, &at);
    CloseHandle(file);
    return free;
}

namespace {
std::vector<BoxSeen> Seen;
}  // namespace

void WatchBoxes() {
    Seen.clear();
    sim::SetBehaviour(52028, [](sim::Call& call) -> uint32_t {
        BoxSeen box;
        if (call.texts.size() >= 2) {
            box.title = call.texts[0];
            box.text = call.texts[1];
        }
        box.flags = call.args.size() > 2 ? call.args[2] : 0;
        box.lockFree = ApprovalLockFree();
        box.at = sim::Calls().size() - 1;  // the host logs a call before it answers it
        Seen.push_back(box);
        return sim::AreaAnswer(call);
    });
}

const std::vector<BoxSeen>& BoxesSeen() { return Seen; }

size_t LastCallOf(uint32_t ordinal) {
    const std::vector<sim::Call>& calls = sim::Calls();
    // The test comes before the decrement, so index 0 is still visited and the unsigned index
    // never wraps inside the loop: three calls are tried as 2, 1, 0.
    for (size_t i = calls.size(); i-- > 0;)
        if (calls[i].ordinal == ordinal) return i;
    return calls.size();
}
