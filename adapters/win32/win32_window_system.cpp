#include "adapters/win32/win32_window_system.h"

#include "adapters/win32/wide_text.h"

namespace {

// The message boxes being made on this thread are noted by a hook, so that quit() can close them.
thread_local std::vector<HWND>* collectingBoxes = nullptr;

LRESULT CALLBACK noteBoxes(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && collectingBoxes) {
        const auto window = reinterpret_cast<HWND>(wParam);
        wchar_t name[16] = {};
        if (GetClassNameW(window, name, 16) && std::wstring_view(name) == L"#32770") {
            collectingBoxes->push_back(window);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool isMinimiseCommand(int command) {
    return command == SW_SHOWMINIMIZED || command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE ||
           command == SW_FORCEMINIMIZE;
}

}  // namespace

Win32WindowSystem::Win32WindowSystem(HINSTANCE instance, int showCommand, std::string applicationTitle,
                                     int dpi)
    : instance_(instance),
      showCommand_(showCommand),
      applicationTitle_(std::move(applicationTitle)),
      strip_(instance, dpi),
      menu_(instance) {
    strip_.setMenu(&menu_);
}

Win32WindowSystem::~Win32WindowSystem() = default;

void Win32WindowSystem::setSink(EventSink sink) {
    sink_ = sink;
    strip_.setSink(std::move(sink));
}

void Win32WindowSystem::present(const StripView& view) {
    strip_.present(view);
    menu_.setItems(view.menu);
}

void Win32WindowSystem::setBounds(const Rect& bounds) {
    strip_.setBounds(bounds);
}

// ---- Showing, hiding, the start's show command -------------------------------------------------

void Win32WindowSystem::showFirst() {
    if (isMinimiseCommand(showCommand_)) {
        button_ = std::make_unique<TaskbarButton>(
            instance_, applicationTitle_, [this] { restore(); },
            [this] {
                if (sink_) {
                    sink_(CloseRequest{});
                }
            });
        button_->showMinimised();
        minimised_ = true;
        tellMinimised(true);
        return;
    }
    switch (showCommand_) {
        case SW_SHOWMAXIMIZED:
        case SW_SHOWNOACTIVATE:
        case SW_SHOWNA: ShowWindow(strip_.handle(), showCommand_); break;
        default: ShowWindow(strip_.handle(), SW_SHOWNORMAL); break;
    }
}

// The taskbar button of a minimised start goes, and the strip comes in its place.
void Win32WindowSystem::restore() {
    if (!minimised_) {
        return;
    }
    minimised_ = false;
    button_->hide();
    ShowWindow(strip_.handle(), SW_SHOW);
    tellMinimised(false);
}

// From the loop: the core hears of it between events, never inside the call that showed the strip.
void Win32WindowSystem::tellMinimised(bool minimised) {
    PostMessageW(strip_.handle(), StripWindow::MinimisedMessage, minimised ? 1 : 0, 0);
}

void Win32WindowSystem::setVisible(bool visible) {
    if (visible) {
        if (!shownBefore_) {
            shownBefore_ = true;
            showFirst();
        } else if (minimised_) {
            restore();
        } else {
            ShowWindow(strip_.handle(), SW_SHOW);
        }
        return;
    }
    if (minimised_) {
        minimised_ = false;
        button_->hide();
    }
    ShowWindow(strip_.handle(), SW_HIDE);
}

void Win32WindowSystem::bringToFront() {
    restore();
    // A strip someone minimised has no button of its own to come back from.
    if (IsIconic(strip_.handle())) {
        ShowWindow(strip_.handle(), SW_SHOWNOACTIVATE);
    }
    SetWindowPos(strip_.handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The strip knows where the keys go, and where they came from.
void Win32WindowSystem::takeFocus() {
    strip_.takeFocus();
}

void Win32WindowSystem::giveFocusBack() {
    strip_.giveFocusBack();
}

bool Win32WindowSystem::isMinimised() {
    return minimised_ || IsIconic(strip_.handle());
}

// The strip is a tool window and has no button; the button of a minimised start is the program's
// only way back, and stays until it is restored.
void Win32WindowSystem::hideTaskbarButton() {
    if (button_ && !minimised_) {
        button_->hide();
    }
}

// ---- The loop, boxes and the menu ------------------------------------------------------------

void Win32WindowSystem::quit() {
    quitting_ = true;
    menu_.close();
    for (const HWND box : boxes_) {
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    PostQuitMessage(0);
}

void Win32WindowSystem::showMessage(const std::string& caption, const std::string& text, MessageKind kind) {
    if (quitting_) {
        reportError(text);
        return;
    }
    const std::size_t depth = boxes_.size();
    std::vector<HWND>* const outer = collectingBoxes;
    collectingBoxes = &boxes_;
    const HHOOK hook = SetWindowsHookExW(WH_CBT, noteBoxes, nullptr, GetCurrentThreadId());
    const UINT style = MB_OK | MB_SETFOREGROUND | (kind == MessageKind::Error ? MB_ICONSTOP : 0);
    const std::wstring wideText = toWide(text);
    const std::wstring wideCaption = toWide(caption);
    // The box is the strip's: above it, and the strip takes no input while it is open.
    MessageBoxW(strip_.handle(), wideText.c_str(), wideCaption.c_str(), style);
    if (hook) {
        UnhookWindowsHookEx(hook);
    }
    collectingBoxes = outer;
    boxes_.resize(depth);
    keepQuitting();
}

// A modal loop that ended because the program is ending must not have kept the quit message to
// itself: it is posted again for the loop outside (a second one does no harm).
void Win32WindowSystem::keepQuitting() {
    if (quitting_) {
        PostQuitMessage(0);
    }
}

void Win32WindowSystem::reportError(const std::string& text) {
    const std::string line = "volume-strip: " + text + "\n";
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error && error != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    OutputDebugStringW(toWide(line).c_str());
}

// In the core's logical units; the strip remembers each edge's device pixel.
std::vector<Monitor> Win32WindowSystem::monitors() {
    return strip_.monitors();
}

Point Win32WindowSystem::cursorPos() {
    POINT p{};
    GetCursorPos(&p);
    return strip_.scale().toLogical(Point{p.x, p.y});
}

void Win32WindowSystem::popupMenu(Point at) {
    if (quitting_) {
        return;
    }
    const std::optional<MenuChoice> chosen = menu_.track(strip_.handle(), strip_.scale().toDevice(at));
    keepQuitting();
    // Handled from the loop, once the menu has gone; the strip asks the menu for the key.
    if (chosen && !quitting_) {
        PostMessageW(strip_.handle(), StripWindow::MenuChosenMessage, static_cast<WPARAM>(chosen->item), 0);
    }
}
