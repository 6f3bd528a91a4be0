#include "platform/alsa/alsa_mixer.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/alsa/volume_mapping.h"

static_assert(volume_mapping::kDbGainMute == SND_CTL_TLV_DB_GAIN_MUTE);

namespace {

constexpr const char* kDefaultDevice = "default";

// Errors after which the card or server is gone for good; anything else (EINVAL, EAGAIN) is a
// failed call on a working mixer.
bool isDeadError(int err) {
    switch (-err) {
        case ENODEV:
        case ENXIO:
        case EIO:
        case EBADF:
        case EBADFD:
        case EPIPE:
        case ENOTCONN:
        case ECONNRESET:
        case ECONNREFUSED:
        case ESHUTDOWN: return true;
        default: return false;
    }
}

int onElementEvent(snd_mixer_elem_t* elem, unsigned int /*mask*/) {
    // Any mask counts: a value, an info change, or removal (all bits).
    *static_cast<bool*>(snd_mixer_elem_get_callback_private(elem)) = true;
    return 0;
}

int onMixerEvent(snd_mixer_t* alsa, unsigned int mask, snd_mixer_elem_t* elem) {
    bool* changed = static_cast<bool*>(snd_mixer_get_callback_private(alsa));
    if (mask & SND_CTL_EVENT_MASK_ADD) {
        snd_mixer_elem_set_callback(elem, onElementEvent);
        snd_mixer_elem_set_callback_private(elem, changed);
    }
    *changed = true;
    return 0;
}

// Opens the "default" mixer with its simple elements. With changed given, every later event of
// the mixer or its elements sets it.
snd_mixer_t* openDefault(bool* changed) {
    snd_mixer_t* alsa = nullptr;
    if (snd_mixer_open(&alsa, 0) < 0) {
        return nullptr;
    }
    if (snd_mixer_attach(alsa, kDefaultDevice) < 0 || snd_mixer_selem_register(alsa, nullptr, nullptr) < 0) {
        snd_mixer_close(alsa);
        return nullptr;
    }
    if (changed) {
        snd_mixer_set_callback(alsa, onMixerEvent);
        snd_mixer_set_callback_private(alsa, changed);
    }
    if (snd_mixer_load(alsa) < 0) {
        snd_mixer_close(alsa);
        return nullptr;
    }
    if (changed) {
        *changed = false;  // loading announced every element
    }
    return alsa;
}

std::vector<snd_mixer_elem_t*> playbackElements(snd_mixer_t* alsa) {
    std::vector<snd_mixer_elem_t*> result;
    for (snd_mixer_elem_t* elem = snd_mixer_first_elem(alsa); elem; elem = snd_mixer_elem_next(elem)) {
        if (snd_mixer_selem_has_playback_volume(elem)) {
            result.push_back(elem);
        }
    }
    return result;
}

// The speakers are "Master"; a mixer without one has its first playback volume as its main one,
// which is what tray mixers take too.
std::size_t speakersIndex(const std::vector<snd_mixer_elem_t*>& elems) {
    for (std::size_t i = 0; i < elems.size(); ++i) {
        if (std::strcmp(snd_mixer_selem_get_name(elems[i]), "Master") == 0 &&
            snd_mixer_selem_get_index(elems[i]) == 0) {
            return i;
        }
    }
    return 0;
}

std::vector<long> readRaws(snd_mixer_elem_t* elem, int& err) {
    std::vector<long> raws;
    err = 0;
    for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
        const auto channel = static_cast<snd_mixer_selem_channel_id_t>(ch);
        if (!snd_mixer_selem_has_playback_channel(elem, channel)) {
            continue;
        }
        long raw = 0;
        err = snd_mixer_selem_get_playback_volume(elem, channel, &raw);
        if (err < 0) {
            return {};
        }
        raws.push_back(raw);
    }
    return raws;
}

struct DbRange {
    long min = 0;
    long max = 0;
};

std::optional<DbRange> dbRange(snd_mixer_elem_t* elem) {
    DbRange range;
    if (snd_mixer_selem_get_playback_dB_range(elem, &range.min, &range.max) < 0 || range.max <= range.min) {
        return std::nullopt;
    }
    return range;
}

// The element's level as shown, from its loudest channel.
std::optional<std::uint32_t> presented(snd_mixer_elem_t* elem, const std::vector<long>& raws) {
    if (raws.empty()) {
        return std::nullopt;
    }
    const long loudest = *std::max_element(raws.begin(), raws.end());
    if (const auto range = dbRange(elem)) {
        long dB = 0;
        if (snd_mixer_selem_ask_playback_vol_dB(elem, loudest, &dB) >= 0) {
            return volume_mapping::dbToPresented(dB, range->min, range->max);
        }
    }
    long rawMin = 0;
    long rawMax = 0;
    if (snd_mixer_selem_get_playback_volume_range(elem, &rawMin, &rawMax) < 0) {
        return std::nullopt;
    }
    return volume_mapping::rawToPresented(loudest, rawMin, rawMax);
}

}  // namespace

// A card or server that has gone gives no descriptor to wait on, so only while one is lost do we look
// again, once a second.
constexpr std::chrono::milliseconds kRetryInterval{1000};

AlsaMixer::AlsaMixer(FdWatcher& watcher)
    : watcher_(watcher), retry_(watcher, kRetryInterval, [this] { retry(); }) {}

AlsaMixer::~AlsaMixer() {
    for (auto& [handle, mixer] : mixers_) {
        release(*mixer);
    }
}

std::optional<MixerService::Handle> AlsaMixer::open(unsigned device, ChangeReport onChange) {
    if (device != 0) {
        return std::nullopt;
    }
    auto mixer = std::make_unique<Mixer>();
    mixer->alsa = openDefault(&mixer->changed);
    if (!mixer->alsa) {
        return std::nullopt;
    }
    mixer->ownWrites = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (mixer->ownWrites < 0) {
        snd_mixer_close(mixer->alsa);
        return std::nullopt;
    }
    mixer->onChange = std::move(onChange);

    const Handle handle = nextHandle_++;
    Mixer& opened = *mixer;
    mixers_.emplace(handle, std::move(mixer));
    watcher_.watch(opened.ownWrites, POLLIN, [this, handle](short) { onOwnWrite(handle); });
    syncDescriptors(handle, opened);
    return handle;
}

unsigned AlsaMixer::destinationCount(unsigned device) {
    if (device != 0) {
        return 0;
    }
    for (const auto& [handle, mixer] : mixers_) {
        if (!mixer->lost) {
            return static_cast<unsigned>(playbackElements(mixer->alsa).size());
        }
    }
    snd_mixer_t* alsa = openDefault(nullptr);
    if (!alsa) {
        return 0;
    }
    const auto count = static_cast<unsigned>(playbackElements(alsa).size());
    snd_mixer_close(alsa);
    return count;
}

std::optional<MixerLine> AlsaMixer::destination(Handle handle, unsigned index) {
    Mixer* mixer = find(handle);
    if (!mixer || mixer->lost) {
        return std::nullopt;
    }
    const auto elems = playbackElements(mixer->alsa);
    if (index >= elems.size()) {
        return std::nullopt;
    }
    snd_mixer_elem_t* elem = elems[index];
    MixerLine line;
    line.lineId = idOf(*mixer, snd_mixer_selem_get_name(elem), snd_mixer_selem_get_index(elem));
    if (index == speakersIndex(elems)) {
        line.componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    } else if (std::strstr(snd_mixer_selem_get_name(elem), "Headphone")) {
        line.componentType = MIXERLINE_COMPONENTTYPE_DST_HEADPHONES;
    } else {
        line.componentType = MIXERLINE_COMPONENTTYPE_DST_UNDEFINED;
    }
    return line;
}

// A line has one control, its volume, so both share the id.
std::optional<MixerControl> AlsaMixer::volumeControl(Handle handle, std::uint32_t lineId) {
    Mixer* mixer = find(handle);
    if (!mixer || mixer->lost || !element(*mixer, lineId)) {
        return std::nullopt;
    }
    MixerControl control;
    control.controlId = lineId;
    control.minimum = 0;
    control.maximum = static_cast<std::int32_t>(volume_mapping::kPresentedMax);
    return control;
}

std::optional<std::uint32_t> AlsaMixer::value(Handle handle, std::uint32_t controlId) {
    Mixer* mixer = find(handle);
    if (!mixer || mixer->lost) {
        return std::nullopt;
    }
    snd_mixer_elem_t* elem = element(*mixer, controlId);
    if (!elem) {
        return std::nullopt;
    }
    int err = 0;
    const auto raws = readRaws(elem, err);
    if (err < 0) {
        if (isDeadError(err)) {
            markLost(*mixer);
        }
        return std::nullopt;
    }
    // Where the element has fewer steps than the scale, our own last write is what we say, as long
    // as nobody has moved the element since.
    const auto written = mixer->written.find(controlId);
    if (written != mixer->written.end() && written->second.raws == raws) {
        return written->second.value;
    }
    return presented(elem, raws);
}

bool AlsaMixer::setValue(Handle handle, std::uint32_t controlId, std::uint32_t value) {
    if (value > volume_mapping::kPresentedMax) {
        return false;
    }
    const auto before = this->value(handle, controlId);
    Mixer* mixer = find(handle);
    if (!before || !mixer || mixer->lost) {
        return false;
    }
    snd_mixer_elem_t* elem = element(*mixer, controlId);
    int err = 0;
    const auto rawsBefore = readRaws(elem, err);

    if (const auto range = dbRange(elem)) {
        // Round toward the move, so that a small step still moves the element.
        const auto round = value > *before   ? volume_mapping::Round::Up
                           : value < *before ? volume_mapping::Round::Down
                                             : volume_mapping::Round::Nearest;
        const long dB = volume_mapping::presentedToDb(value, range->min, range->max, round);
        err = snd_mixer_selem_set_playback_dB_all(elem, dB, static_cast<int>(round));
    } else {
        long rawMin = 0;
        long rawMax = 0;
        err = snd_mixer_selem_get_playback_volume_range(elem, &rawMin, &rawMax);
        if (err >= 0) {
            err = snd_mixer_selem_set_playback_volume_all(
                elem, volume_mapping::presentedToRaw(value, rawMin, rawMax));
        }
    }
    if (err < 0) {
        if (isDeadError(err)) {
            markLost(*mixer);
        }
        return false;
    }

    const auto raws = readRaws(elem, err);
    mixer->written[controlId] = Written{value, raws};
    // Not every backend echoes a client's own write (the PulseAudio plugin does not), so announce
    // it ourselves, from the event loop.
    if (value != *before || raws != rawsBefore) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = write(mixer->ownWrites, &one, sizeof one);
    }
    return true;
}

void AlsaMixer::close(Handle handle) {
    const auto it = mixers_.find(handle);
    if (it == mixers_.end()) {
        return;
    }
    release(*it->second);
    mixers_.erase(it);
}

bool AlsaMixer::lost(Handle handle) const {
    const Mixer* mixer = find(handle);
    return mixer && mixer->lost;
}

bool AlsaMixer::lost() const {
    return std::any_of(mixers_.begin(), mixers_.end(), [](const auto& entry) { return entry.second->lost; });
}

AlsaMixer::Mixer* AlsaMixer::find(Handle handle) const {
    const auto it = mixers_.find(handle);
    return it == mixers_.end() ? nullptr : it->second.get();
}

// Ids follow the element's name, not its place, so they survive elements coming and going.
std::uint32_t AlsaMixer::idOf(Mixer& mixer, const std::string& name, unsigned index) {
    const auto key = std::make_pair(name, index);
    const auto it = std::find(mixer.ids.begin(), mixer.ids.end(), key);
    if (it != mixer.ids.end()) {
        return static_cast<std::uint32_t>(it - mixer.ids.begin());
    }
    mixer.ids.push_back(key);
    return static_cast<std::uint32_t>(mixer.ids.size() - 1);
}

snd_mixer_elem_t* AlsaMixer::element(Mixer& mixer, std::uint32_t controlId) const {
    if (controlId >= mixer.ids.size()) {
        return nullptr;
    }
    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_name(id, mixer.ids[controlId].first.c_str());
    snd_mixer_selem_id_set_index(id, mixer.ids[controlId].second);
    snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer.alsa, id);
    return elem && snd_mixer_selem_has_playback_volume(elem) ? elem : nullptr;
}

void AlsaMixer::syncDescriptors(Handle handle, Mixer& mixer) {
    const int count = snd_mixer_poll_descriptors_count(mixer.alsa);
    std::vector<pollfd> fds(static_cast<std::size_t>(std::max(count, 0)));
    const int filled = snd_mixer_poll_descriptors(mixer.alsa, fds.data(), static_cast<unsigned>(fds.size()));
    fds.resize(static_cast<std::size_t>(std::max(filled, 0)));
    std::vector<std::pair<int, short>> wanted;
    for (const pollfd& fd : fds) {
        wanted.emplace_back(fd.fd, fd.events);
    }
    for (const auto& entry : mixer.watched) {
        if (std::find(wanted.begin(), wanted.end(), entry) == wanted.end()) {
            watcher_.unwatch(entry.first);
        }
    }
    for (const auto& entry : wanted) {
        if (std::find(mixer.watched.begin(), mixer.watched.end(), entry) == mixer.watched.end()) {
            const int fd = entry.first;
            watcher_.watch(fd, entry.second,
                           [this, handle, fd](short revents) { onAlsaReady(handle, fd, revents); });
        }
    }
    mixer.watched = std::move(wanted);
}

void AlsaMixer::onAlsaReady(Handle handle, int fd, short revents) {
    Mixer* mixer = find(handle);
    if (!mixer || mixer->lost) {
        return;
    }
    // ALSA wants the whole set back to translate the revents (plugins keep their own state).
    std::vector<pollfd> fds;
    for (const auto& [watchedFd, events] : mixer->watched) {
        fds.push_back(pollfd{watchedFd, events, watchedFd == fd ? revents : short{0}});
    }
    unsigned short translated = 0;
    const int err = snd_mixer_poll_descriptors_revents(mixer->alsa, fds.data(),
                                                       static_cast<unsigned>(fds.size()), &translated);
    constexpr int kGone = POLLERR | POLLHUP | POLLNVAL;
    if ((revents & kGone) || err < 0 || (translated & kGone)) {
        markLost(*mixer);
        return;
    }
    finishBatch(handle, *mixer, false);
}

void AlsaMixer::onOwnWrite(Handle handle) {
    Mixer* mixer = find(handle);
    if (!mixer || mixer->lost) {
        return;
    }
    std::uint64_t count = 0;
    const bool pending = read(mixer->ownWrites, &count, sizeof count) == sizeof count;
    finishBatch(handle, *mixer, pending);
}

// Takes in whatever ALSA has pending, so that our write and its echo (hardware cards send one)
// make a single report.
void AlsaMixer::finishBatch(Handle handle, Mixer& mixer, bool ownWrite) {
    const int err = snd_mixer_handle_events(mixer.alsa);
    if (err < 0 && err != -EAGAIN && err != -EINTR) {
        // Still readable and failing on every call: the connection is gone, stop watching it.
        markLost(mixer);
        return;
    }
    syncDescriptors(handle, mixer);
    if (!ownWrite) {
        std::uint64_t count = 0;
        ownWrite = read(mixer.ownWrites, &count, sizeof count) == sizeof count;
    }
    if (!mixer.changed && !ownWrite) {
        return;
    }
    mixer.changed = false;
    // The report may close this very handle: call a copy, and touch nothing after it.
    const ChangeReport report = mixer.onChange;
    if (report) {
        report();
    }
}

void AlsaMixer::release(Mixer& mixer) {
    for (const auto& entry : mixer.watched) {
        watcher_.unwatch(entry.first);
    }
    mixer.watched.clear();
    if (mixer.ownWrites >= 0) {
        watcher_.unwatch(mixer.ownWrites);
        ::close(mixer.ownWrites);
        mixer.ownWrites = -1;
    }
    if (mixer.alsa) {
        snd_mixer_close(mixer.alsa);
        mixer.alsa = nullptr;
    }
}

void AlsaMixer::markLost(Mixer& mixer) {
    release(mixer);
    mixer.lost = true;
    mixer.changed = false;
    mixer.written.clear();
    retry_.schedule();
}

void AlsaMixer::retry() {
    std::vector<Handle> back;
    for (auto& [handle, mixer] : mixers_) {
        if (!mixer->lost) {
            continue;
        }
        snd_mixer_t* alsa = openDefault(&mixer->changed);
        const int ownWrites = alsa ? eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) : -1;
        if (ownWrites < 0) {
            if (alsa) {
                snd_mixer_close(alsa);
            }
            continue;
        }
        mixer->alsa = alsa;
        mixer->ownWrites = ownWrites;
        mixer->lost = false;
        const Handle h = handle;
        watcher_.watch(ownWrites, POLLIN, [this, h](short) { onOwnWrite(h); });
        syncDescriptors(handle, *mixer);
        back.push_back(handle);
    }
    if (lost()) {
        retry_.schedule();
    }
    // The level may have changed while it was away: every client reads it afresh. A report may
    // close its own handle, so look each one up again.
    for (const Handle handle : back) {
        if (Mixer* mixer = find(handle); mixer && mixer->onChange) {
            const ChangeReport report = mixer->onChange;
            report();
        }
    }
}
