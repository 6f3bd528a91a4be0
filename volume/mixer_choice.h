#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/mixer_service.h"

// Several mixer services in order of preference, as one: each open goes to the first of them that
// opens the device, and everything done with that handle goes to the same service.
class MixerChoice : public MixerService {
public:
    explicit MixerChoice(std::vector<MixerService*> services) : services_(std::move(services)) {}

    std::optional<Handle> open(unsigned device, ChangeReport onChange) override;
    // Counted by the service that opened last; before any open, by the first that has lines.
    unsigned destinationCount(unsigned device) override;
    std::optional<MixerLine> destination(Handle mixer, unsigned index) override;
    std::optional<MixerControl> volumeControl(Handle mixer, std::uint32_t lineId) override;
    std::optional<std::uint32_t> value(Handle mixer, std::uint32_t controlId) override;
    bool setValue(Handle mixer, std::uint32_t controlId, std::uint32_t value) override;
    void close(Handle mixer) override;

    // The service behind a handle, or none.
    MixerService* serviceOf(Handle mixer) const;

private:
    struct Opened {
        MixerService* service;
        Handle inner;
    };
    const Opened* find(Handle mixer) const;

    std::vector<MixerService*> services_;
    std::map<Handle, Opened> opened_;
    MixerService* lastOpened_ = nullptr;
    Handle nextHandle_ = 1;
};
