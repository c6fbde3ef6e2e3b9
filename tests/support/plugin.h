// Loading the real plug-in DLL into the test process beside the simulated host,
// and calling its entry points with the convention check.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

// Bytes as a readable C-like literal, for failure messages.
std::string Escaped(const std::string& bytes);
