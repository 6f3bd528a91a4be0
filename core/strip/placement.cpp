#include "core/strip/placement.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// Sums and differences of places are taken in 64 bits: places come from files and from the window
// system, anywhere in the 32-bit range.
using Wide = long long;

Wide distance(const Rect& a, const Rect& b) {
    const Wide dx = std::max({Wide{0}, Wide{a.left} - b.right, Wide{b.left} - a.right});
    const Wide dy = std::max({Wide{0}, Wide{a.top} - b.bottom, Wide{b.top} - a.bottom});
    // Capped so that the squares cannot overflow either.
    constexpr Wide cap = Wide{1} << 31;
    return std::min(dx, cap) * std::min(dx, cap) + std::min(dy, cap) * std::min(dy, cap);
}

Wide overlap(const Rect& a, const Rect& b) {
    const Wide w = Wide{std::min(a.right, b.right)} - std::max(a.left, b.left);
    const Wide h = Wide{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// The largest left (or top) edge at which a strip `size` wide (or high) still ends inside the
// 32-bit range.
int lastStart(int size) {
    return std::numeric_limits<int>::max() - std::max(size, 0);
}

// The monitor a rectangle is on: the one it overlaps most, else the nearest.
const Monitor* monitorOf(const std::vector<Monitor>& monitors, const Rect& r) {
    const Monitor* best = nullptr;
    Wide bestOverlap = 0;
    Wide bestDistance = std::numeric_limits<Wide>::max();
    for (const auto& m : monitors) {
        const Wide o = overlap(m.screen, r);
        const Wide d = distance(m.screen, r);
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
    // A place so far out that the far edge would leave the range is as far out as it can be.
    left = std::min(left, lastStart(width));
    top = std::min(top, lastStart(height));
    if (snapping_) {
        const Rect area = workAreaOf(bounds_);
        const auto snapsTo = [](Wide edge, Wide target) { return std::abs(edge - target) < SnapDistance; };
        if (snapsTo(left, area.left)) {
            left = area.left;
        }
        if (snapsTo(top, area.top)) {
            top = area.top;
        }
        if (snapsTo(Wide{left} + width, area.right)) {
            left = area.right - width;
        }
        if (snapsTo(Wide{top} + height, area.bottom)) {
            top = area.bottom - height;
        }
    }
    const Rect moved = Rect::fromSize(left, top, width, height);
    if (moved != bounds_) {
        bounds_ = moved;
        window_.setBounds(bounds_);
    }
}

void Placement::windowMoved(int left, int top) {
    const Rect reported =
        Rect::fromSize(std::min(left, lastStart(bounds_.width())), std::min(top, lastStart(bounds_.height())),
                       bounds_.width(), bounds_.height());
    // The window manager put the strip back where it was when the strip asked to snap from there:
    // it will not have the snapped place, and asking again would go back and forth for ever.
    const bool refused = refusedFrom_ && *refusedFrom_ == reported && bounds_ == refusedTo_;
    refusedFrom_.reset();
    bounds_ = reported;
    if (refused) {
        return;
    }
    moveTo(bounds_.left, bounds_.top);
    if (bounds_ != reported) {
        refusedFrom_ = reported;
        refusedTo_ = bounds_;
    }
}

void Placement::windowResized(int width, int height) {
    bounds_.right =
        static_cast<int>(std::min(Wide{bounds_.left} + width, Wide{std::numeric_limits<int>::max()}));
    bounds_.bottom =
        static_cast<int>(std::min(Wide{bounds_.top} + height, Wide{std::numeric_limits<int>::max()}));
}

void Placement::setWidth(int width) {
    bounds_.left = std::min(bounds_.left, lastStart(width));
    bounds_.right = bounds_.left + width;
    window_.setBounds(bounds_);
}

void Placement::bringOnScreen() {
    const auto monitors = window_.monitors();
    const Monitor* m = monitorOf(monitors, bounds_);
    if (!m) {
        return;
    }
    // Wholly inside the work area of the monitor it is on, else of the nearest: a sliver at an
    // edge cannot be clicked, and nobody would leave it there on purpose. A strip larger than the
    // work area keeps its left and top edges on it.
    const Rect& area = m->workArea;
    const auto within = [](Wide at, Wide low, Wide high) {
        return static_cast<int>(std::max(low, std::min(at, high)));
    };
    const int left = within(bounds_.left, area.left, Wide{area.right} - bounds_.width());
    const int top = within(bounds_.top, area.top, Wide{area.bottom} - bounds_.height());
    if (left != bounds_.left || top != bounds_.top) {
        moveTo(left, top);
    }
}
