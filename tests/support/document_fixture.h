// A freshly loaded plug-in, attached and set up, over a document of lines in
// the simulated host; the approval event goes through the handler that the
// plug-in put into the Tspr_dok descriptor.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugin.h"
#include "simhost/lines.h"
#include "simhost/settings.h"
#include "simhost/tables.h"

inline constexpr uint32_t kApprovalEvent = 0x4100;
// Marker values for the handler's arguments that the plug-in only passes on.
inline constexpr uint32_t kA2 = 0xA2000002, kA5 = 0xA5000005, kA7 = 0xA7000007, kA8 = 0xA8000008,
                          kA9 = 0xA9000009, kA10 = 0xAA00000A, kA11 = 0xAB00000B;
inline constexpr int kGroups = 451;
inline constexpr size_t kGroupOffset = 214;
inline constexpr size_t kIdentityOffsets[] = {509, 511, 513};
inline constexpr size_t kHeaderSize = 1268;

struct CarriedField {
    size_t offset, width;
};
inline constexpr CarriedField kCarriedFields[] = {{140, 4}, {200, 4}, {307, 4}, {443, 8},
                                                  {451, 8}, {459, 8}, {467, 4}, {507, 2}};

inline void Put16(uint8_t* record, size_t offset, int16_t value) { std::memcpy(record + offset, &value, 2); }
inline void Put16(std::string& record, size_t offset, int16_t value) { std::memcpy(&record[offset], &value, 2); }
inline void PutBytes(std::string& record, size_t offset, const std::vector<uint8_t>& bytes) {
    std::memcpy(&record[offset], bytes.data(), bytes.size());
}

// The 451 stored digits with 1 at the given groups.
inline std::string Digits(std::initializer_list<int> selected) {
    std::string digits(kGroups, '0');
    for (int g : selected) digits[static_cast<size_t>(g)] = '1';
    return digits;
}

inline void StoreSelection(const std::string& value) { sim::SetIniValue("wtyczki.ini", "Parvolen", "Grupy_minus", value); }

// "" when equal, else where the first byte differs and how.
inline std::string Difference(const std::string& expected, const std::string& got) {
    if (expected.size() != got.size())
        return "size " + std::to_string(got.size()) + ", expected " + std::to_string(expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != got[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "byte %u is 0x%02X, expected 0x%02X", static_cast<unsigned>(i),
                          static_cast<unsigned char>(got[i]), static_cast<unsigned char>(expected[i]));
            return text;
        }
    return "";
}

inline bool AllZero(const std::string& bytes) { return bytes.find_first_not_of('\0') == std::string::npos; }

class DocumentTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        if (HasFatalFailure()) return;
        AttachAndSetUp();
        if (HasFatalFailure()) return;
        handler = sim::Table(45)->eventHandler;
        ASSERT_NE(handler, sim::LineTableHandler()) << "set-up did not put the plug-in's handler in place";
        sim::ClearCalls();
    }

    void TearDown() override {
        EXPECT_EQ(sim::BackupsGivenBack(), sim::BackupsHandedOut())
            << "every backup handed out by 52328 must come back through 52327";
        for (const std::string& fault : sim::BackupFaults()) ADD_FAILURE() << fault;
        PluginTest::TearDown();
    }

    // Line buffers are of the record size (lineBytes 0), or 515 bytes when that is 0 or below.
    // Line i gets a byte pattern of its own, the group number groups[i] and the
    // identity fields (i + 1, 0x100 + i, 0x200 + i), where the buffer has room.
    sim::Document MakeDocument(const std::vector<int16_t>& groups, int32_t capacity = 0,
                               int16_t recordSize = sim::kLineSize, size_t lineBytes = 0) {
        if (lineBytes == 0) lineBytes = recordSize > 0 ? static_cast<size_t>(recordSize) : sim::kLineSize;
        doc = sim::NewDocument(static_cast<int32_t>(groups.size()), capacity, recordSize, lineBytes);
        for (int32_t i = 0; i < doc.capacity; ++i) {
            uint8_t* line = doc.lines[i];
            for (size_t k = 0; k < doc.lineBytes; ++k) line[k] = static_cast<uint8_t>(0x11 + 3 * k + 29 * i);
            if (i < static_cast<int32_t>(groups.size()) && doc.lineBytes >= kGroupOffset + 2)
                Put16(line, kGroupOffset, groups[static_cast<size_t>(i)]);
            if (doc.lineBytes >= 515)
                for (size_t f = 0; f < 3; ++f) Put16(line, kIdentityOffsets[f], static_cast<int16_t>(0x100 * f + i + 1));
        }
        return doc;
    }

    // The approval event through the installed handler; returns its result.
    uint32_t Approve(uint32_t a2 = kA2, uint32_t a8 = kA8) {
        return CallChecked(handler, Conv::Stdcall,
                           {kApprovalEvent, a2, Arg(doc.count), Arg(doc.lines), kA5, Arg(doc.lineTable), kA7, a8,
                            kA9, kA10, kA11});
    }

    // Every line the document has room for, as bytes.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < doc.capacity; ++i)
            out.emplace_back(reinterpret_cast<const char*>(doc.lines[i]), doc.lineBytes);
        return out;
    }

    static std::string Header() { return std::string(reinterpret_cast<const char*>(sim::Table(44)->current), kHeaderSize); }

    // The calls of the reconciliation and after it: from the first 52256 for table 44 on.
    static std::vector<sim::Call> ReconcileCalls() {
        const std::vector<sim::Call>& all = sim::Calls();
        size_t first = 0;
        while (first < all.size() && !(all[first].ordinal == 52256 && all[first].args.at(0) == 44)) ++first;
        return std::vector<sim::Call>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
    }

    static std::vector<sim::Seen> SeenBy(uint32_t ordinal) {
        std::vector<sim::Seen> out;
        for (const sim::Seen& seen : sim::LinesSeen())
            if (seen.ordinal == ordinal) out.push_back(seen);
        return out;
    }

    // Which of the document's first n lines were blank while the first run of
    // 52470 of the last approval ran (the selected groups' lines are blank then).
    static std::vector<bool> BlankDuringLastApproval(size_t n) {
        std::vector<bool> blank(n, false);
        const std::vector<sim::Seen> runs = SeenBy(52470);
        if (runs.size() < 2) {
            ADD_FAILURE() << "expected the two runs of 52470, saw " << runs.size();
            return blank;
        }
        const sim::Seen& first = runs[runs.size() - 2];
        for (size_t i = 0; i < n && i < first.lines.size(); ++i) blank[i] = AllZero(first.lines[i]);
        return blank;
    }

    const void* handler = nullptr;
    sim::Document doc;
};
