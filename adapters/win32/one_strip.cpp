#include "adapters/win32/one_strip.h"

#include <sddl.h>

#include "adapters/win32/window_class.h"

namespace {

// The user's security identifier as text; the user's name where it cannot be had.
std::wstring userName() {
    std::wstring name;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD bytes = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
        std::wstring buffer((bytes + sizeof(wchar_t) - 1) / sizeof(wchar_t), L'\0');
        auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
        LPWSTR text = nullptr;
        if (bytes > 0 && GetTokenInformation(token, TokenUser, user, bytes, &bytes) &&
            ConvertSidToStringSidW(user->User.Sid, &text)) {
            name = text;
            LocalFree(text);
        }
        CloseHandle(token);
    }
    if (name.empty()) {
        wchar_t account[257] = {};
        DWORD length = 257;
        if (GetUserNameW(account, &length)) {
            name = account;
        }
    }
    return name;
}

}  // namespace

std::wstring OneStrip::name() {
    return L"volume-strip-" + userName();
}

OneStrip::OneStrip(HINSTANCE instance) : instance_(instance), name_(name()) {
    // The session's own namespace: another session of the same user has a strip of its own.
    mutex_ = CreateMutexW(nullptr, FALSE, (L"Local\\" + name_).c_str());
    if (!mutex_) {
        // Nothing to tell another start by: this one is the strip, as it was before there was one.
        first_ = true;
    } else {
        const DWORD taken = WaitForSingleObject(mutex_, 0);
        first_ = taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED;
    }
    if (first_) {
        makeWindow();
    }
}

OneStrip::~OneStrip() {
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (mutex_) {
        if (first_) {
            ReleaseMutex(mutex_);
        }
        CloseHandle(mutex_);
    }
}

void OneStrip::makeWindow() {
    // Message-only: it is found by its class and name, and never shown.
    window_ = createOwnedWindow(this, instance_, ClassName, 0, 0, 0, name_.c_str(), HWND_MESSAGE);
    if (window_) {
        letMessageIn(window_, ShowMessage);
    }
}

OneStrip::HandOver OneStrip::handOver(std::chrono::milliseconds limit) {
    if (first_) {
        return HandOver::Taken;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (const HWND running = FindWindowExW(HWND_MESSAGE, nullptr, ClassName, name_.c_str())) {
            DWORD process = 0;
            GetWindowThreadProcessId(running, &process);
            // Started by the user just now, this process may bring a window to the front; the strip
            // may do so in its place.
            AllowSetForegroundWindow(process);
            if (PostMessageW(running, ShowMessage, 0, 0)) {
                return HandOver::Asked;
            }
        }
        // The wait for the next look: the strip may end meanwhile, and this one is the strip then.
        const DWORD taken = WaitForSingleObject(mutex_, 20);
        if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) {
            first_ = true;
            makeWindow();
            return HandOver::Taken;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return HandOver::NoAnswer;
        }
    }
}

void OneStrip::listen(EventSink sink) {
    sink_ = std::move(sink);
    if (asked_ && window_) {
        PostMessageW(window_, ShowMessage, 0, 0);
    }
}

LRESULT OneStrip::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == ShowMessage) {
        if (sink_) {
            asked_ = false;
            sink_(ShowRequest{});
        } else {
            asked_ = true;
        }
        return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}
