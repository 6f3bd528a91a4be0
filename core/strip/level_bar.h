#pragma once

#include <string>

// The level bar's three numbers. Like the toolkit's progress bar it keeps its position within
// [minimum, maximum]: a position set outside is stored as the nearer bound.
class LevelBar {
public:
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int position() const { return position_; }

    // Loads both bounds at once, so that any valid range loads whatever the bar held before.
    // Throws PlatformError when minimum > maximum.
    void setRange(int minimum, int maximum);
    void setPosition(long long position);

private:
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
};
