#pragma once

#include "core/strip/level_bar.h"

// The user's level commands. Each moves the bar and returns the level to write: the bar's
// position as it stands afterwards.

// One tenth of the bar's range up or down (integer division, truncated).
int stepUp(LevelBar& bar);
int stepDown(LevelBar& bar);
// The level at x pixels into a bar `width` pixels wide, rounded half to even.
int levelAtPointer(LevelBar& bar, int x, int width);
