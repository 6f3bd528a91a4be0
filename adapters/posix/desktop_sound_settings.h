#pragma once

#include <string>
#include <vector>

#include "ports/desktop_services.h"

// The desktop's own sound settings, else the usual full mixer, whichever is found first on PATH:
//
//   the desktop XDG_CURRENT_DESKTOP names first, by its own panel:
//     GNOME (also Unity, Pantheon)   gnome-control-center sound
//     KDE Plasma                     systemsettings kcm_pulseaudio (Plasma 6), systemsettings5
//                                    kcm_pulseaudio (Plasma 5)
//     Cinnamon                       cinnamon-settings sound
//     MATE                           mate-volume-control
//     Budgie                         budgie-control-center sound
//     LXQt                           pavucontrol-qt (its own panel's mixer)
//     Xfce, LXDE and the rest have no sound panel of their own: the mixers below.
//   then pavucontrol, pavucontrol-qt, and qasmixer (ALSA's own mixer, where no sound server runs).
//
// Started detached: a child that starts it and ends at once, so that the mixer is nobody's child
// here and the strip never waits for it; the mixer gets none of the strip's descriptors.
class DesktopSoundSettings : public SoundSettings {
public:
    struct Command {
        std::vector<std::string> arguments;  // the program by name, then its arguments
        friend bool operator==(const Command&, const Command&) = default;
    };

    // What is tried, in order, on the desktop XDG_CURRENT_DESKTOP names (a list, separated by
    // colons, as desktop entries have it).
    static std::vector<Command> candidates(const std::string& currentDesktop);

    bool available() override;
    void open() override;

private:
    // The first candidate found, with its program's full path in front.
    std::vector<std::string> found() const;
};
