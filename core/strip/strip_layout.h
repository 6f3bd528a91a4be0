#pragma once

#include <string_view>
#include <vector>

#include "ports/geometry.h"
#include "ports/roles.h"
#include "ports/strip_view.h"

// The strip's controls, their places, how they follow a change of the strip's width, and its two
// display modes: the full strip with the bar, and the mini strip with the label in its place.
class StripLayout {
public:
    static constexpr int StartWidth = 309;
    static constexpr int Height = 22;
    static constexpr int MiniWidth = 123;
    static constexpr int FullWidth = 317;
    static constexpr std::string_view LabelText = "Брімзек";

    StripLayout();

    int width() const { return width_; }
    bool miniMode() const { return miniMode_; }
    // Mini: width 123, the bar hidden and the label shown; full: width 317 and the other way round.
    void setMiniMode(bool mini);
    // Keeps the left edge; controls anchored right follow the right edge, the bar stretches.
    void setWidth(int width);

    // The controls as a view draws them, topmost first: the bar lies above the pictures and the
    // label, and among those a later one covers an earlier one.
    const std::vector<ControlView>& controls() const { return controls_; }
    const ControlView& control(ControlId id) const;

    // The control that takes the pointer at a point of the strip; Background when none does.
    ControlId controlAt(Point at) const;
    // A point of the strip in the coordinates of one of its controls (Background: unchanged).
    Point toControl(ControlId id, Point at) const;

private:
    ControlView& at(ControlId id);

    int width_ = StartWidth;
    bool miniMode_ = false;
    std::vector<ControlView> controls_;
};
