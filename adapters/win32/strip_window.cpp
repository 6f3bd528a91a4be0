#include "adapters/win32/strip_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "adapters/win32/scheme_colours.h"
#include "adapters/win32/system_library.h"
#include "adapters/win32/window_dpi.h"
#include "adapters/win32/wide_text.h"
#include "adapters/win32/window_class.h"

namespace {

// Posted to the window itself, so that what the system tells inside our own calls reaches the
// core from the loop, between events, never in the middle of one.
constexpr UINT MovedMessage = WM_APP + 2;
constexpr UINT ScreensMessage = WM_APP + 3;
// Posted by the first paint: what the strip needs only once it is on the screen is made then.
constexpr UINT FinishMessage = WM_APP + 4;
constexpr UINT SizedMessage = WM_APP + 5;
constexpr UINT IconicMessage = WM_APP + 6;

// The pictures' size in the core's units: each is a square this wide, at the scale it is drawn.
constexpr int PictureSize = 24;

MouseButton buttonOf(UINT message) {
    switch (message) {
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK: return MouseButton::Right;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK: return MouseButton::Middle;
        default: return MouseButton::Left;
    }
}

bool isMouseMessage(UINT message) {
    return message >= WM_MOUSEFIRST && message <= WM_MBUTTONDBLCLK;
}

constexpr WPARAM AnyButton = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;

// The bar is a window of its own: its mouse messages are the strip's, in the strip's pixels.
LRESULT CALLBACK barProcedure(HWND bar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                              DWORD_PTR data) {
    return reinterpret_cast<StripWindow*>(data)->barMessage(bar, message, wParam, lParam);
}

// A muted output's bar where the common controls keep no state for it: grey, as on Linux.
constexpr COLORREF MutedBarColour = RGB(0x98, 0x98, 0x98);

// A window drawn with the visual style's theme (nullptr) or without any (" ", which no theme is
// called). The theme library is the one the common controls have loaded already.
void setTheme(HWND window, const wchar_t* theme) {
    using SetWindowThemeFn = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
    static const auto setWindowTheme = reinterpret_cast<SetWindowThemeFn>(
        reinterpret_cast<void*>(GetProcAddress(systemLibrary(L"uxtheme.dll"), "SetWindowTheme")));
    if (setWindowTheme) {
        setWindowTheme(window, theme, theme);
    }
}

BOOL CALLBACK addMonitor(HMONITOR handle, HDC, LPRECT, LPARAM data) {
    auto* monitors = reinterpret_cast<std::vector<Monitor>*>(data);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(handle, &info)) {
        const Monitor m{
            Rect{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom},
            Rect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom}};
        if (info.dwFlags & MONITORINFOF_PRIMARY) {
            monitors->insert(monitors->begin(), m);
        } else {
            monitors->push_back(m);
        }
    }
    return TRUE;
}

// A canvas pixel, as a 32-bit DIB holds it: 0x00RRGGBB.
constexpr std::uint32_t canvasPixel(COLORREF c) {
    return static_cast<std::uint32_t>(GetRValue(c)) << 16 | static_cast<std::uint32_t>(GetGValue(c)) << 8 |
           GetBValue(c);
}
constexpr std::uint32_t KeyPixel = canvasPixel(KeyColour);

// A picture's pixels that are at least half covered, opaque in their own colour, with the top-left
// corner at left, top; the others leave the canvas as it is (the key, or a picture drawn before).
// A pixel of the key's very colour is moved off it by one step, so that it stays on the screen.
void drawCovered(std::uint32_t* canvas, int width, int height, const PictureImage& picture, int left,
                 int top) {
    for (int y = std::max(0, -top); y < picture.size && top + y < height; ++y) {
        for (int x = std::max(0, -left); x < picture.size && left + x < width; ++x) {
            const std::uint32_t p = picture.pixels[static_cast<std::size_t>(y) * picture.size + x];
            if ((p >> 24) >= 128) {
                const std::uint32_t colour = p & 0xFFFFFF;
                canvas[static_cast<std::size_t>(top + y) * width + left + x] =
                    colour == KeyPixel ? KeyPixel - 1 : colour;
            }
        }
    }
}

}  // namespace

StripWindow::StripWindow(HINSTANCE instance, int dpi, const DpiQueries& queries) : instance_(instance) {
    createOwnedWindow(this, instance, L"VolumeStrip", CS_DBLCLKS,
                      WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED, WS_POPUP | WS_CLIPCHILDREN, L"");
    if (!window_) {
        return;
    }
    SetLayeredWindowAttributes(window_, KeyColour, 0, LWA_COLORKEY);
    scale_ = DpiScale(dpi > 0 ? dpi : windowDpi(window_, queries));

    // Segmented, as the bar always was; shown once the core says so.
    bar_ =
        CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 0, 0, window_, nullptr, instance, nullptr);
    SendMessageW(bar_, PBM_SETRANGE32, static_cast<WPARAM>(view_.bar.minimum), view_.bar.maximum);
    // Before any tooltip tool subclasses it, so that the tooltips see the bar's mouse first.
    SetWindowSubclass(bar_, barProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
    colourBar();
    // Focus marks hidden until the keyboard is used, when the strip was started with the mouse, as
    // a dialog starts.
    SendMessageW(window_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, UISF_HIDEFOCUS), 0);
    // A strip started in front has the keys from where it was started.
    rememberForeground();
    accessibility_ = std::make_unique<StripAccessibility>(accessibleStrip());
}

StripWindow::~StripWindow() {
    accessibility_.reset();
    tooltips_.reset();
    if (bar_) {
        RemoveWindowSubclass(bar_, barProcedure, 1);
    }
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    for (const HICON icon : windowIcons_) {
        if (icon) {
            DestroyIcon(icon);
        }
    }
    if (labelFont_) {
        DeleteObject(labelFont_);
    }
    if (canvas_) {
        SelectObject(canvas_, canvasOld_);
        DeleteObject(canvasBitmap_);
        DeleteDC(canvas_);
    }
}

// Once, after the first paint: the tooltips and the window's icons, which the first sight of the
// strip does without.
void StripWindow::finish() {
    finished_ = true;
    loadWindowIcons();
    tooltips_ = std::make_unique<ControlTooltips>(instance_, window_);
    updateTools();
}

// The window's icons at the sizes of its scale.
void StripWindow::loadWindowIcons() {
    const std::array<HICON, 2> old{windowIcons_[0], windowIcons_[1]};
    windowIcons_[0] = loadPicture(instance_, "window-icon", metricForDpi(SM_CXSMICON, scale_.dpi()));
    windowIcons_[1] = loadPicture(instance_, "window-icon", metricForDpi(SM_CXICON, scale_.dpi()));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(windowIcons_[0]));
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(windowIcons_[1]));
    for (const HICON icon : old) {
        if (icon) {
            DestroyIcon(icon);
        }
    }
}

// The pictures at the size of the scale, each read once.
// At the scale's size, read when first drawn; a new scale reads them again.
const PictureImage& StripWindow::picture(const std::string& name) {
    const auto found = pictures_.find(name);
    if (found != pictures_.end()) {
        return found->second;
    }
    return pictures_[name] = loadPictureImage(instance_, name, scaled(PictureSize));
}

int StripWindow::scaled(int layout) const {
    return scale_.toDevice(layout);
}

Point StripWindow::toLayout(POINT client) const {
    return scale_.pointerToLogical(Point{client.x, client.y});
}

RECT StripWindow::toClient(const Rect& r) const {
    const Rect d = scale_.toDevice(r);
    return RECT{d.left, d.top, d.right, d.bottom};
}

void StripWindow::emit(const Event& event) {
    if (sink_) {
        sink_(event);
    }
}

// ---- What the core tells -------------------------------------------------------------------

void StripWindow::setBounds(const Rect& bounds) {
    Rect place = scale_.place(bounds);
    // A place the core keeps, the one it was told from the screen among them, stays where it is
    // on the screen.
    if (bounds.left == bounds_.left && bounds.width() == bounds_.width()) {
        place = Rect::fromSize(place_.left, place.top, place.width(), place.height());
    }
    if (bounds.top == bounds_.top && bounds.height() == bounds_.height()) {
        place = Rect::fromSize(place.left, place_.top, place.width(), place.height());
    }
    bounds_ = bounds;
    place_ = place;
    if (moving_) {
        // The system's own move loop puts the window where we write.
        *moving_ = RECT{place.left, place.top, place.right, place.bottom};
        return;
    }
    placing_ = true;
    SetWindowPos(window_, nullptr, place.left, place.top, place.width(), place.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    placing_ = false;
}

void StripWindow::present(const StripView& view) {
    if (view.title != view_.title) {
        SetWindowTextW(window_, toWide(view.title).c_str());
    }
    bool repaint = view.controls.size() != view_.controls.size();
    bool retip = repaint;
    for (const ControlView& c : view.controls) {
        const ControlView* before = view_.control(c.id);
        const bool moved = !before || before->bounds != c.bounds || before->visible != c.visible;
        repaint = repaint || moved || before->text != c.text || before->picture != c.picture;
        retip = retip || moved || before->tooltip != c.tooltip;
        if (c.kind == ControlKind::Bar && moved) {
            const RECT r = toClient(c.bounds);
            SetWindowPos(bar_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE | (c.visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
        }
    }
    const BarView& bar = view.bar;
    if (bar.minimum != view_.bar.minimum || bar.maximum != view_.bar.maximum) {
        SendMessageW(bar_, PBM_SETRANGE32, static_cast<WPARAM>(bar.minimum), bar.maximum);
    }
    if (bar.position != view_.bar.position) {
        SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(bar.position), 0);
    }
    // Muted, the bar takes the paused state the common controls draw for a bar that is held.
    if (bar.muted != view_.bar.muted) {
        SendMessageW(bar_, PBM_SETSTATE, bar.muted ? PBST_PAUSED : PBST_NORMAL, 0);
    }
    const HWND holder = focusHolder();
    view_ = view;
    if (repaint) {
        redraw();
    }
    if (retip) {
        updateTools();
    }
    // The focus stays on the strip when the bar that held it goes or comes (the mini strip).
    if (const HWND focus = GetFocus(); (focus == window_ || focus == bar_) && focusHolder() != holder) {
        SetFocus(focusHolder());
    }
    if (accessibility_) {
        accessibility_->present(view);
    }
}

LRESULT StripWindow::barMessage(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
    if (isMouseMessage(message)) {
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        MapWindowPoints(bar, window_, &at, 1);
        mouse(message, wParam, at);
        return 0;
    }
    switch (message) {
        // The wheel over the bar turns the strip's; its point is on the screen already.
        case WM_MOUSEWHEEL: return SendMessageW(window_, message, wParam, lParam);
        // The bar keeps its state even where the control does not (common controls before
        // version 6, and Wine's, take the state and forget it): it answers for it, and a bar that
        // is not in its normal state is drawn in grey instead, without the theme, which would
        // draw its own colour.
        case PBM_SETSTATE: {
            const LRESULT previous = barState_;
            DefSubclassProc(bar, message, wParam, lParam);
            barState_ = static_cast<int>(wParam);
            const bool kept = DefSubclassProc(bar, PBM_GETSTATE, 0, 0) == static_cast<LRESULT>(wParam);
            const bool grey = wParam != PBST_NORMAL && !kept;
            if (grey != barGrey_) {
                barGrey_ = grey;
                setTheme(bar, grey ? L" " : nullptr);
                colourBar();
            }
            return previous;
        }
        case PBM_GETSTATE: return barState_;
        // The bar holds the focus in the full strip: its keys are the strip's.
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_CHAR:
            if (key(bar, message, wParam, lParam)) {
                return 0;
            }
            return DefSubclassProc(bar, message, wParam, lParam);
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            const LRESULT result = DefSubclassProc(bar, message, wParam, lParam);
            focusChanged(message == WM_SETFOCUS ? bar : reinterpret_cast<HWND>(wParam));
            return result;
        }
        case WM_GETOBJECT:
            if (const LRESULT object = accessibility_ ? accessibility_->answer(bar, wParam, lParam) : 0) {
                return object;
            }
            return DefSubclassProc(bar, message, wParam, lParam);
        case WM_NCPAINT:
            if (drawEdgeOffTheKey(bar)) {
                return 0;
            }
            return DefSubclassProc(bar, message, wParam, lParam);
        default: return DefSubclassProc(bar, message, wParam, lParam);
    }
}

// The bar's colours where the system draws it in the user's scheme (without a visual style, or
// with a high-contrast one; a visual style draws its own): the system's own, which it follows by
// itself, unless one of them is the key; grey while muted.
void StripWindow::colourBar() {
    SendMessageW(bar_, PBM_SETBARCOLOR, 0,
                 barGrey_ ? MutedBarColour : schemeColour(COLOR_HIGHLIGHT, CLR_DEFAULT));
    SendMessageW(bar_, PBM_SETBKCOLOR, 0, schemeColour(COLOR_BTNFACE, CLR_DEFAULT));
}

std::vector<Monitor> StripWindow::monitors() {
    std::vector<Monitor> result;
    EnumDisplayMonitors(nullptr, nullptr, addMonitor, reinterpret_cast<LPARAM>(&result));
    scale_.forgetAreas();
    for (Monitor& m : result) {
        m.screen = scale_.areaToLogical(m.screen);
        m.workArea = scale_.areaToLogical(m.workArea);
    }
    return result;
}

// The core's order is topmost first, as the tooltips want it.
void StripWindow::updateTools() {
    if (!tooltips_) {
        return;
    }
    std::vector<ControlTooltips::Tool> tools;
    for (const ControlView& c : view_.controls) {
        if (c.visible && !c.tooltip.empty()) {
            tools.push_back({toClient(c.bounds), c.kind == ControlKind::Bar ? bar_ : nullptr, c.tooltip});
        }
    }
    tooltips_->set(tools);
}

// ---- Drawing -------------------------------------------------------------------------------

void StripWindow::redraw() {
    composed_ = false;
    InvalidateRect(window_, nullptr, FALSE);
}

void StripWindow::paint(HDC dc) {
    RECT client{};
    GetClientRect(window_, &client);
    if (compose(client.right, client.bottom)) {
        BitBlt(dc, 0, 0, client.right, client.bottom, canvas_, 0, 0, SRCCOPY);
    }
}

// The key, the pictures in their order, the label: into the canvas, when it is not up to date.
bool StripWindow::compose(int width, int height) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    if (!canvas_ || width != canvasWidth_ || height != canvasHeight_) {
        if (canvas_) {
            SelectObject(canvas_, canvasOld_);
            DeleteObject(canvasBitmap_);
            DeleteDC(canvas_);
            canvas_ = nullptr;
        }
        canvasBitmap_ = makeBitmap(width, height, canvasPixels_);
        if (!canvasBitmap_) {
            return false;
        }
        canvas_ = CreateCompatibleDC(nullptr);
        canvasOld_ = SelectObject(canvas_, canvasBitmap_);
        canvasWidth_ = width;
        canvasHeight_ = height;
        composed_ = false;
    }
    if (composed_) {
        return true;
    }
    GdiFlush();
    std::fill(canvasPixels_, canvasPixels_ + static_cast<std::size_t>(width) * height, KeyPixel);
    // Bottom first: a picture higher in the stack covers the ones under it.
    for (auto c = view_.controls.rbegin(); c != view_.controls.rend(); ++c) {
        if (c->visible && !c->picture.empty()) {
            const PictureImage& image = picture(c->picture);
            if (!image.empty()) {
                const RECT r = toClient(c->bounds);
                drawCovered(canvasPixels_, width, height, image, r.left, r.top);
            }
        }
    }
    for (const ControlView& c : view_.controls) {
        if (c.visible && c.kind == ControlKind::Label && !c.text.empty()) {
            drawLabel(c);
        }
    }
    if (focusMarked_) {
        drawFocusMark(width, height);
    }
    composed_ = true;
    return true;
}

// The label's font at the scale: Times New Roman, or a face of the same family and measures where
// the system has none (Wine finds Liberation Serif by the family); made when first asked for.
HFONT StripWindow::labelFont() {
    if (!labelFont_) {
        labelFont_ = CreateFontW(-scaled(11), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, RUSSIAN_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                                 VARIABLE_PITCH | FF_ROMAN, L"Times New Roman");
    }
    return labelFont_;
}

// The label's text in black at the label's top-left corner, whole even where it runs past the
// label's box. It is drawn black on white apart and copied as the pixels that came out darker than
// half: whatever smoothing the system's text drawing does, no pixel is a mix with the key.
void StripWindow::drawLabel(const ControlView& label) {
    const HFONT font = labelFont();
    const std::wstring text = toWide(label.text);
    const HGDIOBJ oldFont = SelectObject(canvas_, font);
    SIZE extent{};
    GetTextExtentPoint32W(canvas_, text.c_str(), static_cast<int>(text.size()), &extent);
    TEXTMETRICW metrics{};
    GetTextMetricsW(canvas_, &metrics);
    SelectObject(canvas_, oldFont);
    // Room for overhangs of italic or bold faces the system may put in the font's place.
    const int width = extent.cx + metrics.tmOverhang + metrics.tmAveCharWidth;
    const int height = std::max<int>(extent.cy, metrics.tmHeight);
    if (width <= 0 || height <= 0) {
        return;
    }

    std::uint32_t* pixels = nullptr;
    const HBITMAP scratch = makeBitmap(width, height, pixels);
    if (!scratch) {
        return;
    }
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ oldBitmap = SelectObject(dc, scratch);
    const HGDIOBJ oldScratchFont = SelectObject(dc, font);
    std::fill(pixels, pixels + static_cast<std::size_t>(width) * height, 0xFFFFFFu);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutW(dc, 0, 0, text.c_str(), static_cast<int>(text.size()));
    GdiFlush();

    const RECT at = toClient(label.bounds);
    for (int y = 0; y < height && at.top + y < canvasHeight_; ++y) {
        for (int x = 0; x < width && at.left + x < canvasWidth_; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
            const unsigned lightness = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
            if (lightness < 3 * 128 && at.top + y >= 0 && at.left + x >= 0) {
                canvasPixels_[static_cast<std::size_t>(at.top + y) * canvasWidth_ + at.left + x] = 0;
            }
        }
    }
    SelectObject(dc, oldScratchFont);
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    DeleteObject(scratch);
}

// The scale changed (another monitor, or the user's setting): the strip keeps its logical size at
// the new scale, where the system suggests, with everything on it at the new size. The core hears
// where it is now in its units, which changed with the scale, from the loop.
void StripWindow::rescale(int dpi, const RECT& suggested) {
    scale_ = DpiScale(dpi);
    pictures_.clear();
    if (finished_) {
        loadWindowIcons();
    }
    if (labelFont_) {
        DeleteObject(labelFont_);
        labelFont_ = nullptr;
    }
    place_ = Rect::fromSize(suggested.left, suggested.top, scaled(bounds_.width()), scaled(bounds_.height()));
    placing_ = true;
    SetWindowPos(window_, nullptr, place_.left, place_.top, place_.width(), place_.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    placing_ = false;
    if (const ControlView* bar = view_.control(ControlId::LevelBar)) {
        const RECT r = toClient(bar->bounds);
        SetWindowPos(bar_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    updateTools();
    redraw();
    rescaled_ = true;
    postOnce(MovedMessage, movePending_);
}

// ---- What the user and the system do -------------------------------------------------------

void StripWindow::postOnce(UINT message, bool& pending) {
    if (!pending) {
        pending = PostMessageW(window_, message, 0, 0) != 0;
    }
}

// The window is somewhere the core did not put it: it is there now, whatever the core makes of it.
void StripWindow::reportMove(int left, int top) {
    const Point at = scale_.placeToLogical(Point{left, top}, bounds_.width(), bounds_.height());
    place_ = Rect::fromSize(left, top, place_.width(), place_.height());
    bounds_ = Rect::fromSize(at.x, at.y, bounds_.width(), bounds_.height());
    emit(WindowMoved{at});
}

// The system gave the window another size: the core lays the strip out on it.
void StripWindow::reportSize(int width, int height) {
    place_ = Rect::fromSize(place_.left, place_.top, width, height);
    bounds_ = Rect::fromSize(bounds_.left, bounds_.top, scale_.toLogical(width), scale_.toLogical(height));
    emit(WindowResized{bounds_.width(), bounds_.height()});
}

void StripWindow::mouse(UINT message, WPARAM wParam, POINT client) {
    const Point at = toLayout(client);
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK: {
            // The pressed strip keeps the pointer until every button is up, wherever it goes.
            SetCapture(window_);
            const bool second =
                message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
            emit(MousePress{at, buttonOf(message), second});
            break;
        }
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            // Before the core hears of it: a menu it opens now takes the pointer.
            if ((wParam & AnyButton) == 0 && GetCapture() == window_) {
                ReleaseCapture();
            }
            emit(MouseRelease{at, buttonOf(message)});
            break;
        case WM_MOUSEMOVE: emit(MouseMove{at, (wParam & AnyButton) != 0}); break;
        default: break;
    }
}

LRESULT StripWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (isMouseMessage(message)) {
        mouse(message, wParam, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    }
    switch (message) {
        // The keyboard, the focus and screen readers.
        case WM_MOUSEACTIVATE: return mouseActivate();
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_CHAR:
            if (key(window_, message, wParam, lParam)) {
                return 0;
            }
            break;
        case WM_SETFOCUS:
            if (focusHolder() != window_) {
                SetFocus(focusHolder());
            } else {
                focusChanged(window_);
            }
            return 0;
        case WM_KILLFOCUS: focusChanged(reinterpret_cast<HWND>(wParam)); return 0;
        case WM_UPDATEUISTATE: {
            const LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
            focusChanged(GetFocus());
            return result;
        }
        case WM_GETOBJECT:
            if (const LRESULT object = accessibility_ ? accessibility_->answer(window_, wParam, lParam) : 0) {
                return object;
            }
            break;
        case ActivatedMessage: emit(ControlActivated{static_cast<ControlId>(wParam)}); return 0;

        case WM_PAINT: {
            PAINTSTRUCT ps;
            const HDC dc = BeginPaint(window_, &ps);
            paint(dc);
            EndPaint(window_, &ps);
            if (!finished_) {
                postOnce(FinishMessage, finishPending_);
            }
            return 0;
        }
        case WM_PRINTCLIENT: paint(reinterpret_cast<HDC>(wParam)); return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(labelFont());
        case FinishMessage:
            finishPending_ = false;
            if (!finished_) {
                finish();
            }
            return 0;
        // The wheel, its point on the screen. Windows 10 and later (by default) and Wine hand it to
        // the window under the pointer; earlier ones to the window with the focus, which the strip
        // is once its handle was pressed. Taking it without the focus there would need a hook on
        // every mouse event of the session, which is not worth it.
        case WM_MOUSEWHEEL: {
            POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(window_, &at);
            emit(MouseWheel{toLayout(at), GET_WHEEL_DELTA_WPARAM(wParam)});
            return 0;
        }
        case WM_DPICHANGED: rescale(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam)); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SETCURSOR:
            if (LOWORD(lParam) == HTCLIENT) {
                POINT p{};
                GetCursorPos(&p);
                ScreenToClient(window_, &p);
                const ControlView* under = controlAt(view_.controls, toLayout(p));
                const bool hand = under && under->pointer == PointerShape::Hand;
                SetCursor(LoadCursorW(nullptr, hand ? IDC_HAND : IDC_ARROW));
                return TRUE;
            }
            break;

        // Moves and sizes: the window system's own (a window manager, a screen that changed, a
        // maximised start) are told to the core; ours come back from SetWindowPos at once and
        // are no news.
        case WM_WINDOWPOSCHANGED: {
            const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (!placing_ && !(pos->flags & SWP_NOMOVE) && (pos->x != place_.left || pos->y != place_.top)) {
                postOnce(MovedMessage, movePending_);
            }
            if (!placing_ && !(pos->flags & SWP_NOSIZE) &&
                (pos->cx != place_.width() || pos->cy != place_.height())) {
                postOnce(SizedMessage, sizePending_);
            }
            break;
        }
        // Minimised by someone else (a program, "show desktop"), or restored: told from the loop.
        case WM_SIZE:
            if (wParam == SIZE_MINIMIZED || (wParam == SIZE_RESTORED && minimisedTold_)) {
                postOnce(IconicMessage, minimisedPending_);
            }
            break;
        case MinimisedMessage: emit(WindowMinimised{wParam != 0}); return 0;
        case IconicMessage:
            minimisedPending_ = false;
            if ((IsIconic(window_) != 0) != minimisedTold_) {
                minimisedTold_ = !minimisedTold_;
                emit(WindowMinimised{minimisedTold_});
            }
            return 0;
        case SizedMessage: {
            sizePending_ = false;
            RECT r{};
            if (!IsIconic(window_) && GetWindowRect(window_, &r) &&
                (r.right - r.left != place_.width() || r.bottom - r.top != place_.height())) {
                reportSize(r.right - r.left, r.bottom - r.top);
            }
            return 0;
        }
        case MovedMessage: {
            movePending_ = false;
            const bool rescaled = std::exchange(rescaled_, false);
            if (rescaled) {
                monitors();  // their edges, at the new scale
            }
            RECT r{};
            if (!IsIconic(window_) && !IsZoomed(window_) && GetWindowRect(window_, &r) &&
                (rescaled || r.left != place_.left || r.top != place_.top)) {
                reportMove(r.left, r.top);
            }
            return 0;
        }
        case WM_MOVING: {
            // Inside the system's move loop: the core's answer (a snap) is written into the
            // rectangle the loop will use.
            auto* r = reinterpret_cast<RECT*>(lParam);
            moving_ = r;
            reportMove(r->left, r->top);
            moving_ = nullptr;
            return TRUE;
        }
        // The user's scheme changed: the bar takes its new colours. A top-level window passes the
        // news on to its common controls.
        case WM_SYSCOLORCHANGE:
        case WM_THEMECHANGED:
            colourBar();
            if (message == WM_SYSCOLORCHANGE) {
                SendMessageW(bar_, message, wParam, lParam);
            }
            RedrawWindow(bar_, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE);
            break;
        case WM_DISPLAYCHANGE: postOnce(ScreensMessage, screensPending_); break;
        case WM_SETTINGCHANGE:
            if (wParam == SPI_SETWORKAREA) {
                postOnce(ScreensMessage, screensPending_);
            }
            break;
        case ScreensMessage:
            screensPending_ = false;
            emit(ScreensChanged{});
            return 0;

        case MenuChosenMessage:
            emit(MenuChoice{static_cast<MenuItemId>(wParam), menu_ ? menu_->takeChosenKey() : std::string()});
            return 0;
        // The menu's glyphs, at the strip's scale.
        case WM_MEASUREITEM:
            if (wParam == 0 && menu_ &&
                menu_->measure(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam), scale_.dpi())) {
                return TRUE;
            }
            break;
        case WM_DRAWITEM:
            if (wParam == 0 && menu_ &&
                menu_->draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), scale_.dpi())) {
                return TRUE;
            }
            break;

        // A close from the system takes the road of every close: the core saves and ends the loop.
        case WM_CLOSE: emit(CloseRequest{}); return 0;
        // The session ends: the place is saved before we answer, for the process may be ended as
        // soon as we have.
        case WM_QUERYENDSESSION: return TRUE;
        case WM_ENDSESSION:
            if (wParam) {
                emit(EndRequest{});
            }
            return 0;
        default: break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}
