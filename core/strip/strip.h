#pragma once

#include <chrono>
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
#include "ports/desktop_services.h"
#include "ports/events.h"
#include "ports/notification_icon.h"
#include "ports/scheduler.h"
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
    Scheduler& scheduler;
    SoundSettings& soundSettings;
    Autostart& autostart;
    VolumeKeys& volumeKeys;
};

// How long the strip shows itself, when hidden to its icon, after a volume key: it is its own
// on-screen display.
inline constexpr std::chrono::milliseconds VolumeKeyShowing{1500};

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
    void handle(const OutputsChanged&);
    void handle(const KeyPress& e);
    void handle(const VolumeKey& e);
    void handle(const ControlActivated& e);
    void handle(const ShowRequest&);
    void handle(const MenuOpening&);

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
    void onGrab() override;

    // Volume.
    void openVolume();
    void takeRange();
    void onVolumeChanged(Level level, bool muted);
    void applyBar(Level level);
    void setLevel(Level level);
    void setMuted(bool muted);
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
    void openMenuAt(Point at);
    // What only the system knows, asked when the menu opens: whatever changed it since is shown.
    void refreshMenu();
    std::string iconTooltip() const;
    void updateIconTooltip();
    void chooseOutput(const std::string& id);
    void takeKeptOutput();
    void toggleVolumeKeys();
    void takeVolumeKeys();
    // A volume key while the strip is hidden to its icon: shown for a moment.
    void showForAMoment();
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
    bool volumeKeysWanted_ = false;      // the user asked for them (the menu, or the settings)
    bool volumeKeysHeld_ = false;        // and the strip holds them
    VolumeKeys::State volumeKeysState_;  // as the system said when last asked
    // What the settings file holds beyond the place, or the user chose: written back on a save.
    StripSettings::Choices choices_;
    std::string iconTooltip_;  // as the icon was last shown with
    bool shownForAMoment_ = false;
    unsigned moment_ = 0;  // the latest showing for a moment; an earlier one's end does nothing
    std::optional<StripView> published_;
};
