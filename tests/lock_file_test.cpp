// The lock file's bytes (approval/lock_file.cpp), driven directly: each form as written, read back, cut and damaged.
#include "approval/lock_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Line(const JournalLine& line) {
    char out[kLineLength];
    PutJournalLine(out, line);
    return std::string(out, kLineLength);
}

std::string Start(const char* who, DWORD lines) {
    char out[kJournalStart];
    PutFileStart(out, who, lines);
    return std::string(out, kJournalStart);
}

LineKind Read(const std::string& bytes, uint32_t dataTag, JournalLine* line) {
    return ReadJournalLine(bytes.data(), static_cast<DWORD>(bytes.size()), dataTag, line);
}

// Lines as the journal writes them, byte for byte, with what they say.
TEST(LockFileTest, JournalLinesAreWrittenAsStoredAndReadBack) {
    struct Case {
        JournalLine line;
        const char* stored;
        LineKind kind;
    };
    const Case cases[] = {
        {{0x1234ABCD, 7, 1, true, 0xDEADBEEF, kStillToGiveBack}, "1234ABCD 07 0001 DEADBEEF 1 AF2257CC\r\n",
         LineKind::StillToGiveBack},
        {{0x1234ABCD, 42, 0, false, 0x00000001, kGivenBack}, "1234ABCD 42 ???? 00000001 0 E8947986\r\n",
         LineKind::GivenBack},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Line(c.line), c.stored);
        JournalLine read = {};
        EXPECT_EQ(Read(c.stored, 0x1234ABCD, &read), c.kind) << c.stored;
        EXPECT_EQ(read.tag, c.line.tag);
        EXPECT_EQ(read.position, c.line.position);
        EXPECT_EQ(read.modeKnown, c.line.modeKnown);
        if (c.line.modeKnown) {
            EXPECT_EQ(read.mode, c.line.mode);
        }
        EXPECT_EQ(read.fingerprint, c.line.fingerprint);
        EXPECT_EQ(read.state, c.line.state);
    }
    // Every mode a record can carry comes back as it was, -1 and 0x7FFF too.
    for (const int16_t mode : {int16_t{-1}, int16_t{0}, int16_t{2}, int16_t{0x7FFF}, int16_t{-32768}}) {
        JournalLine read = {};
        ASSERT_EQ(Read(Line({0, 99, mode, true, 0xFFFFFFFF, kStillToGiveBack}), 5, &read), LineKind::StillToGiveBack);
        EXPECT_EQ(read.mode, mode);
        EXPECT_EQ(read.position, 99);
    }
}

// A line cut anywhere, or with any one byte changed, is damage: never a line
// that says something else.
TEST(LockFileTest, EveryCutAndEveryChangedByteOfALineIsDamage) {
    const std::string good = Line({0x0BADF00D, 12, 3, true, 0x12345678, kStillToGiveBack});
    JournalLine read = {};
    for (DWORD length = 0; length < kLineLength; ++length)
        EXPECT_EQ(ReadJournalLine(good.data(), length, 0, &read), LineKind::Damaged) << "cut at " << length;
    for (std::size_t at = 0; at < good.size(); ++at) {
        for (const char changed : {'0', '1', 'A', 'F', '?', ' ', '\n', 'x'}) {
            if (good[at] == changed) continue;
            std::string damaged = good;
            damaged[at] = changed;
            EXPECT_EQ(Read(damaged, 0, &read), LineKind::Damaged) << "byte " << at << " made '" << changed << "'";
        }
    }
}

// The stamp is a line given back, known as the stamp only to the data whose tag's complement it carries.
TEST(LockFileTest, AStampIsReadOnlyByItsOwnData) {
    char out[kLineLength];
    PutStampLine(out, 0x00C0FFEE, {3, 17, 0xA5A5A5A5});
    const std::string stamp(out, kLineLength);
    EXPECT_EQ(stamp.substr(0, 17), "FF3F0011 00 0191 ");
    JournalLine read = {};
    ASSERT_EQ(Read(stamp, 0x00C0FFEE, &read), LineKind::Stamp);
    const Stamp back = StampOf(read);
    EXPECT_EQ(back.firstSlot, 3u);
    EXPECT_EQ(back.lines, 17u);
    EXPECT_EQ(back.hash, 0xA5A5A5A5u);
    EXPECT_EQ(Read(stamp, 0x00C0FFEF, &read), LineKind::GivenBack);
    EXPECT_EQ(Read(stamp, 0, &read), LineKind::GivenBack);
    // Data with no tag have no stamp, not even one with the complement of 0 for a tag.
    PutStampLine(out, 0, {1, 2, 3});
    EXPECT_EQ(ReadJournalLine(out, kLineLength, 0, &read), LineKind::GivenBack);
    // The largest stamp a restore writes still says its slot and count.
    PutStampLine(out, 1, {kStampSlots - 1, kStampLines - 1, 0});
    ASSERT_EQ(ReadJournalLine(out, kLineLength, 1, &read), LineKind::Stamp);
    EXPECT_EQ(StampOf(read).firstSlot, kStampSlots - 1);
    EXPECT_EQ(StampOf(read).lines, kStampLines - 1);
}

// 1.0.0's lines: PP MMMM FFFFFFFF CCCCCCCC S, the check over the first 16 bytes.
TEST(LockFileTest, EarlierVersionLinesAreReadAsItWroteThem) {
    const std::string pending = "07 0003 CAFEF00D 0FEE5F04 1\r\n";
    JournalLine read = {};
    ASSERT_EQ(ReadEarlierLine(pending.data(), kEarlierLineLength, &read), LineKind::StillToGiveBack);
    EXPECT_EQ(read.tag, 0u);
    EXPECT_EQ(read.position, 7);
    EXPECT_EQ(read.mode, 3);
    EXPECT_TRUE(read.modeKnown);
    EXPECT_EQ(read.fingerprint, 0xCAFEF00Du);
    // 1.0.0 marks a line given back by its state byte alone, outside the check.
    std::string givenBack = pending;
    givenBack[kEarlierStateAt] = kGivenBack;
    EXPECT_EQ(ReadEarlierLine(givenBack.data(), kEarlierLineLength, &read), LineKind::GivenBack);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case damaged[] = {
        {"cut", pending.substr(0, 28)},
        {"mode changed", "07 0002 CAFEF00D 0FEE5F04 1\r\n"},
        {"check changed", "07 0003 CAFEF00D 0FEE5F05 1\r\n"},
        {"state unknown", "07 0003 CAFEF00D 0FEE5F04 2\r\n"},
        {"line end lost", "07 0003 CAFEF00D 0FEE5F04 1\n "},
        {"a line of this version", Line({0, 7, 3, true, 0xCAFEF00D, kStillToGiveBack}).substr(0, 29)},
    };
    for (const Case& c : damaged)
        EXPECT_EQ(ReadEarlierLine(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), &read), LineKind::Damaged)
            << c.what;
}

// What a file's start says it is, for every start the plug-in meets.
TEST(LockFileTest, AFileStartIsKnownByItsForm) {
    const std::string start = Start("PC1, jan, sesja 1, proces 12, od 2026-01-02 10:00:00", 0);
    const std::string lf = "MinusGrupy blokada 2\n" + start.substr(kLockHeaderLength);
    struct Case {
        const char* what;
        std::string bytes;
        LockFileForm form;
    };
    const Case cases[] = {
        {"nothing", "", LockFileForm::Empty},
        {"this version's start", start, LockFileForm::Current},
        {"with lines after it", start + Line({1, 0, 0, true, 0, kGivenBack}), LockFileForm::Current},
        {"the holder's line cut", start.substr(0, kJournalStart - 1), LockFileForm::CutHeader},
        {"the header alone", std::string(kLockHeader), LockFileForm::CutHeader},
        {"the header cut", std::string(kLockHeader, 10), LockFileForm::CutHeader},
        {"the header's line end turned round", lf, LockFileForm::CutHeader},
        {"1.0.0's header", std::string(kEarlierHeader) + "07 0003 CAFEF00D 0FEE5F04 1\r\n", LockFileForm::Earlier},
        {"1.0.0's header cut", std::string(kEarlierHeader, 21), LockFileForm::CutHeader},
        {"another version's header", "MinusGrupy blokada 3\r\n", LockFileForm::CutHeader},
        {"another program's file", "[Ustawienia]\r\nKlucz=1\r\n", LockFileForm::NotALockFile},
        {"a name alike", "MinusGrupy\r\n", LockFileForm::NotALockFile},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormOf(c.bytes.data(), static_cast<DWORD>(c.bytes.size())), c.form) << c.what;
}

// The holder's line: who, blank-padded, its line count in the last bytes.
TEST(LockFileTest, TheHolderLineCarriesWhoAndTheLineCount) {
    const std::string start = Start("PC1, od 2026", 0x1A2);
    EXPECT_EQ(start.substr(0, kLockHeaderLength + 14), std::string(kLockHeader) + "H PC1, od 2026");
    EXPECT_EQ(start.substr(kJournalStart - 2), "\r\n");
    EXPECT_EQ(start.substr(kLockHeaderLength + kLineCountAt, kLineCountLength), std::string("\0""01A2 ", 6) + "BF30DEE9");
    DWORD lines = 0;
    ASSERT_EQ(ReadLineCount(start.data(), &lines), LineCount::Read);
    EXPECT_EQ(lines, 0x1A2u);
    const char* text = HolderText(start.data(), kJournalStart);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text, start.data() + kHolderTextAt);
    EXPECT_STREQ(std::string(text, kHolderFieldLength).c_str(),
                 ("PC1, od 2026" + std::string(kHolderTextLength - 12, ' ')).c_str());

    // Who is cut where the count starts.
    const std::string longWho(300, 'x');
    const std::string cut = Start(longWho.c_str(), 5);
    EXPECT_EQ(cut.substr(kHolderTextAt, kHolderTextLength), std::string(kHolderTextLength, 'x'));
    ASSERT_EQ(ReadLineCount(cut.data(), &lines), LineCount::Read);
    EXPECT_EQ(lines, 5u);

    // An earlier version's holder line has blanks where the count goes.
    std::string earlier = start;
    std::memset(earlier.data() + kLockHeaderLength + kLineCountAt, ' ', kLineCountLength);
    EXPECT_EQ(ReadLineCount(earlier.data(), &lines), LineCount::None);

    struct Case {
        const char* what;
        DWORD at;  // within the count field
        char to;
    };
    const Case damaged[] = {{"a digit", 4, '3'}, {"a digit no digit", 1, 'G'}, {"the space", 5, '-'},
                            {"the check", 13, '0'}, {"the check no digit", 6, 'z'}};
    for (const Case& c : damaged) {
        std::string bad = start;
        bad[kLockHeaderLength + kLineCountAt + c.at] = c.to;
        EXPECT_EQ(ReadLineCount(bad.data(), &lines), LineCount::Bad) << c.what;
    }

    // No holder is read from a start that is not whole or names none.
    EXPECT_EQ(HolderText(start.data(), kJournalStart - 1), nullptr);
    std::string unnamed = start;
    unnamed[kLockHeaderLength] = ' ';
    EXPECT_EQ(HolderText(unnamed.data(), kJournalStart), nullptr);
    std::string earlierHeader = std::string(kEarlierHeader) + start.substr(kLockHeaderLength);
    EXPECT_EQ(HolderText(earlierHeader.data(), kJournalStart), nullptr);
}

// Line ends an editor turned into LF are put back, only in a file of the plug-in's that has no CR.
TEST(LockFileTest, LineEndsTurnedIntoLfArePutBack) {
    const std::string file = Start("PC1", 1) + Line({7, 1, 2, true, 3, kStillToGiveBack});
    std::string lf;
    for (const char c : file)
        if (c != '\r') lf += c;
    char bytes[512] = {};
    std::memcpy(bytes, lf.data(), lf.size());
    ASSERT_EQ(PutBackLineEnds(bytes, static_cast<DWORD>(lf.size()), sizeof bytes), file.size());
    EXPECT_EQ(std::string(bytes, file.size()), file);
    // A file with a CR, another program's file, or one with no room: nothing.
    std::memcpy(bytes, file.data(), file.size());
    EXPECT_EQ(PutBackLineEnds(bytes, static_cast<DWORD>(file.size()), sizeof bytes), 0u);
    std::memcpy(bytes, "[Ustawienia]\nKlucz=1\n", 21);
    EXPECT_EQ(PutBackLineEnds(bytes, 21, sizeof bytes), 0u);
    std::memcpy(bytes, lf.data(), lf.size());
    EXPECT_EQ(PutBackLineEnds(bytes, static_cast<DWORD>(lf.size()), static_cast<DWORD>(lf.size() + 2)), 0u);
    EXPECT_EQ(std::string(bytes, lf.size()), lf);
}

}  // namespace
