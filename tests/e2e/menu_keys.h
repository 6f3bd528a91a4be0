#pragma once
// The context menu from the keyboard, as a person goes through it: the menu's sound items come
// first, so that how many Down presses reach an item after them depends on what the strip finds.

#include "adapters/posix/desktop_sound_settings.h"

// The sound items the menu shows on the test desktop, top to bottom: "Пристрій виводу" (its sound
// server has a sink), "Вимкнути звук", and "Налаштування звуку" where a mixer is on PATH, as the
// strip, run with the test's own environment, finds it.
inline int soundItems() {
    return 2 + (DesktopSoundSettings().available() ? 1 : 0);
}

// Down presses from a menu just opened to the first item after the sound items that can be chosen
// ("Згорнути в іконку" while an icon is up).
inline int downsPastTheSoundItems() {
    return soundItems() + 1;
}

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "tests/e2e/desktop.h"

// The process's menus on screen, its submenus with them: the unmanaged windows that are no icon.
inline int openMenusOf(Desktop& desk, int pid) {
    int open = 0;
    for (Window w : desk.windowsOf(pid, "volume-strip")) {
        XWindowAttributes a;
        if (XGetWindowAttributes(desk.display(), w, &a) && a.map_state == IsViewable && a.override_redirect &&
            a.width > 48) {
            ++open;
        }
    }
    return open;
}

// Opens the strip's menu with a right click there and goes through it from the keyboard: each key
// in turn, waiting after a Right for the submenu it opens; then Return. True once every menu has
// gone.
inline bool chooseWithKeys(Desktop& desk, int pid, Point at, const std::vector<std::string>& keys) {
    desk.click(at, 3);
    if (!eventually([&] { return openMenusOf(desk, pid) == 1; })) {
        return false;
    }
    int menus = 1;
    for (const std::string& key : keys) {
        desk.key(key.c_str());
        if (key == "Right" && !eventually([&] { return openMenusOf(desk, pid) == menus + 1; })) {
            return false;
        }
        menus += key == "Right" ? 1 : 0;
    }
    desk.key("Return");
    return eventually([&] { return openMenusOf(desk, pid) == 0; });
}

// The keys from the menu's top into the outputs' submenu, to the output so many down from its top.
inline std::vector<std::string> toOutput(int index) {
    std::vector<std::string> keys{"Down", "Right"};
    keys.insert(keys.end(), static_cast<std::size_t>(index), "Down");
    return keys;
}
