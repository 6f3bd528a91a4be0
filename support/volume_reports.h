#pragma once

#include <optional>

#include "ports/events.h"
#include "ports/volume.h"

// What a volume has told its listener, so that each change is told exactly once: a new level or
// mute state as VolumeChanged, the loss as VolumeLost, the return as VolumeBack.
class VolumeReports {
public:
    // The volume has just been opened at this state, or with nothing known yet (a sound system
    // that has not answered): the listener reads it itself, so nothing is told now. A level that
    // comes later is told as VolumeBack; a loss before any level came has nothing to tell.
    void start(Volume::Listener listener, std::optional<VolumeChanged> now);
    // Closed: nothing more is told.
    void stop();

    // Whether tell(now) would tell anything.
    bool differs(const std::optional<VolumeChanged>& now) const;
    // now is the volume as it is, nothing while it is lost. moved: the volume stands for another
    // device than before, which is news even at the same level. Only from the event loop, and as
    // the caller's last step: the listener may close the volume.
    void tell(const std::optional<VolumeChanged>& now, bool moved = false);

private:
    Volume::Listener listener_;
    std::optional<VolumeChanged> shown_;  // nothing after a loss was told
};
