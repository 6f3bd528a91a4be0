#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/delayed_call.h"
#include "platform/fd_watcher.h"
#include "platform/mixer_service.h"

// ALSA's own types (snd_mixer_t, snd_mixer_elem_t), so that users need no ALSA headers.
struct _snd_mixer;
struct _snd_mixer_elem;

// The mixer service on ALSA's simple mixer interface. Device 0 is ALSA's "default" control device
// (PulseAudio's master volume where the pulse plugin is configured); there are no other devices.
// Lines are the simple elements with a playback volume; each line's one control is that volume,
// shown as 0..65535. Change reports come through the FdWatcher, never from a thread or a timer.
class AlsaMixer : public MixerService {
public:
    explicit AlsaMixer(FdWatcher& watcher);
    ~AlsaMixer() override;
    AlsaMixer(const AlsaMixer&) = delete;
    AlsaMixer& operator=(const AlsaMixer&) = delete;

    std::optional<Handle> open(unsigned device, ChangeReport onChange) override;
    unsigned destinationCount(unsigned device) override;
    std::optional<MixerLine> destination(Handle mixer, unsigned index) override;
    std::optional<MixerControl> volumeControl(Handle mixer, std::uint32_t lineId) override;
    std::optional<std::uint32_t> value(Handle mixer, std::uint32_t controlId) override;
    bool setValue(Handle mixer, std::uint32_t controlId, std::uint32_t value) override;
    void close(Handle mixer) override;

    // True once the card or sound server behind the handle has gone away. Such a handle watches
    // nothing and reports nothing; value() gives nothing and setValue() fails until it is closed
    // and the device opened anew.
    bool lost(Handle mixer) const;
    // True when any open handle is lost.
    bool lost() const;

private:
    struct Written {
        std::uint32_t value = 0;
        std::vector<long> raws;
    };
    struct Mixer {
        _snd_mixer* alsa = nullptr;
        ChangeReport onChange;
        std::vector<std::pair<int, short>> watched;  // ALSA's poll descriptors as registered
        int ownWrites = -1;                          // eventfd, readable after setValue changed something
        bool lost = false;
        bool changed = false;                               // set by ALSA's callbacks during handle_events
        std::vector<std::pair<std::string, unsigned>> ids;  // selem name and index, by control id
        std::map<std::uint32_t, Written> written;
    };

    Mixer* find(Handle mixer) const;
    std::uint32_t idOf(Mixer& mixer, const std::string& name, unsigned index);
    _snd_mixer_elem* element(Mixer& mixer, std::uint32_t controlId) const;
    void syncDescriptors(Handle handle, Mixer& mixer);
    void onAlsaReady(Handle handle, int fd, short revents);
    void onOwnWrite(Handle handle);
    void finishBatch(Handle handle, Mixer& mixer, bool ownWrite);
    void release(Mixer& mixer);
    void markLost(Mixer& mixer);
    void retry();

    FdWatcher& watcher_;
    // Only while a device is lost: a healthy mixer keeps no timer at all.
    DelayedCall retry_;
    std::map<Handle, std::unique_ptr<Mixer>> mixers_;
    Handle nextHandle_ = 1;
};
