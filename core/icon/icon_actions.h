#pragma once

#include "ports/events.h"

// What the pointer over the notification-area icon asks for.
enum class IconAction {
    None,
    SetHoveredTitle,  // the window title changes; the tooltip follows when the icon is put up again
    ShowStrip,
    OpenMenu,
};

// A left press shows the strip; the right button's release opens the menu; a left double-click does
// nothing more (its first press has shown the strip); anything else sets the hovered title.
IconAction iconAction(const IconInput& input);
