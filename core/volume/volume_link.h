#pragma once

#include <cstdint>
#include <optional>

#include "ports/volume.h"

// Levels at or below this are written as 0: the speakers are silenced. In the volume's own units,
// whatever its range.
constexpr Level SilenceThreshold = 4000;

// The strip's hold on the master volume: whether it was found, its range, and the silence rule on
// every write.
class VolumeLink {
public:
    explicit VolumeLink(Volume& volume) : volume_(volume) {}

    // True once a way to the volume was found, at open or later; never false again afterwards.
    bool available() const { return available_; }
    VolumeRange range() const { return volume_.range(); }
    std::optional<Level> level() const { return volume_.level(); }
    bool muted() const { return volume_.muted(); }

    // Finds the volume. False when there is none yet: the volume then goes on looking, and comes
    // as VolumeBack (see arrived()). Found, its level may still be unknown (a sound server that
    // has not answered yet); it then comes as a report too.
    bool open(Volume::Listener listener);
    // The volume reported its level after an open that found none: it is available from now on.
    void arrived() { available_ = available_ || opened_; }
    // Writes a level, silencing the speakers at or below SilenceThreshold.
    void apply(Level level);
    void unmute() { volume_.unmute(); }
    void mute() { volume_.mute(); }
    Outputs outputs() const { return available_ ? volume_.outputs() : Outputs{}; }
    void chooseOutput(const std::string& id) { volume_.chooseOutput(id); }
    // Stops following the volume, or looking for it, whichever it does.
    void close();

private:
    Volume& volume_;
    bool opened_ = false;
    bool available_ = false;
};
