#include "core/volume/volume_link.h"

#include <utility>

std::optional<std::uint32_t> VolumeLink::open(Volume::Listener listener) {
    if (!volume_.open(std::move(listener))) {
        return std::nullopt;
    }
    // A volume that cannot be read is no more use than none: going on would drive the bar from a
    // level nobody knows.
    const auto level = volume_.level();
    if (!level) {
        volume_.close();
        return std::nullopt;
    }
    available_ = true;
    return level;
}

void VolumeLink::apply(std::int64_t level) {
    volume_.setLevel(level <= SilenceThreshold ? 0 : static_cast<std::uint32_t>(level));
}

void VolumeLink::close() {
    volume_.close();
}
