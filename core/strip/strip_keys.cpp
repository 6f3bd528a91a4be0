// The strip's commands that come from the keyboard, the volume keys, screen readers and a second
// start of the program, and the menu's sound items.
#include "core/strip/strip.h"

#include <algorithm>

void Strip::handle(const KeyPress& e) {
    const Level bottom = bar_.minimum();
    const Level range = bar_.maximum() - bar_.minimum();
    switch (e.key) {
        case Key::Up:
        case Key::Right:
        case Key::PageUp:
        case Key::Plus: onVolumeUp(); break;
        case Key::Down:
        case Key::Left:
        case Key::PageDown:
        case Key::Minus: onVolumeDown(); break;
        case Key::Home: setLevel(bottom); break;
        case Key::End: setLevel(bar_.maximum()); break;
        // That many tenths of the range; 0 is silence, as any level at or below the threshold.
        case Key::Digit:
            if (e.digit >= 0 && e.digit <= 9) {
                setLevel(static_cast<Level>(bottom + static_cast<long long>(range) * e.digit / 10));
            }
            break;
        case Key::M: setMuted(!muted_); break;
        case Key::F10:
            if (!e.shift) {
                break;
            }
            [[fallthrough]];
        case Key::Menu:
            // At the strip, under its left end, as a menu opened from the keyboard is.
            if (!closing_) {
                openMenuAt(Point{bounds().left, bounds().bottom});
            }
            break;
        case Key::Escape: ports_.window.giveFocusBack(); break;
    }
}

// A key press is a notch of the wheel: the same twentieth, clamping, silence and unmuting.
void Strip::handle(const VolumeKey& e) {
    switch (e.key) {
        case VolumeKeyKind::Raise: turnWheel(WheelNotch); break;
        case VolumeKeyKind::Lower: turnWheel(-WheelNotch); break;
        case VolumeKeyKind::Mute: setMuted(!muted_); break;
    }
    if (!visible_ || shownForAMoment_) {
        showForAMoment();
    }
}

// What a click on the picture does: the handle, pressed, takes the keyboard (there is nothing to
// drag); the bar has nothing to press.
void Strip::handle(const ControlActivated& e) {
    switch (e.control) {
        case ControlId::VolumeUp: onVolumeUp(); break;
        case ControlId::VolumeDown: onVolumeDown(); break;
        case ControlId::ClosePicture: onClosePicture(); break;
        case ControlId::MoveHandle: onGrab(); break;
        default: break;
    }
}

// Started again: the one strip there is comes forward, also from its icon.
void Strip::handle(const ShowRequest&) {
    showStrip();
}

// The host's menu shows the items as the system has them now.
void Strip::handle(const MenuOpening&) {
    refreshMenu();
}

// The icon's tooltip names the output; an output the program keeps may have come back.
void Strip::handle(const OutputsChanged&) {
    takeKeptOutput();
    updateIconTooltip();
}

void Strip::setMuted(bool muted) {
    if (!volume_.available()) {
        return;
    }
    muted_ = muted;
    if (muted) {
        volume_.mute();
    } else {
        volume_.unmute();
    }
}

// Where the program keeps the choice itself (ALSA's cards), it is saved with the place.
void Strip::chooseOutput(const std::string& id) {
    volume_.chooseOutput(id);
    if (volume_.outputs().kept) {
        choices_.output = id;
    }
}

// The output kept in the settings is the volume's wherever it is listed and is not the one in use:
// at start, once the volume comes, and when it comes back (a card plugged in again). Where the
// system keeps its own default, the key is left in the file and the system's choice stands.
void Strip::takeKeptOutput() {
    if (!choices_.output || !volume_.available()) {
        return;
    }
    const Outputs outputs = volume_.outputs();
    const std::string& kept = *choices_.output;
    if (outputs.kept && outputs.current != kept &&
        std::any_of(outputs.list.begin(), outputs.list.end(),
                    [&](const Output& o) { return o.id == kept; })) {
        volume_.chooseOutput(kept);
    }
}

void Strip::toggleVolumeKeys() {
    volumeKeysWanted_ = !volumeKeysWanted_;
    choices_.volumeKeys = volumeKeysWanted_;
    takeVolumeKeys();
}

void Strip::takeVolumeKeys() {
    if (volumeKeysWanted_) {
        volumeKeysHeld_ = ports_.volumeKeys.take(true);
    } else if (volumeKeysHeld_) {
        ports_.volumeKeys.take(false);
        volumeKeysHeld_ = false;
    }
    volumeKeysState_ = ports_.volumeKeys.state();
}
