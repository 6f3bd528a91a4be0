#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/mixer_service.h"

constexpr std::uint32_t SilenceThreshold = 4000;

// The speakers' volume control as found at start.
struct VolumeControlRecord {
    std::uint32_t ControlId = 0;
    std::int32_t Minimum = 0;
    std::int32_t Maximum = 0;
};

// Mixer state shared by the handlers; fresh for every window.
struct MixerState {
    MixerService::Handle MixerHandle = 0;
    bool MixerAvailable = false;
    VolumeControlRecord VolumeControl;
    std::uint32_t LevelValue = 0;  // the one value read from or written to the control
};

// The one place that talks to the mixer service about the speakers' volume.
class MixerConnection {
public:
    explicit MixerConnection(MixerService& service) : service_(service) {}

    const MixerState& state() const { return state_; }

    // Opens device 0, finds the first destination of the speakers type and its volume control,
    // and reads the level. Returns the level, or nothing when there is no usable control, in which
    // case the mixer stays unavailable.
    std::optional<std::uint32_t> open(MixerService::ChangeReport onChange);
    // The control's value; after a failed read, the previous one.
    std::uint32_t ReadLevel();
    // Writes a level, silencing the speakers at or below SilenceThreshold.
    void ApplyLevel(std::int64_t level);
    void CloseMixer();

private:
    MixerService& service_;
    MixerState state_;
};
