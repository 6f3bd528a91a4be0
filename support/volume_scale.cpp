#include "support/volume_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace volume_scale {
namespace {

// Keeps float noise such as 30.000000000000004 from being rounded up a whole step.
constexpr double Slack = 1e-9;

long roundToward(double x, Round round) {
    switch (round) {
        case Round::Up: return std::lround(std::ceil(x - Slack));
        case Round::Down: return std::lround(std::floor(x + Slack));
        case Round::Nearest: break;
    }
    return std::lround(x);
}

bool linearInDb(long dbMin, long dbMax) {
    return dbMax - dbMin <= MaxLinearDbRange;
}

// 10^(dB/60): the cubic curve alsamixer uses, so that the middle of the scale sounds like half.
double cubic(long dB, long dbMax) {
    return std::pow(10.0, static_cast<double>(dB - dbMax) / 6000.0);
}

}  // namespace

// Integer arithmetic, rounding to nearest (halves up): with doubles, rounding error would break the
// exact round trip on 0..65536. Ranges are those of ALSA integer controls (32 bits), so the products
// fit in 64 bits.
Level rawToPresented(long raw, long rawMin, long rawMax) {
    if (rawMax <= rawMin) {
        return 0;
    }
    const std::int64_t span = std::int64_t{rawMax} - rawMin;
    const std::int64_t offset = std::clamp<std::int64_t>(std::int64_t{raw} - rawMin, 0, span);
    return static_cast<Level>((2 * offset * Top + span) / (2 * span));
}

long presentedToRaw(Level presented, long rawMin, long rawMax) {
    if (rawMax <= rawMin) {
        return rawMin;
    }
    const std::int64_t span = std::int64_t{rawMax} - rawMin;
    const std::int64_t p = std::clamp(presented, Level{0}, Top);
    return static_cast<long>(rawMin + (2 * p * span + Top) / (2 * Top));
}

Level dbToPresented(long dB, long dbMin, long dbMax) {
    if (dbMax <= dbMin) {
        return 0;
    }
    dB = std::clamp(dB, dbMin, dbMax);
    double normalized;
    if (linearInDb(dbMin, dbMax)) {
        normalized = static_cast<double>(dB - dbMin) / static_cast<double>(dbMax - dbMin);
    } else {
        normalized = cubic(dB, dbMax);
        if (dbMin != DbGainMute) {
            // Stretch so that the lowest step reads 0, not a few percent.
            const double minNormalized = cubic(dbMin, dbMax);
            normalized = (normalized - minNormalized) / (1.0 - minNormalized);
        }
    }
    const long presented = std::lround(normalized * Top);
    return static_cast<Level>(std::clamp<long>(presented, 0, Top));
}

long presentedToDb(Level presented, long dbMin, long dbMax, Round round) {
    if (dbMax <= dbMin) {
        return dbMin;
    }
    double normalized = static_cast<double>(std::clamp(presented, Level{0}, Top)) / Top;
    long dB;
    if (linearInDb(dbMin, dbMax)) {
        dB = dbMin + roundToward(normalized * static_cast<double>(dbMax - dbMin), round);
    } else {
        if (dbMin != DbGainMute) {
            const double minNormalized = cubic(dbMin, dbMax);
            normalized = normalized * (1.0 - minNormalized) + minNormalized;
        }
        if (normalized <= 0.0) {
            return dbMin;
        }
        dB = dbMax + roundToward(6000.0 * std::log10(normalized), round);
    }
    return std::clamp(dB, dbMin, dbMax);
}

}  // namespace volume_scale
