#include "core/strip/placement.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

long long distance(const Rect& a, const Rect& b) {
    const long long dx = std::max({0, a.left - b.right, b.left - a.right});
    const long long dy = std::max({0, a.top - b.bottom, b.top - a.bottom});
    return dx * dx + dy * dy;
}

long long overlap(const Rect& a, const Rect& b) {
    const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// The monitor a rectangle is on: the one it overlaps most, else the nearest.
const Monitor* monitorOf(const std::vector<Monitor>& monitors, const Rect& r) {
    const Monitor* best = nullptr;
    long long bestOverlap = 0;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const auto& m : monitors) {
        const long long o = overlap(m.screen, r);
        const long long d = distance(m.screen, r);
        if (o > bestOverlap || (bestOverlap == 0 && o == 0 && d < bestDistance)) {
            best = &m;
            bestOverlap = o;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace

Placement::Placement(WindowSystem& window, Rect bounds) : window_(window), bounds_(bounds) {
    window_.setBounds(bounds_);
}

Rect Placement::workAreaOf(const Rect& r) {
    const auto monitors = window_.monitors();
    const Monitor* m = monitorOf(monitors, r);
    return m ? m->workArea : r;
}

void Placement::moveTo(int left, int top) {
    const int width = bounds_.width();
    const int height = bounds_.height();
    if (snapping_) {
        const Rect area = workAreaOf(bounds_);
        if (std::abs(left - area.left) < SnapDistance) {
            left = area.left;
        }
        if (std::abs(top - area.top) < SnapDistance) {
            top = area.top;
        }
        if (std::abs(left + width - area.right) < SnapDistance) {
            left = area.right - width;
        }
        if (std::abs(top + height - area.bottom) < SnapDistance) {
            top = area.bottom - height;
        }
    }
    const Rect moved = Rect::fromSize(left, top, width, height);
    if (moved != bounds_) {
        bounds_ = moved;
        window_.setBounds(bounds_);
    }
}

void Placement::setWidth(int width) {
    bounds_.right = bounds_.left + width;
    window_.setBounds(bounds_);
}

void Placement::bringOnScreen() {
    const auto monitors = window_.monitors();
    const bool onScreen = std::any_of(monitors.begin(), monitors.end(),
                                      [&](const Monitor& m) { return overlap(m.screen, bounds_) > 0; });
    if (onScreen) {
        return;
    }
    if (const Monitor* m = monitorOf(monitors, bounds_)) {
        const Rect& area = m->workArea;
        moveTo(std::max(area.left, std::min(bounds_.left, area.right - bounds_.width())),
               std::max(area.top, std::min(bounds_.top, area.bottom - bounds_.height())));
    }
}
