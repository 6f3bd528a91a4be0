#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/menu/context_menu.h"
#include "core/settings/strip_settings.h"
#include "core/strip/level_bar.h"
#include "core/strip/placement.h"
#include "core/strip/pointer_input.h"
#include "core/strip/strip_layout.h"
#include "core/volume/level_commands.h"
#include "core/volume/volume_link.h"
#include "ports/events.h"
#include "ports/notification_icon.h"
#include "ports/settings_storage.h"
#include "ports/volume.h"
#include "ports/window_system.h"

inline constexpr std::string_view ApplicationTitle = "Регулятор звуку QX";
inline constexpr std::string_view WindowTitle = "Регулятор звуку";
inline constexpr std::string_view HoveredTitle = "Регулятор звуку 1.1";
inline constexpr std::string_view NoVolumeMessage = "Hемає міксера!!!";

// The services the strip works with.
struct Ports {
    WindowSystem& window;
    Volume& volume;
    SettingsStorage& settings;
    NotificationIcon& icon;
};

// The strip: the program's one window, its lifecycle, and the model of everything on screen.
// All input arrives through dispatch(); an error a handler raises ends that handler and is shown.
class Strip : private PointerCommands {
public:
    explicit Strip(Ports ports);

    // The program's lifecycle, in the order the entry calls it.
    void create();   // settings, icon, volume; errors shown like any handler's
    void show();     // makes the strip visible at start
    void destroy();  // after the event loop has ended
    void dispatch(const Event& event);
    // The program is ending without its event loop (the display has gone): saves the place if the
    // strip has not closed, telling a failure on standard error; shows and asks nothing.
    void saveBeforeExit();

    // What is on screen.
    const StripLayout& layout() const { return layout_; }
    const LevelBar& bar() const { return bar_; }
    bool muted() const { return muted_; }
    const ContextMenu& menu() const { return menu_; }
    const Rect& bounds() const { return placement_.bounds(); }
    const std::string& title() const { return title_; }
    bool visible() const { return visible_; }
    bool closing() const { return closing_; }
    bool snapping() const { return placement_.snapping(); }
    bool volumeAvailable() const { return volume_.available(); }
    const DragState& drag() const { return pointer_.drag(); }

    // Every move of the strip goes through the snap rule.
    void moveTo(int left, int top) { placement_.moveTo(left, top); }

private:
    void handle(const MousePress& e);
    void handle(const MouseMove& e);
    void handle(const MouseRelease& e);
    void handle(const MouseWheel& e);
    void handle(const MenuChoice& e);
    void handle(const IconInput& e);
    void handle(const VolumeChanged& e);
    void handle(const VolumeLost&);
    void handle(const VolumeBack& e);
    void handle(const WindowMoved& e);
    void handle(const WindowResized& e);
    void handle(const ScreensChanged&);
    void handle(const WindowMinimised& e);
    void handle(const CloseRequest&);
    void handle(const EndRequest&);
    void handle(const IconAreaChanged&);

    // Lifecycle.
    void onCreate();
    void onShown();
    void onClose();
    void onDestroy();
    void showStrip();
    void hideStrip();
    void close();
    void end();

    // The pointer's commands.
    void onVolumeUp() override;
    void onVolumeDown() override;
    void onClosePicture() override;
    void onBarPress(MouseButton button, int x) override;
    void onContextMenu() override;

    // Volume.
    void openVolume();
    void takeRange();
    void onVolumeChanged(Level level, bool muted);
    void applyBar(Level level);
    void turnWheel(int delta);
    template <typename Command>
    void step(Command command);

    // Settings.
    void loadSettings();
    void saveSettings();

    // The icon and the menu.
    void addIcon();
    void removeIcon();
    void onIconAction(const IconInput& input);
    void openMenu();
    void hideToIcon();
    void showIcon();
    void hideIcon();
    void onSnapToEdges();
    void setMiniMode(bool mini);
    void setTitle(std::string_view title);

    // The model, handed to the view.
    void menuChanged();
    StripView view() const;
    // Hands the view what it shows, when that has changed since it was last handed.
    void publish();
    template <typename Handler>
    void guarded(Handler&& handler);
    void showMessage(const std::string& text, MessageKind kind);

    Ports ports_;
    StripLayout layout_;
    Placement placement_;
    PointerInput pointer_;
    LevelBar bar_;
    ContextMenu menu_;
    VolumeLink volume_;
    StripSettings settings_;
    std::string title_{WindowTitle};
    bool visible_ = false;
    bool closing_ = false;
    bool iconWanted_ = true;  // the user has not hidden the icon
    bool muted_ = false;      // the output is muted, as last reported
    bool menuOpen_ = false;   // the context menu is open
    WheelNotches wheel_;
    std::optional<StripView> published_;
};
