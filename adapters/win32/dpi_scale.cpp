/*
 * Converts coordinates between logical units and device pixels by whole-number division, with the
 * rounding chosen for each kind of coordinate. areaToLogical stores pairs of logical and device
 * edges per axis; place and placeToLogical search those pairs before they fall back to plain
 * scaling, so the areas must be told first for flush edges to match.
 */
#include "adapters/win32/dpi_scale.h"

namespace {

constexpr int Logical = 96;

// Division in C++ truncates towards zero: -7 / 2 gives -3, and the step down makes it -4.
// Coordinates left of or above the primary monitor are negative and need this.
int floorDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return static_cast<int>(q);
}

int ceilDiv(long long a, long long b) {
    return -floorDiv(-a, b);
}

// a / b to the nearest whole number, halves upwards.
int roundDiv(long long a, long long b) {
    // At 120 dpi, 10 logical is 12.5 and becomes 13, while -10 becomes -12.
    return floorDiv(2 * a + b, 2 * b);
}

void note(std::vector<DpiScale::Edge>& edges, int logical, int device);

}  // namespace

int DpiScale::toDevice(int logical) const {
    return roundDiv(static_cast<long long>(logical) * dpi_, Logical);
}

int DpiScale::toLogical(int device) const {
    return roundDiv(static_cast<long long>(device) * Logical, dpi_);
}

Rect DpiScale::toDevice(const Rect& r) const {
    return Rect{toDevice(r.left), toDevice(r.top), toDevice(r.right), toDevice(r.bottom)};
}

Point DpiScale::toDevice(Point p) const {
    return Point{toDevice(p.x), toDevice(p.y)};
}

Point DpiScale::toLogical(Point p) const {
    return Point{toLogical(p.x), toLogical(p.y)};
}

Point DpiScale::pointerToLogical(Point p) const {
    return Point{floorDiv(static_cast<long long>(p.x) * Logical, dpi_),
                 floorDiv(static_cast<long long>(p.y) * Logical, dpi_)};
}

Rect DpiScale::areaToLogical(const Rect& d) {
    const Rect l{ceilDiv(static_cast<long long>(d.left) * Logical, dpi_),
                 ceilDiv(static_cast<long long>(d.top) * Logical, dpi_),
                 floorDiv(static_cast<long long>(d.right) * Logical, dpi_),
                 floorDiv(static_cast<long long>(d.bottom) * Logical, dpi_)};
    note(x_.starts, l.left, d.left);
    note(y_.starts, l.top, d.top);
    note(x_.ends, l.right, d.right);
    note(y_.ends, l.bottom, d.bottom);
    return l;
}

// Needed before areas are told afresh, since note() keeps an older edge over a new one.
void DpiScale::forgetAreas() {
    x_ = Axis{};
    y_ = Axis{};
}

int DpiScale::placeOnDevice(const Axis& axis, int start, int length) const {
    for (const Edge& e : axis.starts) {
        if (e.logical == start) {
            return e.device;
        }
    }
    // At 120 dpi a right edge of 1366 is remembered as 1092. A strip 100 wide at 992 ends there,
    // so it starts at 1366 - 125 = 1241; plain scaling gives 1240.
    for (const Edge& e : axis.ends) {
        if (e.logical == start + length) {
            return e.device - toDevice(length);
        }
    }
    return toDevice(start);
}

int DpiScale::placeToLogical(const Axis& axis, int start, int length) const {
    for (const Edge& e : axis.starts) {
        if (e.device == start) {
            return e.logical;
        }
    }
    for (const Edge& e : axis.ends) {
        if (e.device == start + toDevice(length)) {
            return e.logical - length;
        }
    }
    return toLogical(start);
}

// The size is scaled by itself, so it does not vary by a pixel with the position.
Rect DpiScale::place(const Rect& l) const {
    return Rect::fromSize(placeOnDevice(x_, l.left, l.width()), placeOnDevice(y_, l.top, l.height()),
                          toDevice(l.width()), toDevice(l.height()));
}

Point DpiScale::placeToLogical(Point d, int logicalWidth, int logicalHeight) const {
    return Point{placeToLogical(x_, d.x, logicalWidth), placeToLogical(y_, d.y, logicalHeight)};
}

namespace {

void note(std::vector<DpiScale::Edge>& edges, int logical, int device) {
    for (const DpiScale::Edge& e : edges) {
        if (e.logical == logical) {
            return;  // the first monitor's, the primary's, wins
        }
    }
    edges.push_back({logical, device});
}

}  // namespace
