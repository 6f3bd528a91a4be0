/*
 * Checks a chooser that puts several mixer services behind one interface. open() tries them in the
 * order given, and from then on reads, writes, change reports and the close go to the service that
 * gave the handle. Before any open, line counts come from the first service that has lines.
 */
#include <gtest/gtest.h>

#include "platform/sim/sim_mixer.h"
#include "volume/mixer_choice.h"

namespace {

// The sound server where it answers, else the next service; each handle stays with its own.
TEST(MixerChoice, OpensWithTheFirstThatOpensAndKeepsTheHandleThere) {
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
        // The two services hold different levels, 1000 and 2000, so a read sent to the wrong one
        // shows up in the value check below.
        SimMixer first = SimMixer::withSpeakers(0, 65535, 1000);
        SimMixer second = SimMixer::withSpeakers(0, 65535, 2000);
        first.failOpen = c.firstFails;
        second.failOpen = c.secondFails;
        MixerChoice choice({&first, &second});
        int reports = 0;
        const auto h = choice.open(0, [&] { ++reports; });
        ASSERT_EQ(h.has_value(), c.expected >= 0);
        if (!h) {
            // No handle was given out, so 1 belongs to no service: the read must give nothing and
            // the write must report failure.
            EXPECT_FALSE(choice.value(1, 7));
            EXPECT_FALSE(choice.setValue(1, 7, 5));
            continue;
        }
        SimMixer& chosen = c.expected == 0 ? first : second;
        SimMixer& other = c.expected == 0 ? second : first;
        EXPECT_EQ(choice.serviceOf(*h), &chosen);
        EXPECT_EQ(choice.destinationCount(0), 1u);
        const auto line = choice.destination(*h, 0);
        ASSERT_TRUE(line);
        ASSERT_TRUE(choice.volumeControl(*h, line->lineId));
        EXPECT_EQ(choice.value(*h, 7), chosen.values[7]);
        EXPECT_TRUE(choice.setValue(*h, 7, 30000));
        EXPECT_EQ(chosen.writes, std::vector<std::uint32_t>{30000});
        EXPECT_TRUE(other.writes.empty());
        chosen.externalChange(7, 100);
        chosen.deliverChanges();
        // Only a lower bound, so a report caused by the setValue() above does no harm beside the
        // one from externalChange().
        EXPECT_GE(reports, 1);

        choice.close(*h);
        EXPECT_EQ(chosen.closes, 1);
        EXPECT_EQ(other.closes, 0);
        // Once closed, the handle no longer leads to a service, even though the chosen mixer still
        // holds the value.
        EXPECT_FALSE(choice.value(*h, 7));
        choice.close(*h);
        EXPECT_EQ(chosen.closes, 1) << "a handle closes once";
    }
}

TEST(MixerChoice, CountsLinesOfTheFirstServiceThatHasAnyBeforeAnyOpen) {
    SimMixer empty;
    SimMixer speakers = SimMixer::withSpeakers(0, 65535, 1000);
    MixerChoice choice({&empty, &speakers});
    EXPECT_EQ(choice.destinationCount(0), 1u);
    // An index at which neither service has lines counts as 0 and is not an error.
    EXPECT_EQ(choice.destinationCount(3), 0u);
}

}  // namespace
