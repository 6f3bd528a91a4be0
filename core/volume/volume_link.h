#pragma once

#include <cstdint>
#include <optional>

#include "ports/volume.h"

// Levels at or below this are written as 0: the speakers are silenced. In the volume's own units,
// whatever its range.
constexpr std::int64_t SilenceThreshold = 4000;

// The strip's hold on the master volume: whether it was found, its range, and the silence rule on
// every write.
class VolumeLink {
public:
    explicit VolumeLink(Volume& volume) : volume_(volume) {}

    // True once the volume was found and read; never changes afterwards.
    bool available() const { return available_; }
    VolumeRange range() const { return volume_.range(); }

    // Finds the volume and reads its level. Nothing when there is no output or no readable volume:
    // the strip then has no volume for good, and nothing stays open.
    std::optional<std::uint32_t> open(Volume::Listener listener);
    // Writes a level, silencing the speakers at or below SilenceThreshold.
    void apply(std::int64_t level);
    void close();

private:
    Volume& volume_;
    bool available_ = false;
};
