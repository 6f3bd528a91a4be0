#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adapters/win32/event_sink.h"
#include "adapters/win32/strip_menu.h"
#include "adapters/win32/strip_window.h"
#include "adapters/win32/taskbar_button.h"
#include "ports/window_system.h"

// The window system on Win32: the strip, its context menu, the program's message boxes, the
// monitors, and how the program was asked to show its window at start.
class Win32WindowSystem : public WindowSystem {
public:
    // showCommand: how the program was started (wWinMain's nCmdShow), honoured by the first show:
    // minimised, the strip stays hidden behind a minimised taskbar button under applicationTitle
    // until that is restored; maximised, the strip is shown maximised.
    // dpi: the strip's dots per inch; 0 for its monitor's.
    Win32WindowSystem(HINSTANCE instance, int showCommand, std::string applicationTitle, int dpi = 0);
    ~Win32WindowSystem() override;

    StripWindow& strip() { return strip_; }
    StripMenu& menu() { return menu_; }
    void setSink(EventSink sink);
    // Told when a strip that started minimised comes back: the minimised strip heard no news.

    void present(const StripView& view) override;
    void setBounds(const Rect& bounds) override;
    void setVisible(bool visible) override;
    void bringToFront() override;
    bool isMinimised() override;
    void takeFocus() override;
    void giveFocusBack() override;
    void hideTaskbarButton() override;
    void quit() override;
    void showMessage(const std::string& caption, const std::string& text, MessageKind kind) override;
    void reportError(const std::string& text) override;
    std::vector<Monitor> monitors() override;
    Point cursorPos() override;
    void popupMenu(Point at) override;

    // The message boxes open now, innermost last.
    const std::vector<HWND>& openBoxes() const { return boxes_; }

private:
    void showFirst();
    void restore();
    void tellMinimised(bool minimised);
    void keepQuitting();

    HINSTANCE instance_;
    int showCommand_;
    std::string applicationTitle_;
    StripWindow strip_;
    StripMenu menu_;
    EventSink sink_;
    std::unique_ptr<TaskbarButton> button_;  // made for a minimised start only
    bool shownBefore_ = false;
    bool minimised_ = false;  // started minimised and not restored yet
    bool quitting_ = false;
    std::vector<HWND> boxes_;
};
