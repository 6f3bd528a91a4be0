#pragma once

#include <optional>
#include <string>

#include "ports/desktop_services.h"

// Windows' own sound settings: the Settings app's sound page ("ms-settings:sound", Windows 10 and
// later) where the system has the ms-settings: scheme registered, else the classic sound control
// panel (control.exe mmsys.cpl, every Windows before), where both files are in the system's folder;
// neither there (Wine, for one), there is nothing to open. Both are parts of the system, which do
// not come or go while a program runs: the first ask finds out (from the registry and the system's
// folder) and the answer is kept, so that a menu that opens asks nothing of the file system (Wine
// looks for a file that is not there through the whole of the system's folder, a third of a
// millisecond each time).
//
// Started through the shell (ShellExecuteEx), on a thread of its own that ends with the call: the
// shell may take its time with a scheme's handler, and the strip never waits for it. What the
// shell says of a start that fails is the shell's own (it tells the user itself).
class ShellSoundSettings : public SoundSettings {
public:
    bool available() override { return start().has_value(); }
    void open() override;

    // What would be started: the file (a scheme's address, or a program), and its arguments.
    struct Start {
        std::wstring file;
        std::wstring arguments;
    };
    // As the system has it now.
    static std::optional<Start> what();

private:
    const std::optional<Start>& start();

    bool asked_ = false;
    std::optional<Start> start_;
};
