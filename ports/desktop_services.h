#pragma once

#include <string>

// What the desktop offers the strip beyond its window, its icon and its volume: each answers from
// what the system says now, and none waits for anything.

// The desktop's own sound settings, or the usual full mixer where the desktop has none.
class SoundSettings {
public:
    virtual ~SoundSettings() = default;
    // Whether there is one to open on this machine.
    virtual bool available() = 0;
    // Starts it, detached: the strip never waits for it. A failure to start is no error of the
    // strip's.
    virtual void open() = 0;
};

// Starting the strip with the user's session.
class Autostart {
public:
    virtual ~Autostart() = default;
    // Whether the platform has a way to start programs with the session.
    virtual bool offered() = 0;
    // Whether this very program starts with the session now, however that came to be (an entry
    // the user made or removed by hand counts).
    virtual bool enabled() = 0;
    // Throws PlatformError when the system refuses.
    virtual void setEnabled(bool on) = 0;
};

// The keyboard's volume keys, taken by the strip for the whole desktop while it is asked to.
class VolumeKeys {
public:
    enum class Availability {
        Absent,  // the platform has no way, or handles the keys itself: nothing to offer
        Held,    // another program holds them: offered, but not to be had now
        Free,
    };
    struct State {
        Availability availability = Availability::Absent;
        std::string reason;  // why they cannot be had, where they cannot
    };
    virtual ~VolumeKeys() = default;
    virtual State state() = 0;
    // Takes the keys, or lets them go. False when they could not be taken (another program has
    // them now); their presses come as VolumeKey events.
    virtual bool take(bool on) = 0;
};
