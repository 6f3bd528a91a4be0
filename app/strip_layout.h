#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "platform/geometry.h"
#include "platform/ids.h"

enum class PointerShape { Arrow, Hand };

// One control of the strip as it stands now.
struct ControlState {
    ControlId id;
    Rect bounds;  // in the strip's coordinates
    bool visible;
};

// The strip's controls, their places and how they follow a change of the strip's width.
class StripLayout {
public:
    static constexpr int StartWidth = 309;
    static constexpr int Height = 22;
    static constexpr int MiniWidth = 123;
    static constexpr int FullWidth = 317;

    StripLayout();

    int width() const { return width_; }
    // Keeps the left edge; controls anchored right follow the right edge, the bar stretches.
    void setWidth(int width);
    void setVisible(ControlId id, bool visible);

    const ControlState& control(ControlId id) const;
    const std::array<ControlState, 6>& controls() const { return controls_; }

    // The control that takes the pointer at a point of the strip: the bar lies above the pictures
    // and the label, and among those a later one covers an earlier one. Form when none does.
    ControlId controlAt(Point at) const;
    // A point of the strip in the coordinates of one of its controls (Form: unchanged).
    Point toControl(ControlId id, Point at) const;

    static std::string_view tooltip(ControlId id);
    static PointerShape pointer(ControlId id);

private:
    int width_ = StartWidth;
    std::array<ControlState, 6> controls_;
};
