#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// Component type of the destination line that feeds the speakers.
constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_DST_UNDEFINED = 0;
constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_DST_HEADPHONES = 5;
constexpr std::uint32_t MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;

struct MixerLine {
    std::uint32_t componentType = 0;
    std::uint32_t lineId = 0;
};

struct MixerControl {
    std::uint32_t controlId = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
};

// The system's audio mixer as the program sees it: numbered devices, each with destination lines,
// each line with at most one volume control. Calls that fail return false or nothing; none throws.
class MixerService {
public:
    using Handle = std::uintptr_t;  // 0 is never a valid handle
    using ChangeReport = std::function<void()>;

    virtual ~MixerService() = default;

    // Opens a device. After a successful open, every later change of any control of that device,
    // the program's own writes included, is announced through onChange, on the UI thread, from the
    // event loop (never from inside another call of this interface).
    virtual std::optional<Handle> open(unsigned device, ChangeReport onChange) = 0;
    // Number of destination lines of a device; 0 when the device does not exist.
    virtual unsigned destinationCount(unsigned device) = 0;
    virtual std::optional<MixerLine> destination(Handle mixer, unsigned index) = 0;
    // The line's volume control.
    virtual std::optional<MixerControl> volumeControl(Handle mixer, std::uint32_t lineId) = 0;
    virtual std::optional<std::uint32_t> value(Handle mixer, std::uint32_t controlId) = 0;
    // Sets all channels of the control to one value.
    virtual bool setValue(Handle mixer, std::uint32_t controlId, std::uint32_t value) = 0;
    virtual void close(Handle mixer) = 0;
};
