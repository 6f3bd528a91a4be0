#pragma once

#include <optional>
#include <string>

#include "ports/desktop_services.h"

// Windows' own sound settings: the Settings app's sound page ("ms-settings:sound", Windows 10 and
// later) where the system has the ms-settings: scheme registered, else the classic sound control
// panel (control.exe mmsys.cpl, every Windows before), where both files are in the system's folder;
// neither there (Wine, for one), there is nothing to open. Asked afresh every time, from the
// registry and the file system, which answer at once.
//
// Started through the shell (ShellExecuteEx), on a thread of its own that ends with the call: the
// shell may take its time with a scheme's handler, and the strip never waits for it. What the
// shell says of a start that fails is the shell's own (it tells the user itself).
class ShellSoundSettings : public SoundSettings {
public:
    bool available() override { return what().has_value(); }
    void open() override;

    // What would be started: the file (a scheme's address, or a program), and its arguments.
    struct Start {
        std::wstring file;
        std::wstring arguments;
    };
    static std::optional<Start> what();
};
