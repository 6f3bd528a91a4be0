#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "platform/mixer_service.h"

// A scriptable mixer: devices with destination lines, volume controls, calls that fail on demand,
// and change reports that queue up until the test delivers them, as a real event loop would.
class SimMixer : public MixerService {
public:
    struct Destination {
        std::uint32_t componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        std::uint32_t lineId = 0;
        std::optional<MixerControl> volume;  // none: the line has no volume control
    };
    struct Device {
        std::vector<Destination> destinations;
    };

    std::vector<Device> devices;
    std::map<std::uint32_t, std::uint32_t> values;  // by control id

    bool failOpen = false;
    bool failVolumeControl = false;
    bool failRead = false;
    bool failWrite = false;

    std::vector<std::uint32_t> writes;  // every value written, in order
    int openHandles = 0;
    int closes = 0;

    // One device with the speakers' control (id 7) over a range, at a level.
    static SimMixer withSpeakers(std::int32_t minimum, std::int32_t maximum, std::uint32_t level);

    // Another program changes a control.
    void externalChange(std::uint32_t controlId, std::uint32_t value);
    // Hands every queued change report to its receiver; returns how many were delivered.
    int deliverChanges();

    std::optional<Handle> open(unsigned device, ChangeReport onChange) override;
    unsigned destinationCount(unsigned device) override;
    std::optional<MixerLine> destination(Handle mixer, unsigned index) override;
    std::optional<MixerControl> volumeControl(Handle mixer, std::uint32_t lineId) override;
    std::optional<std::uint32_t> value(Handle mixer, std::uint32_t controlId) override;
    bool setValue(Handle mixer, std::uint32_t controlId, std::uint32_t value) override;
    void close(Handle mixer) override;

private:
    struct Client {
        unsigned device;
        ChangeReport onChange;
    };
    const Device* deviceOf(Handle mixer) const;
    void announce();

    std::map<Handle, Client> clients_;
    Handle nextHandle_ = 0x100;
    std::deque<Handle> pending_;
};
