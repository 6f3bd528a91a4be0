#include "core/strip/strip_layout.h"

#include <algorithm>
#include <string>

namespace {

// A control as the strip was laid out, at StartWidth, and the edges it keeps its distance to when
// the width changes.
struct ControlPlan {
    ControlId id;
    ControlKind kind;
    Rect bounds;
    bool visible;
    bool anchoredLeft;
    bool anchoredRight;
    const char* picture;
    const char* tooltip;
};

// Topmost first. The bar is above the pictures and the label; the pictures were made in the order
// "Звук +", "Звук -", the handle, the close cross, each covering the ones before it.
constexpr ControlPlan Controls[] = {
    {ControlId::LevelBar, ControlKind::Bar, Rect::fromSize(45, 3, 219, 17), true, true, true, "", "Контроль"},
    {ControlId::MiniLabel, ControlKind::Label, Rect::fromSize(44, 4, 34, 14), false, true, false, "", ""},
    {ControlId::ClosePicture, ControlKind::Button, Rect::fromSize(286, 0, 24, 24), true, false, true, "close",
     "Закрити"},
    {ControlId::MoveHandle, ControlKind::Button, Rect::fromSize(-2, 0, 24, 24), true, true, false,
     "move-handle", "Перемістити"},
    {ControlId::VolumeDown, ControlKind::Button, Rect::fromSize(21, 0, 24, 24), true, true, false,
     "volume-down", "Звук -"},
    {ControlId::VolumeUp, ControlKind::Button, Rect::fromSize(264, 0, 24, 24), true, false, true, "volume-up",
     "Звук +"},
};

const ControlPlan& planOf(ControlId id) {
    return *std::find_if(std::begin(Controls), std::end(Controls),
                         [id](const auto& c) { return c.id == id; });
}

}  // namespace

StripLayout::StripLayout() {
    for (const ControlPlan& plan : Controls) {
        ControlView c;
        c.id = plan.id;
        c.kind = plan.kind;
        c.bounds = plan.bounds;
        c.visible = plan.visible;
        c.picture = plan.picture;
        c.tooltip = plan.tooltip;
        // A hand over what a click does something with.
        c.pointer = plan.kind == ControlKind::Button ? PointerShape::Hand : PointerShape::Arrow;
        if (plan.kind == ControlKind::Label) {
            c.text = std::string(LabelText);
        }
        controls_.push_back(c);
    }
}

void StripLayout::setMiniMode(bool mini) {
    setWidth(mini ? MiniWidth : FullWidth);
    at(ControlId::LevelBar).visible = !mini;
    at(ControlId::MiniLabel).visible = mini;
    miniMode_ = mini;
}

void StripLayout::setWidth(int width) {
    const int delta = width - width_;
    width_ = width;
    for (auto& c : controls_) {
        const ControlPlan& plan = planOf(c.id);
        if (plan.anchoredRight && plan.anchoredLeft) {
            c.bounds.right += delta;
        } else if (plan.anchoredRight) {
            c.bounds.left += delta;
            c.bounds.right += delta;
        }
    }
}

const ControlView& StripLayout::control(ControlId id) const {
    return *std::find_if(controls_.begin(), controls_.end(), [id](const auto& c) { return c.id == id; });
}

ControlView& StripLayout::at(ControlId id) {
    return *std::find_if(controls_.begin(), controls_.end(), [id](const auto& c) { return c.id == id; });
}

ControlId StripLayout::controlAt(Point at) const {
    const ControlView* c = ::controlAt(controls_, at);
    return c ? c->id : ControlId::Background;
}

Point StripLayout::toControl(ControlId id, Point at) const {
    if (id == ControlId::Background) {
        return at;
    }
    const Rect& b = control(id).bounds;
    return Point{at.x - b.left, at.y - b.top};
}
