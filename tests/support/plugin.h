// Loading the real plug-in DLL into the test process beside the simulated host,
// and calling its entry points with the convention check.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "checked_call.h"
#include "plugin_path.h"
#include "simhost/simhost.h"

class Plugin {
public:
    ~Plugin() { Unload(); }
    bool Load();  // false when the system refused the load; LoadError says why
    const std::string& LoadError() const { return loadError_; }
    void Unload();
    bool Loaded() const { return module_ != nullptr; }
    HMODULE Module() const { return module_; }
    const void* Ordinal(uint32_t ordinal) const;

    int32_t Attach(const void* hostValue, char* buffer);  // 30001
    int32_t Setup(int32_t flag);                          // 30008
    int32_t Forward();                                    // 30009

private:
    HMODULE module_ = nullptr;
    std::string loadError_;
};

// Fresh simulated host, then a freshly loaded plug-in.
class PluginTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Attach with a non-null host value, then set up; both must succeed.
    void AttachAndSetUp();
    Plugin plugin;
};

// Whether a call is a settings read or write of the lock and the journal: the
// lock folder and wait at set-up, the earlier version's journal value.
bool IsJournalCall(const sim::Call& call);
// Whether a call is the read of the setting Dziennik, which set-up makes once for the plug-in's log.
bool IsLogSettingCall(const sim::Call& call);
// The call log without the journal's settings calls and the log's setting
// reads, for tests of what the passes do.
std::vector<sim::Call> CallsWithoutJournal();
std::vector<uint32_t> CallOrderWithoutJournal();

// Whether another opener could take the approval lock on sim::LockFile() now.
bool ApprovalLockFree();

// A message box (52028) as the host saw it, and whether the approval lock was
// free while it was open.
struct BoxSeen {
    std::string title, text;
    uint32_t flags = 0;
    bool lockFree = false;
    size_t at = 0;  // its place in sim::Calls()
};
// From now on, each call of 52028 is noted (until sim::Reset); clears the notes.
void WatchBoxes();
const std::vector<BoxSeen>& BoxesSeen();
// The place in sim::Calls() of the last call of an ordinal; calls.size() when none.
size_t LastCallOf(uint32_t ordinal);

// Bytes as a readable C-like literal, for failure messages.
std::string Escaped(const std::string& bytes);
