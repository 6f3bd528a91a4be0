/*
 * Both setters end in the same clamp, so the position stays within the bounds whichever of them
 * changes.
 */
#include "core/strip/level_bar.h"

#include <algorithm>

#include "ports/errors.h"

void LevelBar::setRange(Level minimum, Level maximum) {
    if (minimum > maximum) {
        throw PlatformError("Level bar property out of range");
    }
    minimum_ = minimum;
    maximum_ = maximum;
    // A position of 80 becomes 50 when the range shrinks to 0 to 50.
    setPosition(position_);
}

void LevelBar::setPosition(long long position) {
    position_ = static_cast<Level>(std::clamp<long long>(position, minimum_, maximum_));
}
