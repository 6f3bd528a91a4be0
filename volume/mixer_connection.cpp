/*
 * Finds the speakers' volume control on device 0 and keeps its handle, range and level in one
 * state record. open() has to succeed before levels are read or written, because both use the
 * handle and control id it stores.
 */
#include "volume/mixer_connection.h"

std::optional<std::uint32_t> MixerConnection::open(MixerService::ChangeReport onChange) {
    constexpr unsigned device = 0;
    state_.MixerHandle = service_.open(device, std::move(onChange)).value_or(0);
    // Asked after opening, because a service such as MixerChoice counts with whichever service
    // opened last.
    const unsigned destinations = service_.destinationCount(device);

    std::optional<MixerLine> speakers;
    for (unsigned i = 0; i < destinations; ++i) {
        const auto line = service_.destination(state_.MixerHandle, i);
        if (line && line->componentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) {
            speakers = line;
            break;
        }
    }

    // A speakers line whose volume cannot be found or read is no more use than no line at all:
    // going on would drive the bar from an unsettled control.
    std::optional<MixerControl> control;
    std::optional<std::uint32_t> level;
    if (speakers) {
        control = service_.volumeControl(state_.MixerHandle, speakers->lineId);
    }
    if (control) {
        level = service_.value(state_.MixerHandle, control->controlId);
    }
    // Each step runs only if the one before it succeeded, so an empty level covers a missing line,
    // a missing control and a failed reading alike.
    if (!level) {
        if (state_.MixerHandle != 0) {
            service_.close(state_.MixerHandle);
            state_.MixerHandle = 0;
        }
        return std::nullopt;
    }

    state_.MixerAvailable = true;
    state_.VolumeControl = {control->controlId, control->minimum, control->maximum};
    state_.LevelValue = *level;
    return level;
}

std::uint32_t MixerConnection::ReadLevel() {
    if (auto v = service_.value(state_.MixerHandle, state_.VolumeControl.ControlId)) {
        state_.LevelValue = *v;
    }
    return state_.LevelValue;
}

void MixerConnection::ApplyLevel(std::int64_t level) {
    // The comparison is signed and 64 bits wide, so negative levels count as silence: -1 and 4000
    // both write 0, while 4001 is written unchanged.
    state_.LevelValue = level <= SilenceThreshold ? 0 : static_cast<std::uint32_t>(level);
    service_.setValue(state_.MixerHandle, state_.VolumeControl.ControlId, state_.LevelValue);
}

void MixerConnection::CloseMixer() {
    service_.close(state_.MixerHandle);
    state_.MixerHandle = 0;
}
