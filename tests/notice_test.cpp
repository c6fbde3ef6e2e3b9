// The installation notice at set-up: when it shows, its text, and what it stores under Pytaj.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugin.h"
#include "simhost/dialog.h"
#include "simhost/settings.h"
#include "simhost/simhost.h"

namespace {

const int kHost = 1;
const std::string kNoticeText =
    "Zainstalowano wtyczk\x91 do programu:\nZatwierdzanie na minus wybranych grup towarowych.";

std::optional<int32_t> StoredAsk() { return sim::Setting("Parvolen", "Pytaj"); }

std::string Show(std::optional<int32_t> value) { return value ? std::to_string(*value) : "none"; }

std::vector<sim::Call> WritesOfAsk() {
    std::vector<sim::Call> out;
    for (const sim::Call& call : sim::CallsOf(52224))
        if (call.args[0] == 2) out.push_back(call);
    return out;
}

class NoticeTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_EQ(plugin.Attach(&kHost, nullptr), 0);
    }
    void SetUpOnce() {
        sim::ClearCalls();
        ASSERT_EQ(plugin.Setup(0), 0);
    }
};

TEST_F(NoticeTest, TextAndCallsOfTheNotice) {
    ASSERT_NO_FATAL_FAILURE(SetUpOnce());
    const std::vector<sim::Call> settings = sim::CallsOf(52224);
    ASSERT_EQ(settings.size(), 2u);
    for (const sim::Call& call : settings)
        EXPECT_EQ(call.texts, (std::vector<std::string>{"Parvolen", "Pytaj", "%d"}));
    EXPECT_EQ(settings[0].args[0], 1u) << "read first";
    EXPECT_EQ(settings[1].args[0], 2u) << "then write";

    const std::vector<sim::Call> boxes = sim::CallsOf(52023);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].args[0], 1668u);
    EXPECT_NE(boxes[0].args[1], 0u) << "the notice cell";
    EXPECT_EQ(boxes[0].args[2], 0u);
    ASSERT_EQ(kNoticeText.size(), 84u);
    EXPECT_EQ(boxes[0].texts.at(0), kNoticeText) << "came " << Escaped(boxes[0].texts.at(0));
}

// The stored value decides on its low 16 bits; after a box the cell's low 16
// bits, widened with their sign, are stored.
TEST_F(NoticeTest, StoredValueDecidesAndTheCellIsWrittenBack) {
    const struct {
        std::optional<int32_t> stored;  // none: no Pytaj key yet
        std::optional<int32_t> answer;  // what the box leaves in the cell; none: it leaves it alone
        bool shown;
        std::optional<int32_t> after;   // Pytaj afterwards
    } cases[] = {
        {std::nullopt, std::nullopt, true, 0},
        {std::nullopt, 1, true, 1},
        {0, std::nullopt, true, 0},
        {0, 1, true, 1},
        {1, 0, false, 1},
        {-1, 0, false, -1},
        {0x12345678, 0, false, 0x12345678},
        {65536, std::nullopt, true, 0},
        {65536, 0x00010003, true, 3},
        {-65536, 1, true, 1},
        {0, 0x0001FFFF, true, -1},
        {0, 0x00008000, true, -32768},
        {0, 0x7FFF0000, true, 0},
        // Stored values outside 16 bits decide on their low 16 bits alone.
        {32767, 0, false, 32767},
        {32768, 0, false, 32768},
        {65535, 0, false, 65535},
        {0x10001, 0, false, 0x10001},
        {0x7FFFFFFF, 0, false, 0x7FFFFFFF},
        {INT32_MIN, std::nullopt, true, 0},
        {0x20000, 7, true, 7},
        {-131072, std::nullopt, true, 0},
        // Box answers outside 16 bits: their low 16 bits, as a signed number, are stored.
        {0, INT32_MIN, true, 0},
        {0, -1, true, -1},
        {0, 0x12340001, true, 1},
        {0, INT32_MIN + 0x7FFF, true, 32767},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("Pytaj " + Show(c.stored) + ", box leaves " + Show(c.answer));
        if (c.stored)
            sim::SetSetting("Parvolen", "Pytaj", *c.stored);
        else
            sim::EraseSetting("Parvolen", "Pytaj");
        sim::SetNoticeAnswer(c.answer);
        const size_t before = sim::Notices().size();
        ASSERT_NO_FATAL_FAILURE(SetUpOnce());
        EXPECT_EQ(sim::Notices().size() - before, c.shown ? 1u : 0u) << "notices shown";
        EXPECT_EQ(WritesOfAsk().size(), c.shown ? 1u : 0u) << "writes of Pytaj";
        EXPECT_EQ(StoredAsk(), c.after) << "came " << Show(StoredAsk());
        if (c.shown) {
            EXPECT_EQ(sim::Notices().back().cellOnEntry & 0xFFFF, 0) << "the cell as the box opened";
        }
    }
}

// The read's status counts on its low 16 bits. A failed read leaves nothing
// usable in the cell: it counts as 0, the notice shows, and the box's value is written.
TEST_F(NoticeTest, FailedReadCountsAsZero) {
    const struct {
        uint32_t status;
        int32_t leftInCell;  // what the host's read leaves in the destination
        bool shown;
    } cases[] = {
        {1, 7, true},
        {0xFFFFFFFF, 1, true},
        {0x00000100, -1, true},
        {0x00010000, 1, false},
        {0xFFFF0000, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("read status " + std::to_string(c.status));
        std::vector<int32_t> written;
        sim::SetBehaviour(52224, [&](sim::Call& call) -> uint32_t {
            va_list more = reinterpret_cast<va_list>(call.args[4]);
            if (call.args[0] == 1) {
                *va_arg(more, int32_t*) = c.leftInCell;
                return c.status;
            }
            written.push_back(va_arg(more, int32_t));
            return 0;
        });
        sim::SetNoticeAnswer(0x00020005);
        const size_t before = sim::Notices().size();
        ASSERT_NO_FATAL_FAILURE(SetUpOnce());
        ASSERT_EQ(sim::Notices().size() - before, c.shown ? 1u : 0u);
        if (!c.shown) {
            EXPECT_TRUE(written.empty());
            continue;
        }
        EXPECT_EQ(sim::Notices().back().cellOnEntry, 0) << "the cell after a failed read";
        EXPECT_EQ(written, std::vector<int32_t>{5});
    }
    sim::SetBehaviour(52224, nullptr);
}

TEST_F(NoticeTest, HostThatFailsEverySettingStillShowsTheNotice) {
    sim::FailSettings(1);
    sim::SetNoticeAnswer(1);
    ASSERT_NO_FATAL_FAILURE(SetUpOnce());
    EXPECT_EQ(sim::Notices().size(), 1u);
    EXPECT_EQ(WritesOfAsk().size(), 1u) << "the write is tried";
    ASSERT_NO_FATAL_FAILURE(SetUpOnce());
    EXPECT_EQ(sim::Notices().size(), 2u) << "nothing was stored, so it shows again";
}

// A box that leaves 0 brings the notice back at the next set-up; once it
// leaves a non-zero value, the notice stops.
TEST_F(NoticeTest, NoticeRepeatsUntilTheBoxLeavesNonZero) {
    const struct {
        std::optional<int32_t> answer;
        size_t notices;
    } steps[] = {{0, 1}, {std::nullopt, 2}, {0x00010000, 3}, {2, 4}, {0, 4}, {0, 4}};
    for (const auto& step : steps) {
        SCOPED_TRACE("box leaves " + Show(step.answer) + ", notices so far " + std::to_string(step.notices));
        sim::SetNoticeAnswer(step.answer);
        ASSERT_NO_FATAL_FAILURE(SetUpOnce());
        EXPECT_EQ(sim::Notices().size(), step.notices);
    }
    EXPECT_EQ(StoredAsk(), std::optional<int32_t>(2));

    // A detach and a new set-up keep to the stored value as well.
    ASSERT_EQ(plugin.Attach(nullptr, nullptr), 0);
    ASSERT_NO_FATAL_FAILURE(SetUpOnce());
    EXPECT_EQ(sim::Notices().size(), 4u);
}

}  // namespace
