#pragma once

#include <cstdint>
#include <optional>

#include "ports/events.h"
#include "ports/volume.h"
#include "support/volume_scale.h"

// A volume shown on the strip's 0..65535 scale that answers reads from the state its adapter keeps:
// the adapter says what it knows now, and the reads follow from that.
class ScaledVolume : public Volume {
public:
    VolumeRange range() const final { return VolumeRange{0, volume_scale::Top}; }
    std::optional<Level> level() const final {
        const auto now = current();
        return now ? std::optional(now->level) : std::nullopt;
    }
    bool muted() const final {
        const auto now = current();
        return now && now->muted;
    }

protected:
    // The level and mute state as last read; nothing while the volume is closed, lost, or not
    // known yet.
    virtual std::optional<VolumeChanged> current() const = 0;
};
