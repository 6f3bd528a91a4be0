#pragma once

#include <QWheelEvent>

// A turn of the wheel as the core counts it (MouseWheel::delta): parts of a notch, positive up.
//
// The vertical wheel moves the volume; a turn with no vertical part (a tilting wheel, a touchpad
// swept sideways) moves it too, rightwards up, as KDE's volume control and the tray mixers that
// take sideways turns do. A turn the system inverted for natural scrolling is turned back: on a
// touchpad the volume then goes the way the fingers go, on a mouse the way the top of the wheel
// goes, whatever the setting, as KDE's volume control does.
inline int wheelTurnOf(const QWheelEvent& event) {
    const QPoint angle = event.angleDelta();
    const int turn = angle.y() != 0 ? angle.y() : -angle.x();
    return event.inverted() ? -turn : turn;
}
