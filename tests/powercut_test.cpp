// Power cuts. Every write, cut and flush that the plug-in makes to its lock
// file and every write that the host makes to its warehouse file are noted
// during a start (the set-up's recovery) and an approval. At every point of
// that, the files are built as a power cut could leave them: what was flushed,
// and of the later writes of each file none, all, each one alone, or one torn
// at a 512-byte sector. The plug-in then starts on each such state (a new
// process: set-up, then an approval), and every warehouse must have its own
// mode, or be named to the user while it is left at mode 2; no warehouse may
// ever be written a mode that was not its own.
//
// The disk, as modelled here: the simulated host's records are the warehouse
// file as every handle sees it (the system's cache); a record the host writes
// (52287) reaches the disk when the plug-in flushes the file the host names
// (FlushFileBuffers through its own handle: the cache is one for every
// handle), or at any time before, in any order. So do the plug-in's writes to
// the lock file, until its flush of that file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "file_watch.h"
#include "plugin.h"
#include "simhost/settings.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"
#include "simhost/warehouse.h"
#include "warehouse_records.h"

namespace {

constexpr uint32_t kApproval = 0x4100;
using records::kMode;
using records::kTakesPart;
constexpr size_t kRecord = sim::kWarehouseRecordSize;
constexpr DWORD kSector = 512;
// The line count in the holder's line: where it lies, how long it is.
constexpr size_t kCountAt = 22 + 144;
constexpr size_t kCountLength = 14;

using sim::WarehouseBytes;

using records::ModeOf;
using records::Warehouse;

// A record but its mode: what tells the warehouses apart.
std::string Identity(WarehouseBytes record) {
    record[kMode] = record[kMode + 1] = 0;
    return std::string(record.begin(), record.end());
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string DataBytes(const std::vector<WarehouseBytes>& records) {
    std::string out;
    for (const WarehouseBytes& r : records) out.append(r.begin(), r.end());
    return out;
}

std::vector<WarehouseBytes> RecordsOf(const std::string& data) {
    std::vector<WarehouseBytes> out;
    for (size_t at = 0; at + kRecord <= data.size(); at += kRecord)
        out.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                         data.begin() + static_cast<std::ptrdiff_t>(at + kRecord));
    return out;
}

// ---- The states a power cut can leave ----

void Put(std::string* file, DWORD at, const std::string& bytes) {
    if (file->size() < at + bytes.size()) file->resize(at + bytes.size(), '\0');
    file->replace(at, bytes.size(), bytes);
}

void Apply(std::string* file, const watch::Event& e) {
    if (e.kind == watch::Event::Write) Put(file, e.offset, e.bytes);
    if (e.kind == watch::Event::Cut) file->resize(e.offset, '\0');
}

struct Variant {
    std::string bytes;
    std::string what;
};

// The file after a power cut: durable bytes, and the writes after its last
// flush (none, all, each one alone, or one torn at a sector's end: the
// sectors before or from that boundary, after the earlier ones).
std::vector<Variant> Variants(const std::string& durable, const std::vector<watch::Event>& pending) {
    std::vector<Variant> out = {{durable, "none"}};
    if (pending.empty()) return out;
    std::string all = durable;
    for (const watch::Event& e : pending) Apply(&all, e);
    out.push_back({all, "all"});
    std::string before = durable;
    for (size_t j = 0; j < pending.size(); ++j) {
        const watch::Event& e = pending[j];
        std::string alone = durable;
        Apply(&alone, e);
        out.push_back({alone, "write " + std::to_string(j) + " alone"});
        const DWORD boundary = (e.offset / kSector + 1) * kSector;
        if (e.kind == watch::Event::Write && boundary < e.offset + e.bytes.size()) {
            const size_t head = boundary - e.offset;
            std::string torn = before;
            Put(&torn, e.offset, e.bytes.substr(0, head));
            out.push_back({torn, "write " + std::to_string(j) + " torn, its head"});
            torn = before;
            if (torn.size() < e.offset) torn.resize(e.offset, '\0');
            Put(&torn, boundary, e.bytes.substr(head));
            out.push_back({torn, "write " + std::to_string(j) + " torn, its tail"});
        }
        Apply(&before, e);
    }
    return out;
}

struct CrashState {
    std::string lock, data;
    std::string what;
};

std::string Described(const watch::Event& e) {
    const char* file = e.file == watch::File::Lock ? "lock file" : "warehouse file";
    if (e.kind == watch::Event::Flush) return std::string("flush of the ") + file;
    if (e.kind == watch::Event::Cut) return std::string("cut of the ") + file + " at " + std::to_string(e.offset);
    return std::string("write of the ") + file + " at " + std::to_string(e.offset) + ", " +
           std::to_string(e.bytes.size()) + " bytes";
}

// Every state a power cut can leave at every point of the events, each once.
std::vector<CrashState> CrashStates(const std::string& lock, const std::string& data,
                                    const std::vector<watch::Event>& events) {
    std::vector<CrashState> out;
    std::set<std::pair<std::string, std::string>> seen;
    for (size_t cut = 0; cut <= events.size(); ++cut) {
        std::vector<Variant> files[2];
        for (const watch::File file : {watch::File::Lock, watch::File::Data}) {
            std::string durable = file == watch::File::Lock ? lock : data;
            std::vector<watch::Event> pending;
            for (size_t k = 0; k < cut; ++k) {
                if (events[k].file != file) continue;
                if (events[k].kind != watch::Event::Flush) {
                    pending.push_back(events[k]);
                    continue;
                }
                for (const watch::Event& e : pending) Apply(&durable, e);
                pending.clear();
            }
            files[file == watch::File::Lock ? 0 : 1] = Variants(durable, pending);
        }
        const std::string point = cut == 0 ? "before the first event" : "after event " + std::to_string(cut - 1) +
                                                                             " (" + Described(events[cut - 1]) + ")";
        for (const Variant& l : files[0])
            for (const Variant& d : files[1])
                if (seen.insert({l.bytes, d.bytes}).second)
                    out.push_back({l.bytes, d.bytes, point + "; lock file: " + l.what + "; warehouse file: " + d.what});
    }
    return out;
}

// Numbers of records (from 1) that a message lists: "3: 0" or "3" after a
// line's start, ", " or "): ".
bool Lists(const std::string& text, size_t record) {
    const std::string item = std::to_string(record);
    for (size_t at = text.find(item); at != std::string::npos; at = text.find(item, at + 1)) {
        const bool starts = at == 0 || text[at - 1] == '\n' || (at >= 2 && (text.compare(at - 2, 2, ", ") == 0 ||
                                                                             text.compare(at - 2, 2, ": ") == 0));
        const size_t end = at + item.size();
        const bool ends = end == text.size() || text[end] == ':' || text[end] == ',' || text[end] == '.' ||
                          text[end] == '\n';
        if (starts && ends) return true;
    }
    return false;
}

class PowerCutTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        dataFile = sim::SharedFolder() + "\\magazyny.dat";
        WriteFileBytes(dataFile, "");
        sim::SetWarehouseFileName(dataFile);
        count = reinterpret_cast<int32_t*>(sim::AllocGuarded(sizeof(int32_t)));
        lines = reinterpret_cast<uint8_t**>(sim::AllocGuarded(sizeof(uint8_t*)));
        lines[0] = sim::AllocGuarded(515);
        WatchHostWrites();
    }

    // The host's writes to its warehouse file, noted as writes of that
    // file; and none of them may give a warehouse a mode not its own.
    void WatchHostWrites() {
        sim::SetBehaviour(52287, [this](sim::Call& c) -> uint32_t {
            const uint32_t result = sim::AreaAnswer(c);
            const int position = static_cast<int>(c.args[1]);
            const WarehouseBytes record = sim::WarehouseRecordAt(position);
            if (result == sim::kWarehouseWriteOk)
                watch::Note({watch::File::Data, watch::Event::Write, static_cast<DWORD>(position * kRecord),
                             std::string(record.begin(), record.end())});
            const int16_t mode = ModeOf(record);
            const auto found = ownModes.find(Identity(record));
            if (found != ownModes.end() && mode != found->second && mode != 2)
                foreignModes.push_back("record " + std::to_string(position + 1) + " written with mode " +
                                       std::to_string(mode) + ", its own is " + std::to_string(found->second));
            return result;
        });
    }

    void TearDown() override {
        DeleteFileA(dataFile.c_str());
        DeleteCopies();
        PluginTest::TearDown();
    }

    uint32_t Approve() {
        return CallChecked(sim::Table(45)->eventHandler, Conv::Stdcall,
                           {kApproval, 0, Arg(count), Arg(lines), 0, Arg(sim::Table(45)), 0, 0, 0, 0, 0});
    }

    // The host's process dies inside its n-th call of the entry (the handler
    // by default); the plug-in goes with it.
    void ApproveAndDie(uint32_t ordinal = sim::kLineTableHandler, int atCall = 0) {
        int calls = 0;
        sim::SetBehaviour(ordinal, [&calls, atCall](sim::Call& c) -> uint32_t {
            if (calls++ == atCall) ExitThread(0);
            return sim::AreaAnswer(c);
        });
        const HANDLE thread = CreateThread(nullptr, 0, &ApprovalThread, this, 0, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        sim::SetBehaviour(ordinal, nullptr);
        if (ordinal == 52287) WatchHostWrites();
        plugin.Unload();
    }
    static DWORD WINAPI ApprovalThread(LPVOID self) {
        static_cast<PowerCutTest*>(self)->Approve();
        return 0;
    }
    // A new process of the host: the plug-in loaded afresh.
    void NewProcess(bool watched) {
        plugin.Unload();
        sim::Table(45)->eventHandler = sim::LineTableHandler();
        ASSERT_TRUE(plugin.Load());
        if (watched) {
            ASSERT_TRUE(watch::WatchPlugin(plugin.Module(), sim::LockFile(), dataFile));
        }
        sim::ClearCalls();
    }

    void NoteOwnModes() {
        ownModes.clear();
        for (const WarehouseBytes& r : sim::WarehouseRecords()) ownModes[Identity(r)] = ModeOf(r);
    }

    void DeleteCopies() {
        WIN32_FIND_DATAA found;
        const std::string pattern = sim::LockFile() + ".*";
        const HANDLE h = FindFirstFileA(pattern.c_str(), &found);
        if (h == INVALID_HANDLE_VALUE) return;
        do DeleteFileA((sim::SharedFolder() + "\\" + found.cFileName).c_str());
        while (FindNextFileA(h, &found));
        FindClose(h);
    }

    // A start and an approval, watched; then every state a power cut could
    // have left in it, each started on. Returns how many states were tried.
    size_t EveryPowerCut() {
        const std::string lockBefore = ReadFileBytes(sim::LockFile());
        const std::string dataBefore = DataBytes(sim::WarehouseRecords());
        NewProcess(true);
        watch::Start();
        AttachAndSetUp();
        Approve();
        const std::vector<watch::Event> events = watch::Stop();
        // POWERCUT_EVENTS=1 lists what was watched, to read a failure by.
        if (std::getenv("POWERCUT_EVENTS"))
            for (size_t k = 0; k < events.size(); ++k) std::printf("  event %zu: %s\n", k, Described(events[k]).c_str());
        EXPECT_TRUE(foreignModes.empty()) << foreignModes.front();
        const std::vector<CrashState> states = CrashStates(lockBefore, dataBefore, events);
        int failures = 0;
        for (const CrashState& s : states) {
            tornLines += s.what.find("lock file: write") != std::string::npos && s.what.find("torn") != std::string::npos;
            const std::string fault = StartOn(s);
            if (!fault.empty() && ++failures <= 3) ADD_FAILURE() << s.what << ":\n" << fault;
        }
        EXPECT_EQ(failures, 0) << "of " << states.size() << " states";
        return states.size();
    }

    // The plug-in starts on the state; what went wrong, or "".
    std::string StartOn(const CrashState& s) {
        DeleteCopies();
        WriteFileBytes(sim::LockFile(), s.lock);
        sim::SetWarehouseRecords(RecordsOf(s.data));
        foreignModes.clear();
        NewProcess(false);
        AttachAndSetUp();
        Approve();
        std::string fault;
        for (const std::string& f : foreignModes) fault += "  " + f + "\n";
        std::vector<std::string> told;
        for (const sim::Call& c : sim::CallsOf(52028)) told.push_back(c.texts.size() > 1 ? c.texts[1] : "");
        const std::vector<WarehouseBytes> now = sim::WarehouseRecords();
        for (size_t i = 0; i < now.size(); ++i) {
            const int16_t mode = ModeOf(now[i]);
            const auto own = ownModes.find(Identity(now[i]));
            if (own == ownModes.end() || mode == own->second) continue;
            bool named = false;
            for (const std::string& t : told) named = named || Lists(t, i + 1);
            if (mode != 2 || !named)
                fault += "  record " + std::to_string(i + 1) + " has mode " + std::to_string(mode) + ", its own is " +
                         std::to_string(own->second) + (mode == 2 ? ", and no message names it\n" : "\n");
        }
        if (!fault.empty())
            for (const std::string& t : told) fault += "  told: " + Escaped(t) + "\n";
        return fault;
    }

    std::string dataFile;
    std::map<std::string, int16_t> ownModes;
    std::vector<std::string> foreignModes;
    int tornLines = 0;  // states with a write of the lock file torn
    int32_t* count = nullptr;
    uint8_t** lines = nullptr;

    // The warehouse file's last-write time; set to *time when given.
    FILETIME DataFileTime(const FILETIME* time) {
        FILETIME now = {};
        const HANDLE file = CreateFileA(dataFile.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        if (time) SetFileTime(file, nullptr, nullptr, time);
        GetFileTime(file, nullptr, nullptr, &now);
        CloseHandle(file);
        return now;
    }

    // A process that sets up and approves as many times, and lives on.
    void Approvals(int n) {
        NewProcess(false);
        AttachAndSetUp();
        for (int i = 0; i < n; ++i) Approve();
    }
};

TEST_F(PowerCutTest, EveryStateAPowerCutLeavesRecoversOrIsNamed) {
    // The data before the watched start: as a case leaves them, changed by
    // hand since the last approval (as another user of the program would), or
    // left by a crash (whose own modes are those of before it).
    struct Case {
        const char* what;
        bool crash;
        std::function<void()> before;
        int warehouses = 5;
    };
    const auto setMode = [](int position, int16_t mode) {
        sim::SetWarehouseRecordAt(position, records::WithMode(sim::WarehouseRecordAt(position), mode));
    };
    const Case cases[] = {
        {"the first approval on these data", false, [] {}},
        // The ninth line of the journal lies across the first sector's end.
        {"an approval after others, twelve warehouses", false, [this] { Approvals(1); }, 12},
        {"an approval after others", false, [this] { Approvals(2); }},
        {"a mode set to 2 by hand since the last approval", false,
         [&] {
             Approvals(1);
             setMode(0, 2);
         }},
        {"a mode changed by hand from 1 to 0 since the last approval", false,
         [&] {
             Approvals(1);
             setMode(1, 0);
         }},
        {"a record moved since the last approval", false,
         [this] {
             Approvals(1);
             std::vector<WarehouseBytes> records = sim::WarehouseRecords();
             std::swap(records[0], records[4]);
             sim::SetWarehouseRecords(records);
         }},
        // The warehouse file's times in 2-second steps: a change within them
        // leaves the file's size and time as the last approval left them.
        {"a mode set to 2 by hand since the last approval, coarse times", false,
         [&] {
             sim::CoarseWarehouseFileTimes(true);
             Approvals(1);
             setMode(0, 2);
         }},
        // A change that the file's time does not show (its time set back):
        // the records moved are found unlike their lines.
        {"records moved since the last approval, the file's time set back", false,
         [this] {
             Approvals(1);
             const FILETIME time = DataFileTime(nullptr);
             std::vector<WarehouseBytes> records = sim::WarehouseRecords();
             std::swap(records[0], records[4]);
             std::swap(records[1], records[3]);
             sim::SetWarehouseRecords(records);
             DataFileTime(&time);
         }},
        {"a mode changed by hand from 1 to 0, the file's time set back", false,
         [&] {
             Approvals(1);
             const FILETIME time = DataFileTime(nullptr);
             setMode(1, 0);
             DataFileTime(&time);
         }},
        {"a record that takes part no more, the file's time set back", false,
         [this] {
             Approvals(1);
             const FILETIME time = DataFileTime(nullptr);
             WarehouseBytes record = sim::WarehouseRecordAt(1);
             record[kTakesPart] = 0;
             sim::SetWarehouseRecordAt(1, record);
             DataFileTime(&time);
         }},
        {"a crash in the host's handler before the start", true,
         [this] {
             Approvals(1);
             ApproveAndDie();
         }},
        {"a crash in the override's walk before the start", true,
         [this] {
             Approvals(0);
             ApproveAndDie(52287, 1);
         }},
        {"a crash, and a line of the journal damaged since", true,
         [this] {
             Approvals(0);
             ApproveAndDie();
             std::string journal = ReadFileBytes(sim::LockFile());
             journal[journal.size() - 5] ^= 1;
             WriteFileBytes(sim::LockFile(), journal);
         }},
        // As 1.2.0 left it: its holder's line counts no lines.
        {"a crash under 1.2.0, and a line of the journal damaged since", true,
         [this] {
             Approvals(0);
             ApproveAndDie();
             std::string journal = ReadFileBytes(sim::LockFile());
             journal.replace(kCountAt, kCountLength, kCountLength, ' ');
             journal[journal.size() - 5] ^= 1;
             WriteFileBytes(sim::LockFile(), journal);
         }},
    };
    size_t states = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::CoarseWarehouseFileTimes(false);
        DeleteFileA(sim::LockFile().c_str());
        std::vector<WarehouseBytes> records = {Warehouse(0, 1, 0), Warehouse(1, 1, 1), Warehouse(2, 0, 7),
                                               Warehouse(3, 1, 2), Warehouse(4, 1, -1)};
        for (int i = 5; i < c.warehouses; ++i) records.push_back(Warehouse(i, 1, static_cast<int16_t>(i % 3)));
        sim::SetWarehouseRecords(records);
        NoteOwnModes();
        c.before();
        if (!c.crash) NoteOwnModes();
        states += EveryPowerCut();
    }
    EXPECT_GT(tornLines, 0) << "no write of the lock file lay across a sector's end";
    std::printf("power-cut states started on: %zu, %d of them with a write of the lock file torn\n", states,
                tornLines);
}

// Over a warehouse file as the last restore left it, an approval flushes the
// lock file once (the last restore's lines, marked on the word of its stamp)
// and the warehouse file once, however many warehouses it switches; over one
// changed since, or with times that cannot be trusted, a line and a flush per
// warehouse switched come back. The host's calls are the same either way.
TEST_F(PowerCutTest, AnApprovalOverAnUnchangedFileFlushesTwice) {
    struct Case {
        const char* what;
        bool coarse;
        bool changed;
        int lockFlushes;  // with twelve warehouses switched, the others of own mode 2
    };
    const Case cases[] = {
        {"unchanged", false, false, 1},
        {"a mode changed by hand since", false, true, 12},
        {"unchanged, coarse times", true, false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::CoarseWarehouseFileTimes(c.coarse);
        DeleteFileA(sim::LockFile().c_str());
        std::vector<WarehouseBytes> records;
        for (int i = 0; i < 15; ++i) records.push_back(Warehouse(i, 1, static_cast<int16_t>(i < 12 ? i % 2 : 2)));
        sim::SetWarehouseRecords(records);
        NewProcess(false);
        AttachAndSetUp();
        sim::ClearCalls();
        Approve();  // the first: a line and a flush per warehouse
        const std::vector<uint32_t> first = sim::CallOrder();
        if (c.changed) {
            WarehouseBytes record = sim::WarehouseRecordAt(3);
            record[kMode] = 0;
            sim::SetWarehouseRecordAt(3, record);
        }
        ASSERT_TRUE(watch::WatchPlugin(plugin.Module(), sim::LockFile(), dataFile));
        sim::ClearCalls();
        watch::Start();
        Approve();
        EXPECT_EQ(watch::Flushes(watch::File::Lock), c.lockFlushes);
        EXPECT_EQ(watch::Flushes(watch::File::Data), 1);
        watch::Stop();
        EXPECT_EQ(sim::CallOrder(), first) << "the host's calls, in the order of the approval before";
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(ModeOf(sim::WarehouseRecordAt(static_cast<int>(i))), c.changed && i == 3 ? 0 : ModeOf(records[i]));
    }
}

}  // namespace
