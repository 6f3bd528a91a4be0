#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/level_bar.h"
#include "app/strip_layout.h"
#include "platform/events.h"
#include "platform/mixer_service.h"
#include "platform/profile_file.h"
#include "platform/tray_service.h"
#include "platform/window_system.h"
#include "tray/context_menu.h"
#include "volume/mixer_connection.h"

inline constexpr std::string_view ApplicationTitle = "Регулятор звуку QX";
inline constexpr std::string_view WindowTitle = "Регулятор звуку";
inline constexpr std::string_view HoveredTitle = "Регулятор звуку 1.1";
inline constexpr std::string_view NoMixerMessage = "Hемає міксера!!!";
constexpr int SnapBuffer = 10;

// The services the window works with.
struct Platform {
    WindowSystem& window;
    MixerService& mixer;
    ProfileService& profiles;
    TrayService& tray;
};

// Drag state shared by both drag surfaces.
struct DragState {
    bool DragActive = false;
    int DragOriginX = 0;
    int DragOriginY = 0;
    MouseButton button = MouseButton::Left;  // the button that started the drag
};

// The error box's text: the message, and a full stop after it unless it already ends in "." or
// in a character that sorts before it ("!", ",", a space, ...).
std::string errorBoxText(std::string_view message);

// The strip: the one window, every handler of the program, and the model of what is on screen.
// All input arrives through dispatch(); an error a handler raises ends that handler and is shown.
class TForm1 {
public:
    explicit TForm1(Platform platform);

    // The program's lifecycle, in the order the entry calls it.
    void create();   // FormCreate, with its errors shown like any handler's
    void show();     // makes the strip visible at start
    void destroy();  // FormDestroy, after the event loop has ended
    void dispatch(const Event& event);

    // What is on screen.
    const StripLayout& layout() const { return layout_; }
    const LevelBar& bar() const { return bar_; }
    const ContextMenu& menu() const { return menu_; }
    const Rect& bounds() const { return bounds_; }
    const std::string& title() const { return title_; }
    bool visible() const { return visible_; }
    bool closing() const { return closing_; }
    bool ScreenSnap() const { return screenSnap_; }
    bool iconShown() const { return iconShown_; }
    const MixerState& mixerState() const { return mixer_.state(); }
    const DragState& dragState() const { return drag_; }

    // Handlers, named after the control and the event.
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    void OpenFileClick();
    void Image1Click();
    void Image2Click();
    void Image4Click();
    void Image3MouseDown(MouseButton button, int X, int Y);
    void Image3MouseMove(int X, int Y);
    void Image3MouseUp();
    void FormMouseDown(MouseButton button, int X, int Y);
    void FormMouseMove(int X, int Y);
    void FormMouseUp();
    void VolBarMouseDown(MouseButton button, int X, int Y);
    void MixCtrlChange();
    void TrayIconMessage(std::uintptr_t wParam, std::uintptr_t lParam);
    void N1Click();
    void N2Click();
    void N3Click();
    void N4Click();
    void N6Click();
    void N9Click();
    void N11Click();

    void OpenMixer();
    void LoadSettings();
    void SaveSettings();
    void AddTrayIcon();
    void RemoveTrayIcon();

    // Every move of the strip comes here, so the snap rule lives in one place.
    void moveTo(int left, int top);

private:
    void handle(const MousePress& e);
    void handle(const MouseMove& e);
    void handle(const MouseRelease& e);
    void handle(const MenuChoice& e);
    void handle(const IconMessage& e);
    void handle(const MixerChange&);
    void handle(const CloseRequest&);
    void handle(const TrayAreaChanged&);

    void close();
    void hide();
    void setWidth(int width);
    void setMiniMode(bool mini);
    void setTitle(std::string_view title);
    void applyBar(int level);
    void dragStart(MouseButton button, int X, int Y);
    void dragMove(int X, int Y);
    void menuChanged();
    void pushLayout();
    void pushBar();
    void pushMenu();
    Rect workAreaOf(const Rect& r);
    std::string settingsPath();

    Platform platform_;
    StripLayout layout_;
    LevelBar bar_;
    ContextMenu menu_;
    MixerConnection mixer_;
    DragState drag_;
    Rect bounds_ = Rect::fromSize(0, 0, StripLayout::StartWidth, StripLayout::Height);
    std::string title_{WindowTitle};
    bool visible_ = false;
    bool closing_ = false;
    bool screenSnap_ = false;
    bool iconShown_ = true;
    bool miniMode_ = false;

    // The control a left press went down on: it keeps the pointer until the release.
    std::optional<ControlId> captured_;
    // The picture a plain left press went down on; a release over it makes a click.
    std::optional<ControlId> clickCandidate_;
};
