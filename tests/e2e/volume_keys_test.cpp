// The keyboard's volume keys on X: taken from the menu, pressed as real key events (XTest) while
// any window has the keyboard, and read back from the sound server; the strip hidden to its icon
// shows itself for a moment; another client that holds the keys first keeps them.
// The program's own names first: X's headers define some of them as macros.
#include "core/strip/strip.h"

#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/e2e/menu_gone.h"
#include "tests/e2e/session_bus.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

constexpr int Start = 32768;
constexpr const char* HeldReason = "another program holds the volume keys";
constexpr int Notch = 65535 / 20;

// Another program that binds the volume keys, as a desktop's volume daemon or xbindkeys does: a
// client of its own, holding them with any modifiers.
class KeyHolder {
public:
    KeyHolder() : dpy_(XOpenDisplay(nullptr)) {
        if (!dpy_) {
            return;
        }
        for (const KeySym sym : {XF86XK_AudioRaiseVolume, XF86XK_AudioLowerVolume, XF86XK_AudioMute}) {
            const KeyCode code = XKeysymToKeycode(dpy_, sym);
            codes_.push_back(code);
            XGrabKey(dpy_, code, AnyModifier, DefaultRootWindow(dpy_), True, GrabModeAsync, GrabModeAsync);
        }
        XSync(dpy_, False);
    }
    ~KeyHolder() {
        if (dpy_) {
            XCloseDisplay(dpy_);
        }
    }
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;

    bool holding() const { return dpy_ && codes_.size() == 3; }
    // The presses of the keys it got since last asked.
    int presses() {
        XSync(dpy_, False);
        int n = 0;
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            n += e.type == KeyPress;
        }
        return n;
    }

private:
    Display* dpy_ = nullptr;
    std::vector<KeyCode> codes_;
};

// Whether a client of its own can grab the raise key now: false while another one holds it.
bool grabbableByAnother() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        return false;
    }
    static bool refused = false;
    refused = false;
    const auto before = XSetErrorHandler([](Display*, XErrorEvent* e) {
        refused = refused || e->error_code == BadAccess;
        return 0;
    });
    XGrabKey(dpy, XKeysymToKeycode(dpy, XF86XK_AudioRaiseVolume), 0, DefaultRootWindow(dpy), True,
             GrabModeAsync, GrabModeAsync);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    XSetErrorHandler(before);
    return !refused;
}

class VolumeKeysOnDesktop : public ::testing::Test {
protected:
    TempFolder dir;
    Desktop desk;
    std::optional<StripProcess> strip;
    Window stripWindow = 0;
    Rect at;

    void TearDown() override { outputOf("pactl set-sink-mute @DEFAULT_SINK@ 0"); }

    void startStrip(const std::string& settings = "",
                    const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        setSinkVolume(Start);
        if (!settings.empty()) {
            writeBytes(dir.path() / "volume-strip.ini", settings);
        }
        strip.emplace(dir.path(), environment);
        stripWindow = waitForStrip(desk, *strip);
        ASSERT_NE(stripWindow, 0u);
        at = desk.geometry(stripWindow);
        ASSERT_TRUE(eventually([&] {
            return barFilledAround(desk, at, 0.45) && !barFilledAround(desk, at, 0.58);
        })) << "the bar does not show the level";
    }

    // "Клавіші гучності" from the strip's menu, with the keyboard: from the end of the menu it is
    // above "Міні режим", above "Закрити регулятор".
    void toggleVolumeKeys() {
        // The keyboard first, from a press on the handle where the strip has it not: the window
        // manager holds a press on a window before it lets it through, and a key sent before the
        // strip has the keyboard would overtake it.
        if (!stripFocused()) {
            desk.click({at.left + strip_points::Handle.x, at.top + strip_points::Handle.y});
            ASSERT_TRUE(eventually([&] { return stripFocused(); })) << "the strip did not take the keyboard";
        }
        desk.key("Menu");
        std::optional<Window> menu;
        ASSERT_TRUE(eventually([&] { return (menu = desk.popupMenuOf(strip->pid())).has_value(); }))
            << "no menu";
        for (const char* key : {"Up", "Up", "Up", "Return"}) {
            desk.key(key);
        }
        ASSERT_TRUE(eventually([&] { return menuGone(desk, *menu); })) << "the menu stays";
    }

    bool shown() { return desk.viewable(stripWindow); }
    bool stripFocused() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(desk.display(), &focus, &revert);
        return focus == stripWindow;
    }
};

}  // namespace

// Off until asked for; then each key is a twentieth of the range (the mute key mutes and unmutes)
// while another window has the keyboard; the choice is saved; let go of, another client may take
// them.
TEST_F(VolumeKeysOnDesktop, TakenFromTheMenuEachPressIsANotchAndLetGoTheyAreFreeAgain) {
    ASSERT_NO_FATAL_FAILURE(startStrip());
    desk.key("XF86AudioRaiseVolume");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(soundServerAt(Start)) << "taken without being asked for";
    EXPECT_TRUE(grabbableByAnother());

    ASSERT_NO_FATAL_FAILURE(toggleVolumeKeys());
    EXPECT_TRUE(eventually([] { return !grabbableByAnother(); })) << "the keys were not taken";
    // The keyboard elsewhere, with Num Lock on: the keys work all the same.
    desk.key("Escape");
    desk.key("Num_Lock");
    desk.key("XF86AudioRaiseVolume");
    EXPECT_TRUE(eventually([] { return soundServerAt(Start + Notch); })) << sinkVolume();
    desk.key("Num_Lock");
    desk.key("XF86AudioLowerVolume");
    desk.key("XF86AudioLowerVolume");
    EXPECT_TRUE(eventually([] { return soundServerAt(Start - Notch); })) << sinkVolume();
    desk.key("XF86AudioMute");
    EXPECT_TRUE(eventually(sinkMuted)) << "the mute key did not mute";
    desk.key("XF86AudioMute");
    EXPECT_TRUE(eventually([] { return !sinkMuted(); })) << "the mute key did not unmute";

    ASSERT_NO_FATAL_FAILURE(toggleVolumeKeys());
    EXPECT_TRUE(eventually(grabbableByAnother)) << "the keys were kept";
    ASSERT_NO_FATAL_FAILURE(toggleVolumeKeys());
    EXPECT_EQ(strip->terminate(), 0);
    EXPECT_NE(readBytes(strip->settingsFile()).find("VolumeKeys=1"), std::string::npos)
        << readBytes(strip->settingsFile());
}

// Hidden to its icon, the strip is its own on-screen display: a key shows it, and once the keys
// have been still for a moment (about a second and a half) it hides again. The icon is a
// StatusNotifierItem here, for its menu to be chosen from by the item's id, wherever the item is.
TEST_F(VolumeKeysOnDesktop, HiddenToTheIconAPressShowsTheStripForAMoment) {
    SessionBus bus;
    ASSERT_TRUE(bus.ready()) << "no session bus";
    Helper watcher(bus.standInWatcher(0), bus.environment(), bus.file("watcher.log"));
    ASSERT_NO_FATAL_FAILURE(startStrip("[Стан]\r\nVolumeKeys=1\r\n", bus.environment()));
    ASSERT_TRUE(eventually([] { return !grabbableByAnother(); })) << "the saved choice was not taken";
    const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(strip->pid()) + "-0";
    ASSERT_TRUE(eventually([&] { return menuItemEnabled(bus, item, MenuItemId::HideToIcon) == "true"; }))
        << "hiding to the icon is not offered";
    ASSERT_EQ(
        bus.calls(1, 5000, item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                  {menuItemArg(MenuItemId::HideToIcon), "string:clicked", "variant:int32:0", "uint32:0"})
            .answered,
        1);
    ASSERT_TRUE(eventually([&] { return !shown(); })) << "the strip stayed";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        desk.key("XF86AudioRaiseVolume");
        ASSERT_TRUE(eventually([&] { return shown(); })) << "the key did not show the strip";
        const auto up = std::chrono::steady_clock::now();
        EXPECT_TRUE(eventually([&] { return soundServerAt(Start + (round + 1) * Notch); })) << sinkVolume();
        ASSERT_TRUE(eventually([&] { return !shown(); })) << "the strip stayed up";
        const auto showing =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - up);
        // Never gone before its moment is over; later, on a loaded machine, is no fault.
        EXPECT_GE(showing.count(), 1200) << "gone after " << showing.count() << " ms";
        RecordProperty("shown_ms_" + std::to_string(round), static_cast<int>(showing.count()));
    }
    EXPECT_EQ(strip->terminate(), 0);
}

// Another client holds the keys: a start that wants them says so once on standard error, with no
// box, and takes none of them; the presses stay that client's. Once it has let go, the item (still
// ticked, as the user wants them) is unticked and ticked again, and the keys are the strip's.
TEST_F(VolumeKeysOnDesktop, HeldByAnotherClientTheyStayItsAndAStartSaysSoOnce) {
    std::optional<KeyHolder> holder(std::in_place);
    ASSERT_TRUE(holder->holding());
    ASSERT_NO_FATAL_FAILURE(startStrip("[Стан]\r\nVolumeKeys=1\r\n"));
    ASSERT_TRUE(eventually([&] { return strip->errors().find(HeldReason) != std::string::npos; }))
        << strip->errors();
    desk.key("XF86AudioRaiseVolume");
    EXPECT_TRUE(eventually([&] { return holder->presses() == 1; })) << "the key did not reach its holder";
    EXPECT_TRUE(soundServerAt(Start)) << sinkVolume();
    EXPECT_FALSE(desk.viewableWindowOf(strip->pid(), std::string(ApplicationTitle))) << "a box came";

    holder.reset();
    ASSERT_TRUE(eventually(grabbableByAnother));
    ASSERT_NO_FATAL_FAILURE(toggleVolumeKeys());
    ASSERT_NO_FATAL_FAILURE(toggleVolumeKeys());
    desk.key("XF86AudioRaiseVolume");
    EXPECT_TRUE(eventually([] { return soundServerAt(Start + Notch); })) << sinkVolume();
    EXPECT_EQ(strip->terminate(), 0);
    const std::string said = strip->errors();
    EXPECT_EQ(said.find(HeldReason), said.rfind(HeldReason)) << said;
}
