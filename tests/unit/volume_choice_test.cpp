#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "adapters/sim/sim_volume.h"
#include "core/volume/volume_choice.h"

namespace {

// The sound server where it answers, else the next way; everything stays with the one chosen.
TEST(VolumeChoice, OpensWithTheFirstThatOpensAndStaysWithIt) {
    struct Case {
        const char* name;
        bool firstFails;
        bool secondFails;
        int expected;  // 0: first, 1: second, -1: none
    };
    const Case cases[] = {
        {"first answers", false, false, 0},
        {"first fails", true, false, 1},
        {"both fail", true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimVolume first = SimVolume::at(0, 65535, 1000);
        SimVolume second = SimVolume::at(0, 100, 20);
        first.noOutput = c.firstFails;
        second.noOutput = c.secondFails;
        VolumeChoice choice({&first, &second});
        int reports = 0;
        const bool opened = choice.open([&](const VolumeReport&) { ++reports; });
        ASSERT_EQ(opened, c.expected >= 0);
        if (!opened) {
            EXPECT_EQ(choice.chosen(), nullptr);
            EXPECT_FALSE(choice.level());
            choice.setLevel(5);
            EXPECT_TRUE(first.writes.empty());
            EXPECT_TRUE(second.writes.empty());
            continue;
        }
        SimVolume& chosen = c.expected == 0 ? first : second;
        SimVolume& other = c.expected == 0 ? second : first;
        EXPECT_EQ(choice.chosen(), &chosen);
        EXPECT_EQ(choice.range(), chosen.scale);
        EXPECT_EQ(choice.level(), chosen.current);
        choice.setLevel(30);
        EXPECT_EQ(chosen.writes, std::vector<std::uint32_t>{30});
        EXPECT_TRUE(other.writes.empty());
        chosen.externalChange(10);
        chosen.deliver();
        EXPECT_EQ(reports, 2) << "its reports reach the listener";

        choice.close();
        EXPECT_EQ(chosen.closes, 1);
        EXPECT_EQ(other.closes, 0);
        EXPECT_FALSE(choice.level());
        choice.close();
        EXPECT_EQ(chosen.closes, 1) << "closed once";
    }
}

// A way that has not answered yet (a sound server still connecting, or one that has stopped) is
// the way: the next is never opened behind it, not even while the first has no level.
TEST(VolumeChoice, AWayThatHasNotAnsweredYetIsChosen) {
    SimVolume first = SimVolume::at(0, 65535, 1000);
    SimVolume second = SimVolume::at(0, 100, 20);
    first.lose();  // lost before open: it opens with no level
    VolumeChoice choice({&first, &second});
    std::vector<VolumeReport> reports;
    ASSERT_TRUE(choice.open([&](const VolumeReport& report) { reports.push_back(report); }));
    EXPECT_EQ(choice.chosen(), &first);
    EXPECT_FALSE(second.isOpen);
    EXPECT_FALSE(choice.level());

    first.comeBack();
    first.deliver();
    ASSERT_EQ(reports.size(), 1u);
    const auto* back = std::get_if<VolumeBack>(&reports[0]);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->level, 1000u);
    EXPECT_EQ(choice.level(), 1000u);
    EXPECT_FALSE(second.isOpen);
}

}  // namespace
