// The strip window's keyboard, its focus and what screen readers are told of it.
#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "adapters/win32/strip_keys.h"
#include "adapters/win32/strip_window.h"

// Where the keys go: the bar, a control of its own, while the strip shows it; the strip itself in
// the mini strip.
HWND StripWindow::focusHolder() const {
    const ControlView* bar = view_.control(ControlId::LevelBar);
    return bar && bar->visible ? bar_ : window_;
}

// A press activates the strip only where it takes the keyboard, as the core says it does: on the
// handle and on the background. On a picture, the bar or the label the keyboard stays where the
// user was typing. The same answer goes to the window manager under Wine, which asks this when it
// offers the strip the focus for a press (its hit test is then no place on the strip, so the
// pointer's is taken). The window that had the keyboard is noted, to give the focus back to.
LRESULT StripWindow::mouseActivate() {
    rememberForeground();
    POINT at{};
    GetCursorPos(&at);
    ScreenToClient(window_, &at);
    const ControlView* under = controlAt(view_.controls, toLayout(at));
    return !under || under->id == ControlId::MoveHandle ? MA_ACTIVATE : MA_NOACTIVATE;
}

void StripWindow::rememberForeground() {
    const HWND foreground = GetForegroundWindow();
    if (foreground && foreground != window_ && GetAncestor(foreground, GA_ROOT) != window_) {
        previousForeground_ = foreground;
    }
}

void StripWindow::takeFocus() {
    rememberForeground();
    SetForegroundWindow(window_);
    SetFocus(focusHolder());
}

// Only the strip's own focus is given away; the window it came from gets it back if it is still
// there to take it.
void StripWindow::giveFocusBack() {
    const HWND focus = GetFocus();
    if (focus != window_ && focus != bar_) {
        return;
    }
    const HWND previous = std::exchange(previousForeground_, nullptr);
    if (previous && IsWindow(previous) && IsWindowVisible(previous)) {
        SetForegroundWindow(previous);
    }
}

// A key of the strip's, pressed while the strip or the bar has the focus (the window `to`).
bool StripWindow::key(HWND to, UINT message, WPARAM wParam, LPARAM lParam) {
    const StripKey taken = stripKeyOf(message, wParam, lParam, HeldModifiers::now());
    if (!taken.ours) {
        return false;
    }
    if (message == WM_KEYDOWN) {
        // The character the key types (a digit, "-" on a French keyboard's 6), queued already by
        // the loop's TranslateMessage with the key's own scan code, is no second key.
        const auto scanCode = [](LPARAM l) { return (l >> 16) & 0xFF; };
        MSG typed;
        if (PeekMessageW(&typed, to, WM_CHAR, WM_DEADCHAR, PM_NOREMOVE) &&
            scanCode(typed.lParam) == scanCode(lParam)) {
            PeekMessageW(&typed, to, typed.message, typed.message, PM_REMOVE);
        }
    }
    // The keyboard is in use: the focus mark shows, as a dialog shows its marks once a key is used.
    SendMessageW(window_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    if (taken.press) {
        emit(*taken.press);
    }
    return true;
}

// The mark shows while the strip has the focus, unless the system hides focus marks until the
// keyboard is used. focus: the window that has it now, or is getting it (a window that loses it
// is told before it has gone).
void StripWindow::focusChanged(HWND focus) {
    const bool hidden = (SendMessageW(window_, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0;
    const bool marked = (focus == window_ || focus == bar_) && !hidden;
    if (marked != focusMarked_) {
        focusMarked_ = marked;
        redraw();
    }
}

// A dotted line one pixel of the core's outside the control that takes the keys, black dots with
// the key between them: the system's own focus rectangle inverts what is under it, and inverted,
// the key's blue would come out yellow. As thick as the system draws its focus rectangles.
void StripWindow::drawFocusMark(int width, int height) {
    const ControlView* bar = view_.control(ControlId::LevelBar);
    const ControlView* label = view_.control(ControlId::MiniLabel);
    const ControlView* around = bar && bar->visible ? bar : label && label->visible ? label : nullptr;
    if (!around) {
        return;
    }
    RECT r = toClient(around->bounds);
    const int gap = scaled(1);
    InflateRect(&r, gap, gap);
    UINT thickness = 1;
    SystemParametersInfoW(SPI_GETFOCUSBORDERWIDTH, 0, &thickness, 0);
    const int t = std::max(1, static_cast<int>(thickness) * scale_.dpi() / 96);
    const auto dot = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < width && y < height && (x + y) % 2 == 0) {
            canvasPixels_[static_cast<std::size_t>(y) * width + x] = 0;
        }
    };
    for (int i = 0; i < t; ++i) {
        for (int x = r.left + i; x < r.right - i; ++x) {
            dot(x, r.top + i);
            dot(x, r.bottom - 1 - i);
        }
        for (int y = r.top + i; y < r.bottom - i; ++y) {
            dot(r.left + i, y);
            dot(r.right - 1 - i, y);
        }
    }
}

// What the accessibility objects ask of the window: a press is posted, to be told from the loop
// once the client's call has returned.
StripAccessibility::Strip StripWindow::accessibleStrip() {
    StripAccessibility::Strip strip;
    strip.window = window_;
    strip.bar = bar_;
    strip.press = [this](ControlId id) {
        PostMessageW(window_, ActivatedMessage, static_cast<WPARAM>(id), 0);
    };
    strip.takeFocus = [this] { takeFocus(); };
    strip.toScreen = [this](const Rect& bounds) {
        RECT r = toClient(bounds);
        MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    strip.fromScreen = [this](POINT at) {
        ScreenToClient(window_, &at);
        return toLayout(at);
    };
    return strip;
}
