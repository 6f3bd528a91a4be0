// The menu's items for the desktop around the strip: the session start, written as an XDG
// autostart entry and read back from what is really there; the sound settings, a program found on
// PATH and started detached; and the strip on every workspace of the window manager.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/e2e/menu_keys.h"
#include "tests/e2e/session_bus.h"
#include "tests/e2e/strip_points.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::pair<std::string, std::string>> joined(
    std::vector<std::pair<std::string, std::string>> a,
    const std::vector<std::pair<std::string, std::string>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> downs(int count) {
    return std::vector<std::string>(static_cast<std::size_t>(count), "Down");
}

// An item of the icon's menu on the bus, as a host reads it just before it shows the menu.
std::string itemProperty(SessionBus& bus, int pid, MenuItemId item, const std::string& name) {
    const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-0";
    bus.reply(service, "/MenuBar", "com.canonical.dbusmenu.AboutToShow", "int32:0");
    return bus.reply(service, "/MenuBar", "com.canonical.dbusmenu.GetProperty",
                     menuItemArg(item) + " string:" + name);
}

}  // namespace

// "Запускати разом із системою": chosen, the entry starts this very copy, its path quoted (the
// copy's folder has a space and a quote in its name); the tick shows what is there, an entry made
// or changed by hand too; chosen again, the entry goes.
TEST(SessionStart, TheEntryIsWrittenReadBackAndRemoved) {
    TempFolder dir;
    const fs::path copy = dir.path() / "Мої \"програми\"";
    fs::create_directories(copy);
    const fs::path entry = dir.path() / "config" / "autostart" / "volume-strip.desktop";
    SessionBus bus;
    ASSERT_TRUE(bus.ready());
    Desktop desk;
    StripProcess strip(copy, joined(bus.environment(), {{"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                                                        {"XDG_CONFIG_DIRS", (dir.path() / "xdg").string()}}));
    waitForStrip(desk, strip);
    ASSERT_TRUE(eventually([&] {
        return itemProperty(bus, strip.pid(), MenuItemId::StartWithSession, "visible").find("true") !=
               std::string::npos;
    }));
    EXPECT_NE(itemProperty(bus, strip.pid(), MenuItemId::StartWithSession, "toggle-state").find("int32 0"),
              std::string::npos);

    // Past the sound items: "Згорнути в іконку", "Приховати іконку", the snap item, and this one.
    ASSERT_TRUE(chooseWithKeys(desk, strip.pid(), strip_points::Bar, downs(soundItems() + 4)));
    ASSERT_TRUE(eventually([&] { return fs::exists(entry); })) << "no entry";
    const std::string text = readBytes(entry);
    // Quoted, the quotes in it escaped, and the escapes' backslashes doubled as a string's are.
    const std::string exec = "\nExec=\"" + dir.path().string() + "/Мої \\\\\"програми\\\\\"/volume-strip\"\n";
    EXPECT_NE(text.find(exec), std::string::npos) << text << exec;
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(itemProperty(bus, strip.pid(), MenuItemId::StartWithSession, "toggle-state").find("int32 1"),
              std::string::npos);

    // By hand: hidden, then another program's; each is not this strip's start.
    const struct {
        const char* what;
        std::string text;
        const char* state;
    } byHand[] = {
        {"hidden", text + "Hidden=true\n", "int32 0"},
        {"another program", "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n", "int32 0"},
        {"as first written", text, "int32 1"},
    };
    for (const auto& c : byHand) {
        SCOPED_TRACE(c.what);
        writeBytes(entry, c.text);
        EXPECT_NE(itemProperty(bus, strip.pid(), MenuItemId::StartWithSession, "toggle-state").find(c.state),
                  std::string::npos);
    }

    ASSERT_TRUE(chooseWithKeys(desk, strip.pid(), strip_points::Bar, downs(soundItems() + 4)));
    EXPECT_TRUE(eventually([&] { return !fs::exists(entry); })) << "the entry stayed";
    EXPECT_TRUE(fs::is_empty(entry.parent_path())) << "something was left beside it";
    EXPECT_EQ(strip.terminate(), 0);
}

// "Налаштування звуку": the desktop's own panel where the desktop has one, else the usual mixer;
// started detached, so that the strip goes on at once and the mixer is no child of it; absent where
// none is found. The mixers here are the test's own, which write down how they were started.
TEST(SoundSettings, TheMixerFoundIsStartedDetachedAndNoneFoundIsNoItem) {
    TempFolder dir;
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    for (const char* mixer : {"pavucontrol", "gnome-control-center"}) {
        std::ofstream(bin / mixer) << "#!/bin/sh\necho \"$$ $PPID " << mixer << " $*\" > \""
                                   << dir.path().string() << "/started\"\nexec sleep 60\n";
        fs::permissions(bin / mixer, fs::perms::owner_all);
    }
    const std::string path = bin.string() + ":" + ::getenv("PATH");
    Desktop desk;
    const struct {
        const char* desktop;
        const char* started;
    } cases[] = {{"openbox", "pavucontrol "}, {"ubuntu:GNOME", "gnome-control-center sound"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop);
        fs::remove(dir.path() / "started");
        StripProcess strip(dir.path(), {{"PATH", path}, {"XDG_CURRENT_DESKTOP", c.desktop}});
        const Window w = waitForStrip(desk, strip);
        // "Пристрій виводу", "Вимкнути звук", "Налаштування звуку".
        ASSERT_TRUE(chooseWithKeys(desk, strip.pid(), strip_points::Bar, downs(3)));
        ASSERT_TRUE(eventually(
            [&] { return fs::exists(dir.path() / "started") && fs::file_size(dir.path() / "started") > 0; }));
        int mixer = 0, parent = 0;
        std::string how;
        {
            std::ifstream started(dir.path() / "started");
            started >> mixer >> parent;
            std::getline(started, how);
        }
        EXPECT_EQ(how, std::string(" ") + c.started);
        EXPECT_NE(parent, strip.pid()) << "the mixer is the strip's child";
        // The strip goes on while the mixer runs: its menu opens and closes again.
        desk.click(strip_points::Bar, 3);
        EXPECT_TRUE(eventually([&] { return openMenusOf(desk, strip.pid()) == 1; }));
        desk.key("Escape");
        EXPECT_TRUE(eventually([&] { return openMenusOf(desk, strip.pid()) == 0; }));
        EXPECT_TRUE(desk.viewable(w));
        EXPECT_EQ(::kill(mixer, 0), 0) << "the mixer did not stay";
        EXPECT_EQ(outputOf("ps -o pid= --ppid " + std::to_string(strip.pid())), "")
            << "the strip has children";
        ::kill(mixer, SIGTERM);
        EXPECT_EQ(strip.terminate(), 0);
    }

    // None on PATH: the third item down is the one after the sound items, "Згорнути в іконку".
    StripProcess strip(dir.path(),
                       {{"PATH", (dir.path() / "nothing").string()}, {"XDG_CURRENT_DESKTOP", ""}});
    const Window w = waitForStrip(desk, strip);
    ASSERT_TRUE(eventually([&] { return desk.trayIconOf(strip.pid()).has_value(); })) << "no icon";
    ASSERT_TRUE(chooseWithKeys(desk, strip.pid(), strip_points::Bar, downs(3)));
    EXPECT_TRUE(eventually([&] { return !desk.viewable(w); })) << "an item for a mixer that is not there";
    EXPECT_EQ(strip.terminate(), 0);
}

// The strip floats above all windows, so on every workspace: switched to another, it is still
// there, also after it was hidden to its icon and shown again.
TEST(Workspaces, TheStripIsOnEveryWorkspace) {
    TempFolder dir;
    Desktop desk;
    Display* dpy = desk.display();
    const Window root = DefaultRootWindow(dpy);
    const auto cardinal = [&](Window w, const char* name) -> std::optional<unsigned long> {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::optional<unsigned long> value;
        if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, XA_CARDINAL, &type,
                               &format, &count, &after, &data) == Success &&
            data && count == 1) {
            value = *reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul;
        }
        if (data) {
            XFree(data);
        }
        return value;
    };
    // As a pager asks the window manager.
    const auto switchTo = [&](long desktop) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = root;
        e.xclient.message_type = XInternAtom(dpy, "_NET_CURRENT_DESKTOP", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = desktop;
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSync(dpy, False);
        return eventually(
            [&] { return cardinal(root, "_NET_CURRENT_DESKTOP") == static_cast<unsigned long>(desktop); });
    };
    ASSERT_GE(cardinal(root, "_NET_NUMBER_OF_DESKTOPS").value_or(0), 2u) << "one workspace only";
    struct Back {
        std::function<bool(long)> to;
        ~Back() { to(0); }
    } back{switchTo};

    StripProcess strip(dir.path());
    const Window w = waitForStrip(desk, strip);
    EXPECT_EQ(cardinal(w, "_NET_WM_DESKTOP"), 0xFFFFFFFFul);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(switchTo(1));
        EXPECT_TRUE(eventually([&] { return desk.viewable(w); })) << "left behind on the first workspace";
        const auto states = desk.netWmState(w);
        EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), states.end());
        ASSERT_TRUE(switchTo(0));
        if (round == 0) {
            // Hidden to its icon and back, from the icon: the state is asked for again.
            ASSERT_TRUE(eventually([&] { return desk.trayIconOf(strip.pid()).has_value(); }));
            ASSERT_TRUE(
                chooseWithKeys(desk, strip.pid(), strip_points::Bar, downs(downsPastTheSoundItems())));
            ASSERT_TRUE(eventually([&] { return !desk.viewable(w); }));
            const Rect icon = desk.geometry(*desk.trayIconOf(strip.pid()));
            desk.click({icon.left + icon.width() / 2, icon.top + icon.height() / 2});
            ASSERT_TRUE(eventually([&] { return desk.viewable(w); }));
        }
    }
    EXPECT_EQ(strip.terminate(), 0);
}
