/*
 * Keeps a captioned window on the taskbar and turns attempts to open or close it into the two
 * callbacks given at construction. Restore requests are swallowed and reposted as RestoreMessage,
 * so restored_ runs from the queue, after the system's own request has returned.
 */
#include "adapters/win32/taskbar_button.h"

#include "adapters/win32/pictures.h"
#include "adapters/win32/wide_text.h"
#include "adapters/win32/window_class.h"

TaskbarButton::TaskbarButton(HINSTANCE instance, const std::string& title, std::function<void()> restored,
                             std::function<void()> closed)
    : restored_(std::move(restored)), closed_(std::move(closed)) {
    createOwnedWindow(this, instance, L"VolumeStripApplication", 0, WS_EX_APPWINDOW,
                      WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, toWide(title).c_str());
    icons_[0] = loadPicture(instance, "MAINICON", GetSystemMetrics(SM_CXSMICON));
    icons_[1] = loadPicture(instance, "MAINICON", GetSystemMetrics(SM_CXICON));
    if (window_) {
        SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons_[0]));
        SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons_[1]));
    }
}

TaskbarButton::~TaskbarButton() {
    // The user data is cleared first because DestroyWindow still sends the window messages. The
    // icons go last: WM_SETICON leaves their ownership here.
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    for (const HICON icon : icons_) {
        if (icon) {
            DestroyIcon(icon);
        }
    }
}

void TaskbarButton::showMinimised() {
    ShowWindow(window_, SW_SHOWMINNOACTIVE);
}

void TaskbarButton::hide() {
    ShowWindow(window_, SW_HIDE);
}

LRESULT TaskbarButton::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SYSCOMMAND:
            // The system uses the low four bits itself: 0xF122 masks to 0xF120, SC_RESTORE.
            if ((wParam & 0xFFF0) == SC_RESTORE || (wParam & 0xFFF0) == SC_MAXIMIZE) {
                PostMessageW(window_, RestoreMessage, 0, 0);
                return 0;
            }
            break;
        // A restore asked of the window directly (ShowWindow) asks this first.
        case WM_QUERYOPEN: PostMessageW(window_, RestoreMessage, 0, 0); return FALSE;
        case RestoreMessage:
            // A minimised window still counts as visible; after hide(), a RestoreMessage left in
            // the queue does nothing.
            if (IsWindowVisible(window_)) {
                restored_();
            }
            return 0;
        // Skipping DefWindowProcW keeps the window alive until the destructor.
        case WM_CLOSE: closed_(); return 0;
        default: break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}
