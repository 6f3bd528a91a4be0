/*
 * Forwards to the volume and pairs close with open, even one that found nothing.
 */
#include "core/volume/volume_link.h"

#include <utility>

bool VolumeLink::open(Volume::Listener listener) {
    opened_ = true;
    available_ = volume_.open(std::move(listener));
    return available_;
}

void VolumeLink::apply(Level level) {
    // 4000 becomes 0, 4001 passes unchanged.
    volume_.setLevel(level <= SilenceThreshold ? 0 : level);
}

void VolumeLink::close() {
    if (std::exchange(opened_, false)) {
        volume_.close();
    }
}
