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
            // Each goes on looking until the choice is closed.
            EXPECT_TRUE(first.looking && second.looking);
            choice.close();
            EXPECT_FALSE(first.looking || second.looking);
            continue;
        }
        SimVolume& chosen = c.expected == 0 ? first : second;
        SimVolume& other = c.expected == 0 ? second : first;
        EXPECT_EQ(choice.chosen(), &chosen);
        EXPECT_EQ(choice.range(), chosen.scale);
        EXPECT_EQ(choice.level(), chosen.current);
        choice.setLevel(30);
        EXPECT_EQ(chosen.writes, std::vector<Level>{30});
        EXPECT_TRUE(other.writes.empty());
        chosen.externalChange(10);
        chosen.deliver();
        EXPECT_EQ(reports, 2) << "its reports reach the listener";

        // The first, where it found nothing, goes on looking beside the second until the close.
        EXPECT_EQ(other.looking, c.expected == 1);
        choice.close();
        EXPECT_EQ(chosen.closes, 1);
        EXPECT_EQ(other.closes, c.expected == 1 ? 1 : 0);
        EXPECT_FALSE(other.looking);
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

// The ways that found nothing at open go on looking; the first that comes is used. One that is
// preferred to the way in use takes over when it comes, and the ways after it stop: so the sound
// server wins over ALSA's card, whichever comes first and whichever tells first when both come
// at once.
TEST(VolumeChoice, TheFirstWayToComeIsUsedUntilAPreferredOneComes) {
    enum Way { Server, Card };
    struct Step {
        bool appears;  // else: its reports are delivered
        Way way;
    };
    struct Case {
        const char* name;
        bool cardAtOpen;
        std::vector<Step> steps;
        Way used;
        int backs;  // VolumeBack reports passed on
    };
    const Case cases[] = {
        {"the server comes", false, {{true, Server}, {false, Server}}, Server, 1},
        {"the card comes", false, {{true, Card}, {false, Card}}, Card, 1},
        {"the card, then the server",
         false,
         {{true, Card}, {false, Card}, {true, Server}, {false, Server}},
         Server,
         2},
        {"both at once, the card tells first",
         false,
         {{true, Server}, {true, Card}, {false, Card}, {false, Server}},
         Server,
         2},
        {"both at once, the server tells first",
         false,
         {{true, Card}, {true, Server}, {false, Server}, {false, Card}},
         Server,
         1},
        {"the card at open, then the server", true, {{true, Server}, {false, Server}}, Server, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimVolume ways[] = {SimVolume::at(0, 65535, 1000), SimVolume::at(0, 100, 20)};
        ways[Server].noOutput = true;
        ways[Card].noOutput = !c.cardAtOpen;
        VolumeChoice choice({&ways[Server], &ways[Card]});
        std::vector<VolumeReport> reports;
        ASSERT_EQ(choice.open([&](const VolumeReport& report) { reports.push_back(report); }), c.cardAtOpen);
        for (const Step& step : c.steps) {
            if (step.appears) {
                ways[step.way].appear();
            } else {
                ways[step.way].deliver();
            }
        }

        SimVolume& used = ways[c.used];
        SimVolume& other = ways[c.used == Server ? Card : Server];
        ASSERT_EQ(choice.chosen(), &used);
        ASSERT_EQ(static_cast<int>(reports.size()), c.backs);
        for (const VolumeReport& report : reports) {
            EXPECT_TRUE(std::holds_alternative<VolumeBack>(report));
        }
        EXPECT_EQ(std::get<VolumeBack>(reports.back()).level, used.current);
        EXPECT_EQ(choice.range(), used.scale);
        EXPECT_EQ(choice.level(), used.current);
        choice.setLevel(30);
        EXPECT_EQ(used.writes, std::vector<Level>{30});
        EXPECT_TRUE(other.writes.empty());
        // Where the server is used, the card has stopped; where the card is used, the server goes
        // on looking.
        EXPECT_FALSE(other.isOpen);
        EXPECT_EQ(other.looking, c.used == Card);

        choice.close();
        for (const SimVolume& way : ways) {
            EXPECT_FALSE(way.isOpen || way.looking);
        }
        ways[Server].appear();
        ways[Card].appear();
        EXPECT_EQ(ways[Server].deliver() + ways[Card].deliver(), 0) << "looked for after close()";
    }
}

}  // namespace
