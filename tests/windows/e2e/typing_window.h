#pragma once

// A window of another program, as far as the strip is concerned, with a text field the user types
// in: where the keyboard was before the strip took it. It runs on a thread of its own.

#include <windows.h>

#include <string>

#include "ports/geometry.h"

namespace e2e {

class TypingWindow {
public:
    explicit TypingWindow(Rect where);
    ~TypingWindow();
    TypingWindow(const TypingWindow&) = delete;
    TypingWindow& operator=(const TypingWindow&) = delete;

    HWND window() const { return window_; }
    // Where a click puts the keyboard into the field, on the screen.
    Point field() const;
    std::wstring typed() const;
    // The window has the keyboard: it is the foreground window, and its field has the focus.
    bool hasKeyboard() const;

private:
    Rect where_;
    HWND window_ = nullptr;
    HWND field_ = nullptr;
    HANDLE ready_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    static DWORD WINAPI run(void* self);
};

}  // namespace e2e
