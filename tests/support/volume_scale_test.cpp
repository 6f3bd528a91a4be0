#include "support/volume_scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using volume_scale::DbGainMute;
using volume_scale::dbToPresented;
using volume_scale::presentedToDb;
using volume_scale::presentedToRaw;
using volume_scale::rawToPresented;
using volume_scale::Round;
using volume_scale::Top;

namespace {

struct Range {
    long min;
    long max;
};

// PulseAudio's master (0..65536), an exact fit, a signed one, and a much finer one.
const Range FineRawRanges[] = {{0, 65536}, {0, 65535}, {-32768, 32767}, {0, 1 << 20}};

TEST(LinearScale, EveryValueSurvivesTheRoundTripOnFineRanges) {
    for (const Range& range : FineRawRanges) {
        for (std::uint32_t p = 0; p <= Top; ++p) {
            const long raw = presentedToRaw(p, range.min, range.max);
            ASSERT_EQ(rawToPresented(raw, range.min, range.max), p)
                << "raw " << range.min << ".." << range.max << " via " << raw;
        }
    }
}

TEST(LinearScale, CoarseRangesKeepEndpointsAndOrder) {
    const Range coarse[] = {{0, 87}, {0, 1}, {-50, 50}, {0, 31}, {0, 65536}};
    for (const Range& range : coarse) {
        SCOPED_TRACE(testing::Message() << range.min << ".." << range.max);
        EXPECT_EQ(presentedToRaw(0, range.min, range.max), range.min);
        EXPECT_EQ(presentedToRaw(Top, range.min, range.max), range.max);
        EXPECT_EQ(rawToPresented(range.min, range.min, range.max), 0u);
        EXPECT_EQ(rawToPresented(range.max, range.min, range.max), Top);
        // Out of range raws (a driver briefly reporting garbage) clamp rather than wrap.
        EXPECT_EQ(rawToPresented(range.max + 7, range.min, range.max), Top);
        EXPECT_EQ(rawToPresented(range.min - 7, range.min, range.max), 0u);
        for (long raw = range.min; raw < range.max && raw < range.min + 200; ++raw) {
            EXPECT_LT(rawToPresented(raw, range.min, range.max),
                      rawToPresented(raw + 1, range.min, range.max));
        }
    }
    EXPECT_EQ(presentedToRaw(32768, 0, 65536), 32769);   // rounds to nearest, not down
    EXPECT_EQ(rawToPresented(32768, 0, 65536), 32768u);  // pactl's 50%
}

// A hardware-like element: raw steps spread evenly over a dB range, as a DB_SCALE TLV says.
struct DbCase {
    const char* name;
    long dbMin;  // as ALSA reports it: DbGainMute when the lowest step is silence
    long dbLowestStep;
    long dbMax;
    long steps;
};

const DbCase DbCases[] = {
    {"cubic, 64 dB", -6400, -6400, 0, 87},
    {"cubic, muting lowest step", DbGainMute, -6400, 0, 87},
    {"linear, 18 dB", -1800, -1800, 0, 36},
    {"cubic, positive gain", -4650, -4650, 1200, 63},
};

long stepDb(const DbCase& c, long raw) {
    if (raw == 0) {
        return c.dbMin;
    }
    return c.dbLowestStep + raw * (c.dbMax - c.dbLowestStep) / c.steps;
}

TEST(DbScale, StepsRiseStrictlyFromZeroToFull) {
    for (const DbCase& c : DbCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dbToPresented(stepDb(c, 0), c.dbMin, c.dbMax), 0u);
        EXPECT_EQ(dbToPresented(stepDb(c, c.steps), c.dbMin, c.dbMax), Top);
        for (long raw = 0; raw < c.steps; ++raw) {
            EXPECT_LT(dbToPresented(stepDb(c, raw), c.dbMin, c.dbMax),
                      dbToPresented(stepDb(c, raw + 1), c.dbMin, c.dbMax))
                << "raw " << raw;
        }
        EXPECT_EQ(presentedToDb(0, c.dbMin, c.dbMax, Round::Nearest), c.dbMin);
        EXPECT_EQ(presentedToDb(Top, c.dbMin, c.dbMax, Round::Up), c.dbMax);
    }
}

TEST(DbScale, WritesRoundTowardTheMove) {
    for (const DbCase& c : DbCases) {
        SCOPED_TRACE(c.name);
        for (std::uint32_t p = 0; p <= Top; p += 97) {
            const long up = presentedToDb(p, c.dbMin, c.dbMax, Round::Up);
            const long down = presentedToDb(p, c.dbMin, c.dbMax, Round::Down);
            const long nearest = presentedToDb(p, c.dbMin, c.dbMax, Round::Nearest);
            EXPECT_LE(down, nearest);
            EXPECT_LE(nearest, up);
            EXPECT_LE(up - down, 1) << p;
            // Moving up never lands below the target, moving down never above it.
            EXPECT_GE(dbToPresented(up, c.dbMin, c.dbMax), p) << p;
            EXPECT_LE(dbToPresented(down, c.dbMin, c.dbMax), p) << p;
        }
    }
}

TEST(DbScale, CurveShape) {
    // Linear in dB for narrow ranges: the middle dB is the middle of the scale.
    EXPECT_EQ(dbToPresented(-900, -1800, 0), 32768u);
    // Cubic for wide ones: -18.06 dB is half, as PulseAudio's own 50% is.
    EXPECT_NEAR(dbToPresented(-1806, DbGainMute, 0), 32768.0, 20.0);
    EXPECT_NEAR(presentedToDb(32768, DbGainMute, 0, Round::Nearest), -1806, 1);
}

}  // namespace
