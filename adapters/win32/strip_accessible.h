#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "ports/geometry.h"
#include "ports/strip_view.h"

// The strip as screen readers see it, through the system's accessibility interface (Active
// Accessibility, which UI Automation reads through its proxy). The pictures and the label are
// drawn on the strip's own surface, so the system knows nothing of them: the strip's client object
// is ours, named by the strip's title, and its children are the controls the strip shows, left to
// right. A picture is a push button named by its tooltip, whose default action does what a click
// does; the mini label is static text. The bar is a window of its own, and its client object is
// ours too: a progress bar named by its tooltip, whose value is the level in per cent and says
// when the output is muted. A change of that value is announced.
//
// Made and used on the UI thread, where the objects' calls arrive (from other programs through COM,
// which the thread's message loop serves).
class StripAccessibility {
public:
    // What the objects ask of the strip.
    struct Strip {
        HWND window = nullptr;
        HWND bar = nullptr;
        // A button's default action, called from inside the client's call: the strip acts on it
        // later, from the loop.
        std::function<void(ControlId)> press;
        // A client asks for the keyboard focus on the strip.
        std::function<void()> takeFocus;
        // A control's bounds on the screen, and a point of the screen in the strip's units.
        std::function<RECT(const Rect&)> toScreen;
        std::function<Point(POINT)> fromScreen;
    };

    explicit StripAccessibility(Strip strip);
    // The objects handed out are disconnected: a client that still holds one gets an error back.
    ~StripAccessibility();
    StripAccessibility(const StripAccessibility&) = delete;
    StripAccessibility& operator=(const StripAccessibility&) = delete;

    // WM_GETOBJECT of the strip or of the bar: the client object; 0 for any other, which the
    // system answers with its own.
    LRESULT answer(HWND window, WPARAM wParam, LPARAM lParam);
    // What the strip shows now. A new value of the bar, a new set of controls and new names are
    // announced.
    void present(const StripView& view);

    // The bar's value as it is read: the level in per cent of the range, and whether it is heard.
    static std::wstring barValue(const BarView& bar);

    struct Shared;
    class Object;

private:
    Object* object(bool bar);

    std::shared_ptr<Shared> shared_;
    Object* strip_ = nullptr;  // made when first asked for, each with one reference of ours
    Object* bar_ = nullptr;
    bool inCom_ = false;  // the thread was entered into an apartment for them
};
