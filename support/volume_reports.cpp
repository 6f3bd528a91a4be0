/*
 * Compares each state with the last one shown and picks a change, a loss, a return, or silence.
 */
#include "support/volume_reports.h"

#include <utility>

void VolumeReports::start(Volume::Listener listener, std::optional<VolumeChanged> now) {
    listener_ = std::move(listener);
    shown_ = now;
}

void VolumeReports::stop() {
    listener_ = nullptr;
    shown_.reset();
}

bool VolumeReports::differs(const std::optional<VolumeChanged>& now) const {
    return now != shown_;
}

void VolumeReports::tell(const std::optional<VolumeChanged>& now, bool moved) {
    if (!listener_ || (!differs(now) && !(moved && now && shown_))) {
        return;
    }
    VolumeReport report = VolumeLost{};
    if (now && shown_) {
        report = *now;
    } else if (now) {
        report = VolumeBack{now->level, now->muted};
    }
    // Stored before the call, so that a stop() or another tell() made by the listener is not
    // overwritten afterwards.
    shown_ = now;
    // The listener may close the volume, and so reset listener_ while it runs.
    const Volume::Listener listener = listener_;
    listener(report);
}
