#pragma once

#include <vector>

#include "ports/geometry.h"

// The one place where the strip's coordinates change units. The core works in logical units,
// pixels at 96 dots per inch; the window system in device pixels, at the dots per inch of the
// strip's monitor. Every coordinate that passes between the two goes through here.
//
// Lengths, places and control bounds go to the nearest pixel (halves upwards), so the strip's
// device size is its layout's scaled size. A pointer goes to the logical pixel it lies in.
//
// The edges of the monitors' screens and work areas are rounded inwards (left and top up, right
// and bottom down), so that what lies inside a logical area lies inside its device area, and each
// is remembered with the device pixel it came from: a strip the core puts flush with a logical
// edge lands flush with the device edge, and one the system puts flush with a device edge is told
// flush with the logical one.
class DpiScale {
public:
    explicit DpiScale(int dpi = 96) : dpi_(dpi > 0 ? dpi : 96) {}

    int dpi() const { return dpi_; }
    int toDevice(int logical) const;
    int toLogical(int device) const;
    Rect toDevice(const Rect& logical) const;
    Point toDevice(Point logical) const;
    Point toLogical(Point device) const;
    // The logical pixel a device pixel lies in.
    Point pointerToLogical(Point device) const;

    // A monitor's screen or work area, told to the core; its edges are remembered.
    Rect areaToLogical(const Rect& device);
    void forgetAreas();

    // Where the strip goes on the device for its logical bounds: the scaled size, flush edges flush.
    Rect place(const Rect& logical) const;
    // Where a strip of that logical size whose device top-left corner is there is, in logical units.
    Point placeToLogical(Point device, int logicalWidth, int logicalHeight) const;

    // A remembered edge: its logical place and the device pixel it came from.
    struct Edge {
        int logical = 0;
        int device = 0;
    };

private:
    struct Axis {
        std::vector<Edge> starts;  // left or top edges
        std::vector<Edge> ends;    // right or bottom edges
    };
    int placeOnDevice(const Axis& axis, int logicalStart, int logicalLength) const;
    int placeToLogical(const Axis& axis, int deviceStart, int logicalLength) const;

    int dpi_;
    Axis x_, y_;
};
