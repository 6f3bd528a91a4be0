/*
 * Keeps the strip's geometry as a small table of rectangles that is filled once for the starting
 * width and then shifted in place as the width changes. Hit testing walks that same table, and its
 * answer can go to toControl, tooltip or pointer.
 */
#include "app/strip_layout.h"

namespace {

struct Anchors {
    bool left;
    bool right;
};

// Indexed by ControlId; the strip was laid out at StartWidth.
constexpr std::array<Anchors, 6> kAnchors{{
    {false, true},  // Image1
    {true, false},  // Image2
    {true, false},  // Image3
    {false, true},  // Image4
    {true, false},  // Label1
    {true, true},   // VolBar
}};

constexpr std::size_t index(ControlId id) {
    return static_cast<std::size_t>(id);
}

}  // namespace

StripLayout::StripLayout()
    : controls_{{
          {ControlId::Image1, Rect::fromSize(264, 0, 24, 24), true},
          {ControlId::Image2, Rect::fromSize(21, 0, 24, 24), true},
          {ControlId::Image3, Rect::fromSize(-2, 0, 24, 24), true},
          {ControlId::Image4, Rect::fromSize(286, 0, 24, 24), true},
          {ControlId::Label1, Rect::fromSize(44, 4, 34, 14), false},
          {ControlId::VolBar, Rect::fromSize(45, 3, 219, 17), true},
      }} {}

void StripLayout::setWidth(int width) {
    // Only the difference from the last width is applied, so going back to 309 restores the
    // starting places. From 309 to 123 delta is -186: the bar's right edge goes from 264 to 78,
    // and Image1 moves to 78..102.
    const int delta = width - width_;
    width_ = width;
    for (auto& c : controls_) {
        const Anchors a = kAnchors[index(c.id)];
        if (a.right && a.left) {
            c.bounds.right += delta;
        } else if (a.right) {
            c.bounds.left += delta;
            c.bounds.right += delta;
        }
    }
}

void StripLayout::setVisible(ControlId id, bool visible) {
    controls_[index(id)].visible = visible;
}

const ControlState& StripLayout::control(ControlId id) const {
    return controls_[index(id)];
}

ControlId StripLayout::controlAt(Point at) const {
    const auto& bar = control(ControlId::VolBar);
    if (bar.visible && bar.bounds.contains(at)) {
        return ControlId::VolBar;
    }
    // Walks backwards so the later control wins an overlap: at x = 21, y = 5 both Image2 and
    // Image3 match, and Image3 is returned.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        if (it->id != ControlId::VolBar && it->visible && it->bounds.contains(at)) {
            return it->id;
        }
    }
    return ControlId::Form;
}

Point StripLayout::toControl(ControlId id, Point at) const {
    // Must come before control(), which has no entry for Form.
    if (id == ControlId::Form) {
        return at;
    }
    const Rect& b = control(id).bounds;
    return Point{at.x - b.left, at.y - b.top};
}

std::string_view StripLayout::tooltip(ControlId id) {
    switch (id) {
        case ControlId::Image1: return "Звук +";
        case ControlId::Image2: return "Звук -";
        case ControlId::Image3: return "Перемістити";
        case ControlId::Image4: return "Закрити";
        case ControlId::VolBar: return "Контроль";
        // Label1 and Form get an empty view.
        default: return {};
    }
}

PointerShape StripLayout::pointer(ControlId id) {
    switch (id) {
        case ControlId::Image1:
        case ControlId::Image2:
        case ControlId::Image3:
        case ControlId::Image4: return PointerShape::Hand;
        default: return PointerShape::Arrow;
    }
}
