#include "adapters/win32/win32_notification_icon.h"

#include <optional>
#include <utility>

#include "adapters/win32/pictures.h"
#include "adapters/win32/wide_text.h"
#include "adapters/win32/window_dpi.h"
#include "adapters/win32/window_class.h"

namespace {

std::optional<IconInput> inputOf(UINT mouseMessage) {
    switch (mouseMessage) {
        case WM_MOUSEMOVE: return IconInput{IconGesture::Move, MouseButton::Left};
        case WM_LBUTTONDOWN: return IconInput{IconGesture::Press, MouseButton::Left};
        case WM_LBUTTONUP: return IconInput{IconGesture::Release, MouseButton::Left};
        case WM_LBUTTONDBLCLK: return IconInput{IconGesture::DoubleClick, MouseButton::Left};
        case WM_RBUTTONDOWN: return IconInput{IconGesture::Press, MouseButton::Right};
        case WM_RBUTTONUP: return IconInput{IconGesture::Release, MouseButton::Right};
        case WM_RBUTTONDBLCLK: return IconInput{IconGesture::DoubleClick, MouseButton::Right};
        case WM_MBUTTONDOWN: return IconInput{IconGesture::Press, MouseButton::Middle};
        case WM_MBUTTONUP: return IconInput{IconGesture::Release, MouseButton::Middle};
        case WM_MBUTTONDBLCLK: return IconInput{IconGesture::DoubleClick, MouseButton::Middle};
        case WM_MOUSEWHEEL: return IconInput{IconGesture::Wheel, MouseButton::Left};
        default: return std::nullopt;
    }
}

}  // namespace

Win32NotificationIcon::Win32NotificationIcon(HINSTANCE instance) : instance_(instance) {
    // Hidden but top-level: a message-only window would never hear the shell's broadcast, nor be
    // told that its monitor's scale changed.
    createOwnedWindow(this, instance, L"VolumeStripIcon", 0, WS_EX_TOOLWINDOW, WS_POPUP, L"");
    rescale(window_ ? windowDpi(window_) : 96);
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    if (window_ && taskbarCreated_) {
        letMessageIn(window_, taskbarCreated_);
    }
}

Win32NotificationIcon::~Win32NotificationIcon() {
    if (shown_) {
        NOTIFYICONDATAW data = record();
        Shell_NotifyIconW(NIM_DELETE, &data);
    }
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (icon_) {
        DestroyIcon(icon_);
    }
}

NOTIFYICONDATAW Win32NotificationIcon::record() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = IconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = CallbackMessage;
    data.hIcon = icon_;
    // Cut to the field, with its terminator.
    const std::size_t length = std::min(tooltip_.size(), std::size(data.szTip) - 1);
    tooltip_.copy(data.szTip, length);
    data.szTip[length] = L'\0';
    return data;
}

// An icon the shell has already (asked for twice, or a shell that kept it over a restart) is
// brought up to date instead.
bool Win32NotificationIcon::add() {
    NOTIFYICONDATAW data = record();
    return Shell_NotifyIconW(NIM_ADD, &data) || Shell_NotifyIconW(NIM_MODIFY, &data);
}

void Win32NotificationIcon::rescale(int dpi) {
    const int size = metricForDpi(SM_CXSMICON, dpi);
    if (size == iconSize_ && icon_) {
        return;
    }
    const HICON icon = loadPicture(instance_, "MAINICON", size);
    if (!icon) {
        return;
    }
    const HICON old = std::exchange(icon_, icon);
    iconSize_ = size;
    if (shown_ && inArea_) {
        NOTIFYICONDATAW data = record();
        data.uFlags = NIF_ICON;
        Shell_NotifyIconW(NIM_MODIFY, &data);
    }
    if (old) {
        DestroyIcon(old);
    }
}

void Win32NotificationIcon::show(const std::string& tooltip) {
    tooltip_ = toWide(tooltip);
    shown_ = true;
    inArea_ = window_ && add();
}

void Win32NotificationIcon::hide() {
    NOTIFYICONDATAW data = record();
    Shell_NotifyIconW(NIM_DELETE, &data);
    shown_ = false;
    inArea_ = false;
}

LRESULT Win32NotificationIcon::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CallbackMessage) {
        const auto input = inputOf(LOWORD(lParam));
        if (input && sink_) {
            sink_(*input);
        }
        return 0;
    }
    // The scale of the window's monitor changed; or the screens did, and it may have.
    if (message == WM_DPICHANGED) {
        rescale(HIWORD(wParam));
        return 0;
    }
    if (message == WM_DISPLAYCHANGE) {
        rescale(windowDpi(window_));
    }
    if (message == taskbarCreated_ && taskbarCreated_ != 0) {
        // A new shell has none of the old one's icons.
        if (shown_) {
            inArea_ = add();
        }
        if (sink_) {
            sink_(IconAreaChanged{});
        }
        return 0;
    }
    // Asked to close (as a task manager asks every window of a program), the strip closes the
    // program; this window stays until then.
    if (message == WM_CLOSE) {
        return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}
