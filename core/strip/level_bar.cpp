/*
 * Keeps the position within the range by sending changes of either through one clamp.
 */
#include "core/strip/level_bar.h"

#include <algorithm>

#include "ports/errors.h"

void LevelBar::setRange(int minimum, int maximum) {
    if (minimum > maximum) {
        throw PlatformError("TProgressBar property out of range");
    }
    minimum_ = minimum;
    maximum_ = maximum;
    // The old position may lie outside the new bounds: 80 becomes 50 under 0 to 50.
    setPosition(position_);
}

void LevelBar::setPosition(long long position) {
    position_ = static_cast<int>(std::clamp<long long>(position, minimum_, maximum_));
}
