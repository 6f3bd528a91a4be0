#pragma once

#include "core/strip/level_bar.h"

// A wheel's turns, added up to whole notches: a high-resolution wheel or a touchpad sends parts of
// one. A turn the other way starts again from nothing, so that a hand that changes its mind is
// answered at once.
class WheelNotches {
public:
    // Takes a turn in parts of a notch (WheelNotch to one); returns the whole notches it completes.
    int add(int delta);

private:
    int pending_ = 0;
};

// The user's level commands. Each moves the bar and returns the level to write: the bar's
// position as it stands afterwards.

// One tenth of the bar's range up or down (integer division, truncated).
Level stepUp(LevelBar& bar);
Level stepDown(LevelBar& bar);
// One twentieth of the range per notch of the wheel, up for positive notches.
Level wheelTurn(LevelBar& bar, int notches);
// The level at x pixels into a bar `width` pixels wide, rounded half to even.
Level levelAtPointer(LevelBar& bar, int x, int width);
