#include "adapters/win32/strip_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "adapters/win32/pictures.h"
#include "adapters/win32/wide_text.h"
#include "adapters/win32/window_class.h"

namespace {

// The colour key: pixels of exactly this blue are neither drawn nor take the pointer.
constexpr COLORREF KeyColour = RGB(0, 0, 255);

// Posted to the window itself, so that what the system tells inside our own calls reaches the
// core from the loop, between events, never in the middle of one.
constexpr UINT MovedMessage = WM_APP + 2;
constexpr UINT ScreensMessage = WM_APP + 3;

constexpr std::size_t index(ControlId id) {
    return static_cast<std::size_t>(id);
}

// The pictures, in the order they are drawn: a later one covers an earlier one.
constexpr std::array<ControlId, 4> Pictured{ControlId::VolumeUp, ControlId::VolumeDown, ControlId::MoveHandle,
                                            ControlId::ClosePicture};
constexpr std::array<const char*, 4> PictureNames{"volume-up", "volume-down", "move-handle", "close"};

// The window's dots per inch, where the system can tell a window's own; else the screen's.
int dpiOf(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow) {
        if (const UINT dpi = getDpiForWindow(window)) {
            return static_cast<int>(dpi);
        }
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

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
    if (isMouseMessage(message)) {
        auto* strip = reinterpret_cast<StripWindow*>(data);
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        MapWindowPoints(bar, strip->handle(), &at, 1);
        strip->mouse(message, wParam, at);
        return 0;
    }
    return DefSubclassProc(bar, message, wParam, lParam);
}

}  // namespace

StripWindow::StripWindow(HINSTANCE instance, int dpi) {
    createOwnedWindow(this, instance, L"VolumeStrip", CS_DBLCLKS,
                      WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED, WS_POPUP | WS_CLIPCHILDREN, L"");
    if (!window_) {
        return;
    }
    SetLayeredWindowAttributes(window_, KeyColour, 0, LWA_COLORKEY);
    scale_ = DpiScale(dpi > 0 ? dpi : dpiOf(window_));

    windowIcons_[0] = loadPicture(instance, "window-icon", GetSystemMetrics(SM_CXSMICON));
    windowIcons_[1] = loadPicture(instance, "window-icon", GetSystemMetrics(SM_CXICON));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(windowIcons_[0]));
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(windowIcons_[1]));
    for (std::size_t i = 0; i < pictures_.size(); ++i) {
        pictures_[i] = loadPicture(instance, PictureNames[i], scaled(24));
    }
    labelFont_ =
        CreateFontW(-scaled(11), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"Times New Roman");

    // Segmented, as the bar always was; shown once the core says so.
    bar_ =
        CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 0, 0, window_, nullptr, instance, nullptr);
    SendMessageW(bar_, PBM_SETRANGE32, barMinimum_, barMaximum_);
    // Before any tooltip tool subclasses it, so that the tooltips see the bar's mouse first.
    SetWindowSubclass(bar_, barProcedure, 1, reinterpret_cast<DWORD_PTR>(this));

    tooltips_ = std::make_unique<ControlTooltips>(instance, window_);
}

StripWindow::~StripWindow() {
    tooltips_.reset();
    if (bar_) {
        RemoveWindowSubclass(bar_, barProcedure, 1);
    }
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    for (const HICON icon : pictures_) {
        if (icon) {
            DestroyIcon(icon);
        }
    }
    for (const HICON icon : windowIcons_) {
        if (icon) {
            DestroyIcon(icon);
        }
    }
    if (labelFont_) {
        DeleteObject(labelFont_);
    }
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

void StripWindow::setTitle(const std::string& title) {
    SetWindowTextW(window_, toWide(title).c_str());
}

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

void StripWindow::setControl(const ControlView& view) {
    if (std::find(topmostFirst_.begin(), topmostFirst_.end(), view.id) == topmostFirst_.end()) {
        topmostFirst_.push_back(view.id);
    }
    ControlView& c = controls_[index(view.id)];
    const bool moved = c.bounds != view.bounds || c.visible != view.visible;
    const bool redraw = moved || c.text != view.text;
    const bool retip = moved || c.tooltip != view.tooltip;
    c = view;
    if (view.id == ControlId::LevelBar && moved) {
        const RECT r = toClient(view.bounds);
        SetWindowPos(bar_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | (view.visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    }
    if (redraw) {
        InvalidateRect(window_, nullptr, FALSE);
    }
    if (retip) {
        updateTools();
    }
}

void StripWindow::setBar(int minimum, int maximum, int position) {
    if (minimum != barMinimum_ || maximum != barMaximum_) {
        SendMessageW(bar_, PBM_SETRANGE32, static_cast<WPARAM>(minimum), maximum);
    }
    barMinimum_ = minimum;
    barMaximum_ = maximum;
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

// Muted, the bar takes the paused state the common controls draw for a bar that is held.
void StripWindow::setBarMuted(bool muted) {
    SendMessageW(bar_, PBM_SETSTATE, muted ? PBST_PAUSED : PBST_NORMAL, 0);
}

// The core's order is topmost first, as the tooltips want it.
void StripWindow::updateTools() {
    if (!tooltips_) {
        return;
    }
    std::vector<ControlTooltips::Tool> tools;
    for (const ControlId id : topmostFirst_) {
        const ControlView& c = controls_[index(id)];
        if (c.visible && !c.tooltip.empty()) {
            tools.push_back({toClient(c.bounds), id == ControlId::LevelBar ? bar_ : nullptr, c.tooltip});
        }
    }
    tooltips_->set(tools);
}

const ControlView* StripWindow::controlAt(Point at) const {
    for (const ControlId id : topmostFirst_) {
        const ControlView& c = controls_[index(id)];
        if (c.visible && c.bounds.contains(at)) {
            return &c;
        }
    }
    return nullptr;
}

// ---- Drawing -------------------------------------------------------------------------------

void StripWindow::paint(HDC dc) const {
    RECT client{};
    GetClientRect(window_, &client);
    const HDC memory = CreateCompatibleDC(dc);
    const HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
    const HGDIOBJ oldBitmap = SelectObject(memory, bitmap);

    const HBRUSH key = CreateSolidBrush(KeyColour);
    FillRect(memory, &client, key);
    DeleteObject(key);
    for (std::size_t i = 0; i < Pictured.size(); ++i) {
        const ControlView& c = controls_[index(Pictured[i])];
        if (c.visible && pictures_[i]) {
            const RECT r = toClient(c.bounds);
            DrawIconEx(memory, r.left, r.top, pictures_[i], r.right - r.left, r.bottom - r.top, 0, nullptr,
                       DI_NORMAL);
        }
    }
    const ControlView& label = controls_[index(ControlId::MiniLabel)];
    if (label.visible) {
        RECT r = toClient(label.bounds);
        const HGDIOBJ oldFont = SelectObject(memory, labelFont_);
        SetBkMode(memory, TRANSPARENT);
        SetTextColor(memory, RGB(0, 0, 0));
        const std::wstring text = toWide(label.text);
        DrawTextW(memory, text.c_str(), static_cast<int>(text.size()), &r,
                  DT_LEFT | DT_TOP | DT_NOPREFIX | DT_SINGLELINE);
        SelectObject(memory, oldFont);
    }

    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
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
        case WM_PAINT: {
            PAINTSTRUCT ps;
            const HDC dc = BeginPaint(window_, &ps);
            paint(dc);
            EndPaint(window_, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_SETCURSOR:
            if (LOWORD(lParam) == HTCLIENT) {
                POINT p{};
                GetCursorPos(&p);
                ScreenToClient(window_, &p);
                const ControlView* under = controlAt(toLayout(p));
                const bool hand = under && under->pointer == PointerShape::Hand;
                SetCursor(LoadCursorW(nullptr, hand ? IDC_HAND : IDC_ARROW));
                return TRUE;
            }
            break;

        // Moves: the window system's own (a window manager, a screen that changed) are told to
        // the core; ours come back from SetWindowPos at once and are no news.
        case WM_WINDOWPOSCHANGED: {
            const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (!placing_ && !(pos->flags & SWP_NOMOVE) &&
                (pos->x != place_.left || pos->y != place_.top)) {
                postOnce(MovedMessage, movePending_);
            }
            break;
        }
        case MovedMessage: {
            movePending_ = false;
            RECT r{};
            if (!IsIconic(window_) && !IsZoomed(window_) && GetWindowRect(window_, &r) &&
                (r.left != place_.left || r.top != place_.top)) {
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

        case MenuChosenMessage: emit(MenuChoice{static_cast<MenuItemId>(wParam)}); return 0;
        case WM_MEASUREITEM:
            if (wParam == 0 && menu_ && menu_->measure(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam))) {
                return TRUE;
            }
            break;
        case WM_DRAWITEM:
            if (wParam == 0 && menu_ && menu_->draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) {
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
