#pragma once

#include <windows.h>
#include <commctrl.h>

#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adapters/win32/control_tooltips.h"
#include "adapters/win32/dpi_scale.h"
#include "adapters/win32/event_sink.h"
#include "adapters/win32/pictures.h"
#include "adapters/win32/strip_accessible.h"
#include "adapters/win32/strip_menu.h"
#include "ports/strip_view.h"
#include "adapters/win32/window_dpi.h"
#include "ports/window_system.h"

// The strip on the desktop: a borderless, topmost, layered tool window (no taskbar button) whose
// pure blue is the colour key, so those pixels are neither drawn nor take the pointer. The
// pictures and the label are drawn on the window itself; the level bar is a common-controls
// progress bar above them. It shows what the core last told it and hands every mouse action back
// as an event; hit testing, clicks and dragging are the core's.
//
// A colour key has no partial transparency, so nothing is ever blended against the key: a
// picture's pixel covered at least half is drawn opaque in its own colour, any other leaves the
// key, and the label's text is drawn without smoothing. Soft edges would otherwise take on the
// key's blue and stay on the screen as blue specks. Per-pixel alpha (UpdateLayeredWindow) would
// keep the soft edges where the system composites, but the window then shows only the bitmap it is
// given: the common-controls bar, a child window, is not drawn. And Wine without a compositing
// manager, where the strip runs as well, draws every pixel that is not fully transparent opaque in
// its premultiplied colour: the soft edges come out as dark specks there instead.
//
// The core's coordinates are logical units at 96 dots per inch; the window's monitor sets the
// scale when the window is made (see windowDpi: also where the system cannot tell a window's own)
// and whenever the system says it changed (a move to a monitor of another scale), and every
// coordinate to and from the core goes through it. The pictures and the menu's glyphs are read at
// the size the scale asks for, from images made for that size.
//
// The keyboard: a press activates the strip only where the core takes the focus (the handle, the
// background), so that a click on a picture or the bar leaves the keyboard where the user was
// typing. In the full strip the bar holds the focus, as a focused control of its own; in the mini
// one the strip itself. The keys the strip takes are told to the core; a
// dotted focus mark around the bar (the label in the mini strip) shows where they go. Screen
// readers read the strip through StripAccessibility.
class StripWindow {
public:
    // Posted to the window with a MenuItemId: the item chosen in the menu, handled once the menu
    // has gone.
    static constexpr UINT MenuChosenMessage = WM_APP + 1;
    // Posted to the window with 1 or 0: the strip was minimised, or restored, where it stands for a
    // taskbar button of its own (a minimised start); told to the core as it is.
    static constexpr UINT MinimisedMessage = WM_APP + 7;
    // Posted to the window with a ControlId: a screen reader pressed that button.
    static constexpr UINT ActivatedMessage = WM_APP + 0x21;

    // dpi: the scale's dots per inch; 0 for the window's, asked of the system in these ways.
    explicit StripWindow(HINSTANCE instance, int dpi = 0, const DpiQueries& queries = DpiQueries::system());
    ~StripWindow();
    StripWindow(const StripWindow&) = delete;
    StripWindow& operator=(const StripWindow&) = delete;

    HWND handle() const { return window_; }
    HWND bar() const { return bar_; }
    // Made once the strip has been drawn for the first time: nothing before then needs them.
    HWND tooltips() const { return tooltips_ ? tooltips_->handle() : nullptr; }
    int dpi() const { return scale_.dpi(); }
    DpiScale& scale() { return scale_; }
    void setSink(EventSink sink) { sink_ = std::move(sink); }
    // The menu this window opens: it draws the menu's glyphs when asked.
    void setMenu(StripMenu* menu) { menu_ = menu; }

    void present(const StripView& view);
    void setBounds(const Rect& bounds);
    // The monitors, in the core's units; their edges are remembered for placing the strip.
    std::vector<Monitor> monitors();
    // The keyboard focus: taken from the window the user was in, and given back to it.
    void takeFocus();
    void giveFocusBack();

    // The window procedure's.
    void attach(HWND window) { window_ = window; }
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    // Mouse messages of the strip and of the bar, the point in the strip's client pixels.
    void mouse(UINT message, WPARAM wParam, POINT at);
    // The bar's messages, before the control's own procedure.
    LRESULT barMessage(HWND bar, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void rescale(int dpi, const RECT& suggested);
    void colourBar();
    const PictureImage& picture(const std::string& name);
    void loadWindowIcons();
    int scaled(int layout) const;
    Point toLayout(POINT client) const;
    RECT toClient(const Rect& layout) const;
    void paint(HDC dc);
    bool compose(int width, int height);
    void drawLabel(const ControlView& label);
    HFONT labelFont();
    void redraw();
    void finish();
    void updateTools();
    void postOnce(UINT message, bool& pending);
    void reportMove(int left, int top);
    void reportSize(int width, int height);
    void emit(const Event& event);

    // The keyboard and the focus.
    LRESULT mouseActivate();
    bool key(HWND to, UINT message, WPARAM wParam, LPARAM lParam);
    HWND focusHolder() const;
    void rememberForeground();
    void focusChanged(HWND focus);
    void drawFocusMark(int width, int height);
    StripAccessibility::Strip accessibleStrip();

    HINSTANCE instance_;
    HWND window_ = nullptr;
    HWND bar_ = nullptr;
    std::unique_ptr<ControlTooltips> tooltips_;
    DpiScale scale_;
    EventSink sink_;
    StripMenu* menu_ = nullptr;

    Rect bounds_;     // where the core placed the strip, in logical units
    Rect place_;      // where that is on the screen, in device pixels
    StripView view_;  // as the core last presented it
    int barState_ = PBST_NORMAL;
    bool barGrey_ = false;                          // drawn grey for a state the control does not keep
    std::map<std::string, PictureImage> pictures_;  // at the scale's size
    HICON windowIcons_[2]{};
    HFONT labelFont_ = nullptr;  // made when the label is first drawn at this scale

    // What is drawn, composed again only when something on it changed: a 32-bit DIB section.
    HDC canvas_ = nullptr;
    HBITMAP canvasBitmap_ = nullptr;
    HGDIOBJ canvasOld_ = nullptr;
    std::uint32_t* canvasPixels_ = nullptr;
    int canvasWidth_ = 0, canvasHeight_ = 0;
    bool composed_ = false;

    bool finished_ = false;  // the tooltips and window icons, made after the first paint
    bool finishPending_ = false;

    bool placing_ = false;      // inside our own SetWindowPos: no move of anyone else's
    RECT* moving_ = nullptr;    // the system's move loop asks where to put the window
    bool movePending_ = false;  // a move by the system waits to be told
    bool sizePending_ = false;  // and a size
    bool rescaled_ = false;     // and the place is told even if unmoved: its units changed
    bool screensPending_ = false;
    bool minimisedPending_ = false;
    bool minimisedTold_ = false;  // the core was told the strip is minimised

    HWND previousForeground_ = nullptr;  // where the keyboard was before the strip took it
    bool focusMarked_ = false;           // the focus mark is drawn
    std::unique_ptr<StripAccessibility> accessibility_;
};
