#pragma once

// What the tests of the Win32 view share: the view fed the core's own layout, as the program feeds
// it, and the events it tells, under Wine on the test's X server.

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "adapters/win32/win32_window_system.h"
#include "core/strip/strip_layout.h"
#include "tests/windows/windows_test_support.h"

namespace view_test {

inline constexpr const char* AppTitle = "Регулятор звуку QX";

// What the core would present of a layout, with the bar's numbers and the menu's items given.
inline StripView viewOf(const StripLayout& layout, BarView bar = {}, std::vector<MenuItemView> menu = {}) {
    StripView view;
    view.title = "Регулятор звуку";
    view.controls = layout.controls();
    view.bar = bar;
    view.menu = std::move(menu);
    return view;
}

// Handles every message the thread has now, and those that handling them posts.
inline void settle() {
    windows_test::pumpUntil([] { return true; });
}

// The text of the tooltip the tooltip window shows at a point of a window; "(none)" where none.
inline std::wstring tooltipAt(HWND tooltips, HWND window, POINT at) {
    TTHITTESTINFOW hit{};
    hit.hwnd = window;
    hit.pt = at;
    hit.ti.cbSize = sizeof hit.ti;
    if (!SendMessageW(tooltips, TTM_HITTESTW, 0, reinterpret_cast<LPARAM>(&hit))) {
        return L"(none)";
    }
    wchar_t text[80] = {};
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = hit.ti.hwnd;
    tool.uId = hit.ti.uId;
    tool.lpszText = text;
    SendMessageW(tooltips, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&tool));
    return text;
}

inline std::wstring textOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

inline std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// A window of this process of that class, when there is one.
inline HWND ownWindowOfClass(const wchar_t* className) {
    struct Search {
        const wchar_t* name;
        HWND found;
    } search{className, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM data) {
            auto* s = reinterpret_cast<Search*>(data);
            if (classOf(w) == s->name) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(window.strip().handle(), nullptr) << "no window: is DISPLAY set?";
        window.setSink([this](const Event& e) {
            events.push_back(e);
            if (onEvent) {
                onEvent(e);
            }
        });
        window.setBounds(Rect::fromSize(0, 0, 309, 22));
        pushLayout();
    }

    // What the core shows, after a change to it here.
    void pushLayout() {
        shown.controls = layout.controls();
        window.present(shown);
    }
    void setBar(int minimum, int maximum, int position) {
        shown.bar.minimum = minimum;
        shown.bar.maximum = maximum;
        shown.bar.position = position;
        window.present(shown);
    }
    void setBarMuted(bool muted) {
        shown.bar.muted = muted;
        window.present(shown);
    }
    void setMenu(const std::vector<MenuItemView>& menu) {
        shown.menu = menu;
        window.present(shown);
    }

    template <typename T>
    std::vector<T> eventsOf() const {
        std::vector<T> found;
        for (const Event& e : events) {
            if (const T* t = std::get_if<T>(&e)) {
                found.push_back(*t);
            }
        }
        return found;
    }

    HWND strip() { return window.strip().handle(); }
    HWND bar() { return window.strip().bar(); }

    // Shown without activation: Wine leaves such a window to itself, with no window manager
    // answering its moves late. What the window manager does is for the end-to-end tests.
    Win32WindowSystem window{GetModuleHandleW(nullptr), SW_SHOWNOACTIVATE, AppTitle};
    StripLayout layout;
    StripView shown = viewOf(layout);
    std::vector<Event> events;
    std::function<void(const Event&)> onEvent;
};

// Whatever a test wants done while a modal box or menu is open, from a timer of the thread.
inline std::function<void()> whileOpen;

inline void CALLBACK runWhileOpen(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    if (whileOpen) {
        whileOpen();
    }
}

inline std::vector<HWND> childrenOf(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(
        parent,
        [](HWND w, LPARAM data) {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

}  // namespace view_test
