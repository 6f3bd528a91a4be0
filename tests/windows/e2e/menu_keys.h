#pragma once

// The strip's context menu gone through with the keyboard, as a user may: opened with a real
// right-click on the strip's handle (the strip at the screen's origin), then real keys (xdotool's
// names, e.g. "Down Right Return"). Windows' menus of another process cannot be read, so the tests
// choose by place: from the top, the outputs' submenu comes first (once there are outputs), then
// "Вимкнути звук" and "Налаштування звуку" (where there are settings to open); from the bottom,
// "Закрити регулятор", "Міні режим", "Запускати разом із системою", "Захват вікна програми до
// екрану", "Приховати іконку" and "Згорнути в іконку".

#include <string>

#include "tests/windows/e2e/desktop.h"
#include "tests/windows/e2e/strip_program.h"

namespace e2e {

inline constexpr Point MenuHandle{-2 + 7, 5};

// True when the menu opened and went again.
inline bool throughTheMenu(const StripProgram& strip, const std::string& keys) {
    const auto open = [&] { return !windowsOf(strip.pid(), L"#32768").empty(); };
    click(MenuHandle, 3);
    if (!eventually(open)) {
        return false;
    }
    runUnix("xdotool key --delay 80 " + keys);
    return eventually([&] { return !open(); });
}

}  // namespace e2e
