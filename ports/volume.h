#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ports/events.h"
#include "ports/level.h"

// The bounds of the levels a volume reads and takes.
struct VolumeRange {
    Level minimum = 0;
    Level maximum = 0;
    friend bool operator==(const VolumeRange&, const VolumeRange&) = default;
};

using VolumeReport = std::variant<VolumeChanged, VolumeLost, VolumeBack, OutputsChanged>;

// One output the user can choose, by the name the system shows people ("Speakers", "HDMI").
struct Output {
    std::string id;  // the system's own name for it: a sink's, a card's, an endpoint's
    std::string name;
    friend bool operator==(const Output&, const Output&) = default;
};

// The outputs there are now, and which one the volume is of.
struct Outputs {
    std::vector<Output> list;
    std::string current;  // the id of the one the volume is of; "" for none
    // Choosing one is the program's own choice, kept in its settings (ALSA: the system has no
    // default output to set); otherwise it is the system's default, which the system keeps.
    bool kept = false;
    // Whether choosing one switches; where the system offers no way to, the list shows all the
    // same.
    bool switchable = true;
    friend bool operator==(const Outputs&, const Outputs&) = default;
};

// The master volume of the default output, however the platform reaches it. No call waits for the
// sound system: reads answer from state the adapter keeps current, writes return at once, and what
// happens afterwards (the new level, a loss, the return) is reported from the event loop, never
// from inside a call of this interface.
class Volume {
public:
    using Listener = std::function<void(const VolumeReport&)>;

    virtual ~Volume() = default;

    // Finds the default output's master volume and starts following it: every later change, the
    // program's own writes included, is reported. A way that has not answered yet (a sound server
    // still connecting, or one that has stopped) opens with no level, and the level comes as
    // VolumeBack once it answers.
    //
    // False when there is no way to an output now (no sound server, no device). The volume then
    // goes on looking by itself until close(), without polling wherever the system can tell it
    // (a server's socket or a device that appears, a device the system adds): once a way answers
    // it is followed as if open() had found it, and its first level is reported as VolumeBack,
    // from the loop like every report. A volume with nothing to wait on may report nothing ever.
    virtual bool open(Listener listener) = 0;
    virtual VolumeRange range() const = 0;
    // The level as last known; nothing while the volume is lost or not open.
    virtual std::optional<Level> level() const = 0;
    virtual bool muted() const = 0;
    // Sets the level and unmutes a muted output, as a system's volume keys do. The loudest channel
    // takes the level and the others keep their ratio to it, so the balance stays as it was; a
    // balance lost at 0 comes back level.
    virtual void setLevel(Level level) = 0;
    // Unmutes a muted output and leaves its level as it is.
    virtual void unmute() = 0;
    // Mutes the output, its level kept.
    virtual void mute() = 0;

    // The outputs and the one the volume is of, as last known; empty while there is no way to the
    // volume. A change is reported as OutputsChanged, from the loop.
    virtual Outputs outputs() const = 0;
    // Makes the volume that of another output: the system's default output where it has one, so
    // that sound moves there too. Returns at once; what follows is reported. An id that is not
    // (or no longer) listed does nothing.
    virtual void chooseOutput(const std::string& id) = 0;
    // Stops following the volume, or looking for it; nothing is reported afterwards. Called after
    // every open(), found or not; harmless when nothing is open.
    virtual void close() = 0;
};
