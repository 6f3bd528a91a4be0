/*
 * Opens a window with an EDIT field on a second thread, and lets the test's thread ask what was
 * typed and where the focus is. The constructor waits for the event that run() sets once the
 * windows are made, so their handles can be read after it. To end, the destructor posts WM_CLOSE;
 * the default handling destroys the window, WM_DESTROY posts the quit message, and the loop in
 * run() stops.
 */
#include "tests/windows/e2e/typing_window.h"

namespace e2e {

namespace {

constexpr wchar_t ClassName[] = L"VolumeStripTestTyping";

LRESULT CALLBACK typingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE: {
            const HWND field = GetWindow(window, GW_CHILD);
            if (field) {
                MoveWindow(field, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            }
            return 0;
        }
        case WM_SETFOCUS: {
            const HWND field = GetWindow(window, GW_CHILD);
            if (field) {
                // Activation gives the focus to the outer window; it is passed on so that keys
                // reach the field.
                SetFocus(field);
            }
            return 0;
        }
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

// where_ and ready_ are set before the thread starts, because run() uses both.
TypingWindow::TypingWindow(Rect where) : where_(where), ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = CreateThread(nullptr, 0, &TypingWindow::run, this, 0, &threadId_);
    WaitForSingleObject(ready_, 10000);
}

TypingWindow::~TypingWindow() {
    if (window_) {
        // Posted, since a window can be destroyed only by the thread that made it.
        PostMessageW(window_, WM_CLOSE, 0, 0);
    }
    if (thread_) {
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
    }
    CloseHandle(ready_);
}

DWORD WINAPI TypingWindow::run(void* data) {
    auto* self = static_cast<TypingWindow*>(data);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = typingProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = ClassName;
    // For a second TypingWindow this fails because the class exists already, and the window is
    // made from that class.
    RegisterClassW(&windowClass);
    // The client area at the place asked for: the field fills it.
    RECT outer{self->where_.left, self->where_.top, self->where_.right, self->where_.bottom};
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
    self->window_ = CreateWindowExW(0, ClassName, L"volume-strip-e2e-typing", WS_OVERLAPPEDWINDOW, outer.left,
                                    outer.top, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                                    nullptr, windowClass.hInstance, nullptr);
    self->field_ =
        CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, self->where_.width(),
                        self->where_.height(), self->window_, nullptr, windowClass.hInstance, nullptr);
    ShowWindow(self->window_, SW_SHOW);
    UpdateWindow(self->window_);
    SetEvent(self->ready_);
    MSG message;
    // GetMessageW gives 0 for the quit message and -1 for an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

Point TypingWindow::field() const {
    return Point{(where_.left + where_.right) / 2, (where_.top + where_.bottom) / 2};
}

std::wstring TypingWindow::typed() const {
    wchar_t text[256] = {};
    // The 256 counts the terminating null, so longer text is cut to 255 characters.
    SendMessageW(field_, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
    return text;
}

bool TypingWindow::hasKeyboard() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // GetFocus would report on the calling thread alone, so the window's thread is asked by its
    // id.
    return GetForegroundWindow() == window_ && GetGUIThreadInfo(threadId_, &info) && info.hwndFocus == field_;
}

}  // namespace e2e
