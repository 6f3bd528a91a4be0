#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The tooltips of a window's controls: a tooltip control with one tool per control, given topmost
// first, since the tooltip control takes the first tool that holds the pointer. A control that is
// a window of its own takes the pointer over itself, so its tool is that window.
class ControlTooltips {
public:
    struct Tool {
        RECT area{};            // in the owner's client pixels, when window is nullptr
        HWND window = nullptr;  // a child window that is the control
        std::string text;       // UTF-8
    };

    ControlTooltips(HINSTANCE instance, HWND owner);
    ~ControlTooltips();
    ControlTooltips(const ControlTooltips&) = delete;
    ControlTooltips& operator=(const ControlTooltips&) = delete;

    HWND handle() const { return tooltips_; }
    // Every tool afresh.
    void set(const std::vector<Tool>& tools);

private:
    HWND owner_;
    HWND tooltips_ = nullptr;
    std::vector<UINT_PTR> ids_;  // of the tools as added
};
