#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "adapters/win32/event_sink.h"
#include "ports/notification_icon.h"

// The program's icon in the taskbar's notification area, through Shell_NotifyIconW, with a hidden
// window of its own for the shell's messages. What the pointer does on the icon comes back as icon
// events; when the shell starts again (the registered "TaskbarCreated" message), the icon is put
// back and the core is told the area changed. The icon is given at the size of the scale of the
// monitor the window is on, the primary one, and given again at the new size when that changes.
class Win32NotificationIcon : public NotificationIcon {
public:
    // The shell's message for the pointer on the icon, as the program always had it.
    static constexpr UINT CallbackMessage = WM_USER + 100;
    static constexpr UINT IconId = 1;

    explicit Win32NotificationIcon(HINSTANCE instance);
    ~Win32NotificationIcon() override;
    Win32NotificationIcon(const Win32NotificationIcon&) = delete;
    Win32NotificationIcon& operator=(const Win32NotificationIcon&) = delete;

    HWND handle() const { return window_; }
    // The icon the shell is given.
    HICON icon() const { return icon_; }
    void setSink(EventSink sink) { sink_ = std::move(sink); }

    void show(const std::string& tooltip) override;
    void hide() override;
    bool inArea() override { return inArea_; }

    void attach(HWND window) { window_ = window; }
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
    // The record, filled afresh for each call with the sizes of the platform we run on.
    NOTIFYICONDATAW record() const;
    bool add();
    // The icon at the size of a scale (dots per inch), given to the shell anew if it has the icon.
    void rescale(int dpi);

    HINSTANCE instance_;
    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    int iconSize_ = 0;
    UINT taskbarCreated_ = 0;
    EventSink sink_;
    std::wstring tooltip_;
    bool shown_ = false;   // asked for, and not hidden since
    bool inArea_ = false;  // the shell took it
};
