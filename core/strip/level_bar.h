#pragma once

#include "ports/level.h"

// The level bar's three numbers. Like a progress bar control it keeps its position within
// [minimum, maximum]: a position set outside is stored as the nearer bound.
class LevelBar {
public:
    Level minimum() const { return minimum_; }
    Level maximum() const { return maximum_; }
    Level position() const { return position_; }

    // Loads both bounds at once, so that any valid range loads whatever the bar held before.
    // Throws PlatformError when minimum > maximum.
    void setRange(Level minimum, Level maximum);
    void setPosition(long long position);

private:
    Level minimum_ = 0;
    Level maximum_ = 100;
    Level position_ = 0;
};
