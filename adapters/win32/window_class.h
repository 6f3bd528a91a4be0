#pragma once

#include <windows.h>

// Windows of ours are objects: a class registered once with a procedure that finds the object
// through the window's user data (given at creation) and calls its handle(message, wParam, lParam).
template <typename Owner>
LRESULT CALLBACK ownedWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<Owner*>(create->lpCreateParams)->attach(window);
    }
    if (auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return owner->handle(message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Registers the class the first time (later calls find it registered) and makes a window of it
// for owner.
template <typename Owner>
HWND createOwnedWindow(Owner* owner, HINSTANCE instance, const wchar_t* className, UINT classStyle,
                       DWORD exStyle, DWORD style, const wchar_t* title, HWND parent = nullptr,
                       HICON icon = nullptr, HICON smallIcon = nullptr) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (!GetClassInfoExW(instance, className, &existing)) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = classStyle;
        windowClass.lpfnWndProc = &ownedWindowProcedure<Owner>;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hIcon = icon;
        windowClass.hIconSm = smallIcon;
        windowClass.lpszClassName = className;
        RegisterClassExW(&windowClass);
    }
    return CreateWindowExW(exStyle, className, title, style, 0, 0, 0, 0, parent, nullptr, instance, owner);
}

// Windows keeps messages from processes of a lower integrity level (the shell's, or a second copy
// started without elevation while we run elevated) out of a window unless asked to let this one
// in; the function is not there before Windows 7.
inline void letMessageIn(HWND window, UINT message) {
    using FilterFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
    const auto filter = reinterpret_cast<FilterFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "ChangeWindowMessageFilterEx")));
    if (filter) {
        filter(window, message, 1 /* MSGFLT_ALLOW */, nullptr);
    }
}
