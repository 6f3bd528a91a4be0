#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "adapters/win32/control_tooltips.h"
#include "adapters/win32/dpi_scale.h"
#include "adapters/win32/event_sink.h"
#include "adapters/win32/strip_menu.h"
#include "ports/window_system.h"

// The strip on the desktop: a borderless, topmost, layered tool window (no taskbar button) whose
// pure blue is the colour key, so those pixels are neither drawn nor take the pointer. The
// pictures and the label are drawn on the window itself; the level bar is a common-controls
// progress bar above them. It shows what the core last told it and hands every mouse action back
// as an event; hit testing, clicks and dragging are the core's.
//
// The core's coordinates are logical units at 96 dots per inch; the window's monitor sets the
// scale when the window is made, and every coordinate to and from the core goes through it.
class StripWindow {
public:
    // Posted to the window with a MenuItemId: the item chosen in the menu, handled once the menu
    // has gone.
    static constexpr UINT MenuChosenMessage = WM_APP + 1;

    // dpi: the scale's dots per inch; 0 for the window's monitor's.
    explicit StripWindow(HINSTANCE instance, int dpi = 0);
    ~StripWindow();
    StripWindow(const StripWindow&) = delete;
    StripWindow& operator=(const StripWindow&) = delete;

    HWND handle() const { return window_; }
    HWND bar() const { return bar_; }
    HWND tooltips() const { return tooltips_ ? tooltips_->handle() : nullptr; }
    int dpi() const { return scale_.dpi(); }
    DpiScale& scale() { return scale_; }
    void setSink(EventSink sink) { sink_ = std::move(sink); }
    // The menu this window opens: it draws the menu's glyphs when asked.
    void setMenu(StripMenu* menu) { menu_ = menu; }

    void setTitle(const std::string& title);
    void setBounds(const Rect& bounds);
    void setControl(const ControlView& control);
    void setBar(int minimum, int maximum, int position);
    void setBarMuted(bool muted);

    // The window procedure's.
    void attach(HWND window) { window_ = window; }
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    // Mouse messages of the strip and of the bar, the point in the strip's client pixels.
    void mouse(UINT message, WPARAM wParam, POINT at);

private:
    int scaled(int layout) const;
    Point toLayout(POINT client) const;
    RECT toClient(const Rect& layout) const;
    const ControlView* controlAt(Point at) const;
    void paint(HDC dc) const;
    void updateTools();
    void postOnce(UINT message, bool& pending);
    void reportMove(int left, int top);
    void emit(const Event& event);

    HWND window_ = nullptr;
    HWND bar_ = nullptr;
    std::unique_ptr<ControlTooltips> tooltips_;
    DpiScale scale_;
    EventSink sink_;
    StripMenu* menu_ = nullptr;

    Rect bounds_;  // where the core placed the strip, in logical units
    Rect place_;   // where that is on the screen, in device pixels
    std::array<ControlView, 6> controls_;
    std::vector<ControlId> topmostFirst_;
    int barMinimum_ = 0, barMaximum_ = 100;  // the range the bar was given
    std::array<HICON, 4> pictures_{};
    HICON windowIcons_[2]{};
    HFONT labelFont_ = nullptr;

    bool placing_ = false;      // inside our own SetWindowPos: no move of anyone else's
    RECT* moving_ = nullptr;    // the system's move loop asks where to put the window
    bool movePending_ = false;  // a move by the system waits to be told
    bool screensPending_ = false;
};
