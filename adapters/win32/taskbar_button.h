#pragma once

#include <windows.h>

#include <functional>
#include <string>

// The program's own taskbar button, for a start asked to be minimised: a captioned window that is
// only ever shown minimised, under the application's title. Restoring it (from the taskbar, or the
// window manager) does not open it: it goes away and the strip is shown instead. Closing it closes
// the program the ordinary way.
class TaskbarButton {
public:
    TaskbarButton(HINSTANCE instance, const std::string& title, std::function<void()> restored,
                  std::function<void()> closed);
    ~TaskbarButton();
    TaskbarButton(const TaskbarButton&) = delete;
    TaskbarButton& operator=(const TaskbarButton&) = delete;

    HWND handle() const { return window_; }
    void showMinimised();
    void hide();

    void attach(HWND window) { window_ = window; }
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static constexpr UINT RestoreMessage = WM_APP + 1;

    HWND window_ = nullptr;
    HICON icons_[2]{};
    std::function<void()> restored_;
    std::function<void()> closed_;
};
