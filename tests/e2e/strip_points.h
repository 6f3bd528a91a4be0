#pragma once

// Where the end-to-end tests point on a full strip whose top-left corner is at the screen's
// origin, taken from the layout the program itself uses, so that the two never drift apart.

#include <algorithm>

#include "core/strip/strip_layout.h"

namespace strip_points {

inline Point centreOf(ControlId id) {
    const Rect& b = StripLayout().control(id).bounds;
    // The pictures reach below the strip's 22 rows; only what is on the strip counts.
    return Point{(b.left + b.right) / 2, (b.top + std::min(b.bottom, StripLayout::Height)) / 2};
}

// A point dx, dy into a control.
inline Point inside(ControlId id, int dx, int dy) {
    const Rect& b = StripLayout().control(id).bounds;
    return Point{b.left + dx, b.top + dy};
}

// x pixels into the level bar, on its middle row.
inline Point onBar(int x) {
    const Rect& b = StripLayout().control(ControlId::LevelBar).bounds;
    return Point{b.left + x, (b.top + b.bottom) / 2};
}

inline const Point VolumeUp = centreOf(ControlId::VolumeUp);      // "Звук +"
inline const Point VolumeDown = centreOf(ControlId::VolumeDown);  // "Звук -"
inline const Point Close = centreOf(ControlId::ClosePicture);     // "Закрити"
// The handle's squares have see-through gaps between them: its top-left square.
inline const Point Handle = inside(ControlId::MoveHandle, 7, 5);  // "Перемістити"
inline const Point Bar = onBar(105);                              // "Контроль"
// Above the bar, between the pictures: the see-through background.
inline const Point Background{onBar(105).x, 1};

}  // namespace strip_points
