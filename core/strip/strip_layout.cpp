/*
 * Keeps the bounds and visibility of the strip's six controls and works out from them which
 * control takes the pointer. The constructor places them for a width of 309, and a later change of
 * width, setMiniMode's included, shifts them from where they stand, so width_ and the bounds must
 * change together. Hit tests and views read those same bounds.
 */
#include "core/strip/strip_layout.h"

#include <string>

namespace {

struct Anchors {
    bool left;
    bool right;
};

// Indexed by ControlId; the strip was laid out at StartWidth.
constexpr std::array<Anchors, 6> kAnchors{{
    {false, true},  // VolumeUp
    {true, false},  // VolumeDown
    {true, false},  // MoveHandle
    {false, true},  // ClosePicture
    {true, false},  // MiniLabel
    {true, true},   // LevelBar
}};

// Neighbouring pictures overlap, so the order decides who gets the shared pixels: at the starting
// width ClosePicture begins at 286 while VolumeUp ends at 288, and ClosePicture, listed earlier,
// wins there.
constexpr std::array<ControlId, 6> kHitOrder{ControlId::LevelBar,     ControlId::MiniLabel,
                                             ControlId::ClosePicture, ControlId::MoveHandle,
                                             ControlId::VolumeDown,   ControlId::VolumeUp};

constexpr std::size_t index(ControlId id) {
    return static_cast<std::size_t>(id);
}

std::string_view tooltipOf(ControlId id) {
    switch (id) {
        case ControlId::VolumeUp: return "Звук +";
        case ControlId::VolumeDown: return "Звук -";
        case ControlId::MoveHandle: return "Перемістити";
        case ControlId::ClosePicture: return "Закрити";
        case ControlId::LevelBar: return "Контроль";
        default: return {};
    }
}

PointerShape pointerOf(ControlId id) {
    switch (id) {
        case ControlId::VolumeUp:
        case ControlId::VolumeDown:
        case ControlId::MoveHandle:
        case ControlId::ClosePicture: return PointerShape::Hand;
        default: return PointerShape::Arrow;
    }
}

}  // namespace

StripLayout::StripLayout()
    : controls_{{
          {ControlId::VolumeUp, Rect::fromSize(264, 0, 24, 24), true},
          {ControlId::VolumeDown, Rect::fromSize(21, 0, 24, 24), true},
          {ControlId::MoveHandle, Rect::fromSize(-2, 0, 24, 24), true},
          {ControlId::ClosePicture, Rect::fromSize(286, 0, 24, 24), true},
          {ControlId::MiniLabel, Rect::fromSize(44, 4, 34, 14), false},
          {ControlId::LevelBar, Rect::fromSize(45, 3, 219, 17), true},
      }} {}

void StripLayout::setMiniMode(bool mini) {
    // Going from 317 to 123 shifts VolumeUp by -194, from left 272 to 78, exactly where the label
    // ends (44 + 34).
    setWidth(mini ? MiniWidth : FullWidth);
    controls_[index(ControlId::LevelBar)].visible = !mini;
    controls_[index(ControlId::MiniLabel)].visible = mini;
    miniMode_ = mini;
}

void StripLayout::setWidth(int width) {
    // Measured from the present width, so setting the same width again moves nothing and going
    // back restores the earlier bounds exactly.
    const int delta = width - width_;
    width_ = width;
    for (auto& c : controls_) {
        const Anchors a = kAnchors[index(c.id)];
        // Anchored on both sides, the bar stretches: from 309 to 317 its right edge goes from 264
        // to 272 and its left stays at 45.
        if (a.right && a.left) {
            c.bounds.right += delta;
        } else if (a.right) {
            c.bounds.left += delta;
            c.bounds.right += delta;
        }
    }
}

// The id must have an entry in controls_; Background has none, and the index is not checked.
const ControlState& StripLayout::control(ControlId id) const {
    return controls_[index(id)];
}

const std::array<ControlId, 6>& StripLayout::hitOrder() const {
    return kHitOrder;
}

ControlView StripLayout::view(ControlId id) const {
    const ControlState& c = control(id);
    ControlView v;
    v.id = id;
    v.bounds = c.bounds;
    v.visible = c.visible;
    v.tooltip = std::string(tooltipOf(id));
    v.pointer = pointerOf(id);
    if (id == ControlId::MiniLabel) {
        v.text = std::string(LabelText);
    }
    return v;
}

ControlId StripLayout::controlAt(Point at) const {
    for (const ControlId id : kHitOrder) {
        const ControlState& c = control(id);
        // The visibility test lets the label take the pointer in mini mode, where the hidden bar
        // still covers nearly the same place and comes first in the order.
        if (c.visible && c.bounds.contains(at)) {
            return id;
        }
    }
    return ControlId::Background;
}

Point StripLayout::toControl(ControlId id, Point at) const {
    if (id == ControlId::Background) {
        return at;
    }
    const Rect& b = control(id).bounds;
    return Point{at.x - b.left, at.y - b.top};
}
