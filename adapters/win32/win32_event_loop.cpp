#include "adapters/win32/win32_event_loop.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// A posted call: its lParam owns a heap-allocated std::function, freed by whoever takes the message
// out of the queue (the window, or the destructor's sweep).
constexpr UINT RunPosted = WM_APP + 0x51;

constexpr wchar_t ClassName[] = L"VolumeStripEventLoop";

using Call = std::function<void()>;

HWND windowOf(void* window) {
    return static_cast<HWND>(window);
}

// The module this code is linked into (the .exe, or a test's), which owns the window class.
HINSTANCE ownModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ownModule), &module);
    return module;
}

}  // namespace

struct Win32EventLoop::Dispatch {
    static void runPosted(LPARAM owned) noexcept {
        const std::unique_ptr<Call> call(reinterpret_cast<Call*>(owned));
        if (call && *call) {
            (*call)();
        }
    }

    static void runTimer(Win32EventLoop& loop, UINT_PTR id) noexcept {
        KillTimer(windowOf(loop.window_), id);
        const auto it = loop.timers_.find(id);
        if (it == loop.timers_.end()) {
            return;
        }
        // Taken out first: the call may ask for the next one.
        const Call call = std::move(it->second);
        loop.timers_.erase(it);
        if (call) {
            call();
        }
    }

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return DefWindowProcW(window, message, wParam, lParam);
        }
        auto* loop = reinterpret_cast<Win32EventLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == RunPosted) {
            runPosted(lParam);
            return 0;
        }
        if (message == WM_TIMER && loop) {
            runTimer(*loop, wParam);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

Win32EventLoop::Win32EventLoop() : thread_(GetCurrentThreadId()) {
    const HINSTANCE module = ownModule();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Dispatch::windowProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = ClassName;
    // Every loop of the process shares the class; a second registration failing is expected.
    RegisterClassExW(&windowClass);
    window_ = CreateWindowExW(0, ClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, this);
    std::lock_guard lock(posting_);
    accepting_ = window_ != nullptr;
}

Win32EventLoop::~Win32EventLoop() {
    if (!window_) {
        return;
    }
    const HWND window = windowOf(window_);
    {
        // From here on post() posts nothing; whatever it posted before is in the queue now.
        std::lock_guard lock(posting_);
        accepting_ = false;
    }
    MSG message;
    while (PeekMessageW(&message, window, RunPosted, RunPosted, PM_REMOVE)) {
        delete reinterpret_cast<Call*>(message.lParam);
    }
    for (const auto& timer : timers_) {
        KillTimer(window, timer.first);
    }
    timers_.clear();
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
}

void Win32EventLoop::post(std::function<void()> run) {
    auto call = std::make_unique<Call>(std::move(run));
    std::lock_guard lock(posting_);
    if (!accepting_) {
        return;
    }
    // A full queue (ten thousand messages) or a window gone with its thread refuses the message; the
    // call is then freed here and never runs.
    if (PostMessageW(windowOf(window_), RunPosted, 0, reinterpret_cast<LPARAM>(call.get()))) {
        call.release();
    }
}

void Win32EventLoop::after(std::chrono::milliseconds delay, std::function<void()> run) {
    if (GetCurrentThreadId() != thread_) {
        post([this, delay, run = std::move(run)]() mutable { after(delay, std::move(run)); });
        return;
    }
    if (!window_) {
        return;
    }
    if (delay <= std::chrono::milliseconds(0)) {
        post(std::move(run));
        return;
    }
    const auto ms =
        static_cast<UINT>(std::min<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MAXIMUM));
    while (timers_.count(nextTimer_) != 0 || nextTimer_ == 0) {
        ++nextTimer_;
    }
    const std::uintptr_t id = nextTimer_++;
    if (SetTimer(windowOf(window_), id, ms, nullptr) == 0) {
        return;  // out of timers: the system has none to give, and the call is dropped
    }
    timers_.emplace(id, std::move(run));
}

int Win32EventLoop::run() {
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            return static_cast<int>(message.wParam);
        }
        if (got < 0) {
            return -1;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
