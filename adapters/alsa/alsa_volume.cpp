#include "adapters/alsa/alsa_volume.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adapters/alsa/alsa_outputs.h"
#include "support/volume_scale.h"

static_assert(volume_scale::DbGainMute == SND_CTL_TLV_DB_GAIN_MUTE);

namespace {

using alsa_outputs::DefaultDevice;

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

bool throughPulse(snd_config_t* top, const char* name, int depth);

// Whether a control device's definition leads to the PulseAudio plugin: its own type, or that of
// the device it wraps (remap's child, by name or defined in place).
bool definitionThroughPulse(snd_config_t* top, snd_config_t* definition, int depth) {
    const char* text = nullptr;
    if (snd_config_get_string(definition, &text) >= 0) {
        return throughPulse(top, text, depth + 1);  // another device's name
    }
    snd_config_t* node = nullptr;
    if (snd_config_search(definition, "type", &node) >= 0 && snd_config_get_string(node, &text) >= 0 &&
        std::strcmp(text, "pulse") == 0) {
        return true;
    }
    return snd_config_search(definition, "child", &node) >= 0 && depth < 8 &&
           definitionThroughPulse(top, node, depth + 1);
}

// Whether the control device of that name reaches its mixer through the PulseAudio plugin, as
// ALSA's configuration defines it (its hooks run and its arguments filled in, as when it is
// opened). Nothing is opened: opening the plugin connects to the server, and waits for an answer.
bool throughPulse(snd_config_t* top, const char* name, int depth) {
    snd_config_t* definition = nullptr;
    if (depth >= 8 || snd_config_search_definition(top, "ctl", name, &definition) < 0) {
        return false;
    }
    const bool through = definitionThroughPulse(top, definition, depth);
    snd_config_delete(definition);
    return through;
}

// Whether a control device is the sound server's. The configuration is read as opening it would
// read it: Debian's, for one, takes in the plugin's definitions only while a server takes
// connections.
bool deviceThroughPulse(const std::string& device) {
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0) {
        return false;  // no configuration: the device does not open either
    }
    const bool through = throughPulse(top, device.c_str(), 0);
    snd_config_unref(top);
    return through;
}

// The master volume is "Master"; a mixer without one has its first playback volume as its main one.
snd_mixer_elem_t* masterElement(snd_mixer_t* alsa) {
    snd_mixer_elem_t* first = nullptr;
    for (snd_mixer_elem_t* elem = snd_mixer_first_elem(alsa); elem; elem = snd_mixer_elem_next(elem)) {
        if (!snd_mixer_selem_has_playback_volume(elem)) {
            continue;
        }
        if (std::strcmp(snd_mixer_selem_get_name(elem), "Master") == 0 &&
            snd_mixer_selem_get_index(elem) == 0) {
            return elem;
        }
        if (!first) {
            first = elem;
        }
    }
    return first;
}

// The element's playback channels, in the simple mixer's numbering.
std::vector<snd_mixer_selem_channel_id_t> playbackChannels(snd_mixer_elem_t* elem) {
    std::vector<snd_mixer_selem_channel_id_t> channels;
    for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
        const auto channel = static_cast<snd_mixer_selem_channel_id_t>(ch);
        if (snd_mixer_selem_has_playback_channel(elem, channel)) {
            channels.push_back(channel);
        }
    }
    return channels;
}

// The raw value of each playback channel, in the order of playbackChannels().
std::vector<long> readRaws(snd_mixer_elem_t* elem, int& err) {
    std::vector<long> raws;
    err = 0;
    for (const auto channel : playbackChannels(elem)) {
        long raw = 0;
        err = snd_mixer_selem_get_playback_volume(elem, channel, &raw);
        if (err < 0) {
            return {};
        }
        raws.push_back(raw);
    }
    return raws;
}

// Muted only when there is a switch and no channel of it is on.
bool switchedOff(snd_mixer_elem_t* elem) {
    if (!snd_mixer_selem_has_playback_switch(elem)) {
        return false;
    }
    for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
        const auto channel = static_cast<snd_mixer_selem_channel_id_t>(ch);
        if (!snd_mixer_selem_has_playback_channel(elem, channel)) {
            continue;
        }
        int on = 0;
        if (snd_mixer_selem_get_playback_switch(elem, channel, &on) < 0 || on) {
            return false;
        }
    }
    return true;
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
std::optional<Level> presented(snd_mixer_elem_t* elem, const std::vector<long>& raws) {
    if (raws.empty()) {
        return std::nullopt;
    }
    const long loudest = *std::max_element(raws.begin(), raws.end());
    if (const auto range = dbRange(elem)) {
        long dB = 0;
        if (snd_mixer_selem_ask_playback_vol_dB(elem, loudest, &dB) >= 0) {
            return volume_scale::dbToPresented(dB, range->min, range->max);
        }
    }
    long rawMin = 0;
    long rawMax = 0;
    if (snd_mixer_selem_get_playback_volume_range(elem, &rawMin, &rawMax) < 0) {
        return std::nullopt;
    }
    return volume_scale::rawToPresented(loudest, rawMin, rawMax);
}

// A raw value for a level, moved one step further toward the move where rounding left it where it
// was: each step the user takes moves the element, as far as its range goes.
long movedToward(long raw, long before, volume_scale::Round round, long rawMin, long rawMax) {
    if (round == volume_scale::Round::Up && raw <= before && before < rawMax) {
        return before + 1;
    }
    if (round == volume_scale::Round::Down && raw >= before && before > rawMin) {
        return before - 1;
    }
    return raw;
}

std::optional<long> dbOf(snd_mixer_elem_t* elem, long raw) {
    long dB = 0;
    if (snd_mixer_selem_ask_playback_vol_dB(elem, raw, &dB) < 0) {
        return std::nullopt;
    }
    return dB;
}

// The raw value whose dB is nearest. Silence (the lowest step, where the range mutes there) is
// never the nearest to a level that can be heard: a quiet channel stays audible.
long nearestRaw(snd_mixer_elem_t* elem, long dB, long rawMin, long rawMax) {
    long below = rawMin;
    long above = rawMax;
    snd_mixer_selem_ask_playback_dB_vol(elem, dB, -1, &below);
    snd_mixer_selem_ask_playback_dB_vol(elem, dB, 1, &above);
    const auto belowDb = dbOf(elem, below);
    const auto aboveDb = dbOf(elem, above);
    if (!belowDb || (*belowDb <= volume_scale::DbGainMute && aboveDb)) {
        return above;
    }
    if (!aboveDb) {
        return below;
    }
    return dB - *belowDb <= *aboveDb - dB ? below : above;
}

// The raw value of each channel for a level: the loudest channel takes the level, and the others
// keep their balance to it, as a user hears it. On a dB scale that is each channel's distance in dB
// from the loudest (on alsamixer's cubic scale, the ratio of the levels shown); on raw steps, the
// ratio of the steps above the bottom. Channels all at the bottom come back level. Nothing (and
// err set) when the element does not answer.
std::optional<std::vector<long>> balanced(snd_mixer_elem_t* elem, const std::vector<long>& raws, Level level,
                                          volume_scale::Round round, int& err) {
    long rawMin = 0;
    long rawMax = 0;
    err = snd_mixer_selem_get_playback_volume_range(elem, &rawMin, &rawMax);
    if (err < 0 || raws.empty()) {
        return std::nullopt;
    }
    const long before = *std::max_element(raws.begin(), raws.end());
    std::vector<long> wanted;
    if (const auto range = dbRange(elem)) {
        const long target = volume_scale::presentedToDb(level, range->min, range->max, round);
        long loudest = rawMin;
        err = snd_mixer_selem_ask_playback_dB_vol(elem, target, static_cast<int>(round), &loudest);
        if (err < 0) {
            return std::nullopt;
        }
        loudest = movedToward(loudest, before, round, rawMin, rawMax);
        const auto beforeDb = dbOf(elem, before);
        const auto loudestDb = dbOf(elem, loudest);
        for (const long raw : raws) {
            const auto dB = dbOf(elem, raw);
            if (!dB || !beforeDb || !loudestDb) {
                err = -EINVAL;
                return std::nullopt;
            }
            if (before <= rawMin || raw == before) {
                wanted.push_back(loudest);
            } else if (*dB <= volume_scale::DbGainMute) {
                wanted.push_back(raw);  // silent, infinitely far below the loudest: it stays so
            } else {
                wanted.push_back(nearestRaw(elem, *dB + (*loudestDb - *beforeDb), rawMin, rawMax));
            }
        }
        return wanted;
    }
    const long loudest =
        movedToward(volume_scale::presentedToRaw(level, rawMin, rawMax), before, round, rawMin, rawMax);
    for (const long raw : raws) {
        if (before <= rawMin || raw == before) {
            wanted.push_back(loudest);
        } else {
            const double ratio = static_cast<double>(loudest - rawMin) / static_cast<double>(before - rawMin);
            wanted.push_back(rawMin + std::lround(static_cast<double>(raw - rawMin) * ratio));
        }
    }
    return wanted;
}

}  // namespace

AlsaVolume::AlsaVolume(Scheduler& scheduler, FdWatcher& watcher, ThroughSoundServer throughSoundServer,
                       std::string devices)
    : scheduler_(scheduler),
      throughSoundServer_(throughSoundServer),
      descriptors_(watcher, [this](int fd, short revents) { onReady(fd, revents); }),
      ownWrites_(watcher, [this] { onOwnWrite(); }),
      reconnection_(
          scheduler,
          [this] {
              if (connect()) {
                  return true;
              }
              release();
              return false;
          },
          [this] {
              watchCards();
              report();
          }),
      devices_(std::move(devices)),
      cardWatch_(watcher, [this] { onCard(); }),
      cardRemovals_(watcher, [this] { onCardRemoved(); }) {}

AlsaVolume::~AlsaVolume() {
    close();
}

bool AlsaVolume::open(Listener listener) {
    close();
    if (refused()) {
        return false;
    }
    // Watched before the first look, so that a card that comes in between is not missed; and
    // on, so that cards that come later are listed.
    watchCards();
    open_ = true;
    listener_ = listener;
    if (connect() && state_) {
        toldOutputs_ = outputs();
        reports_.start(std::move(listener), *state_);
        return true;
    }
    release();
    toldOutputs_ = {};
    reports_.start(std::move(listener), std::nullopt);
    return false;
}

void AlsaVolume::setLevel(Level level) {
    const auto before = current();
    snd_mixer_elem_t* elem = before ? element() : nullptr;
    if (!elem || level < 0 || level > volume_scale::Top) {
        return;
    }
    // Round toward the move, so that a small step still moves the element. The level it has
    // already (a press on the bar where it stands) moves nothing: converted there and back, it could
    // land a step lower, silence even. Only the mute is then the write's business.
    const auto round = level > before->level ? volume_scale::Round::Up : volume_scale::Round::Down;
    int err = 0;
    const auto channels = playbackChannels(elem);
    const auto raws = readRaws(elem, err);
    const auto wanted = err < 0                  ? std::nullopt
                        : level == before->level ? std::optional(raws)
                                                 : balanced(elem, raws, level, round, err);
    if (failed(err) || !wanted || wanted->size() != channels.size()) {
        return;
    }
    // Raised, the loudest channel goes first; lowered, last: so that no other channel is ever the
    // loudest on the way, should anyone look in between.
    std::vector<std::size_t> order(channels.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto loudest = static_cast<std::size_t>(std::max_element(raws.begin(), raws.end()) - raws.begin());
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(loudest));
    order.insert((*wanted)[loudest] > raws[loudest] ? order.begin() : order.end(), loudest);
    for (const std::size_t i : order) {
        if ((*wanted)[i] != raws[i]) {
            err = snd_mixer_selem_set_playback_volume(elem, channels[i], (*wanted)[i]);
            if (err < 0) {
                break;
            }
        }
    }
    if (failed(err)) {
        if (alsa_) {
            wrote();  // what was written before the refusal is told
        }
        return;
    }
    // Where the element has fewer steps than the scale, our own last write is what we say, as long
    // as nobody has moved the element since.
    written_ = Written{level, readRaws(elem, err)};
    wrote();
    unmute();
}

void AlsaVolume::unmute() {
    const auto before = current();
    snd_mixer_elem_t* elem = before && before->muted ? element() : nullptr;
    if (elem && !failed(snd_mixer_selem_set_playback_switch_all(elem, 1))) {
        wrote();
    }
}

// An element without a playback switch cannot be muted: its level is the user's, and is left.
void AlsaVolume::mute() {
    const auto before = current();
    snd_mixer_elem_t* elem = before && !before->muted ? element() : nullptr;
    if (elem && snd_mixer_selem_has_playback_switch(elem) &&
        !failed(snd_mixer_selem_set_playback_switch_all(elem, 0))) {
        wrote();
    }
}

Outputs AlsaVolume::outputs() const {
    if (!current()) {
        return {};
    }
    return Outputs{outputs_, current_, true, true};
}

void AlsaVolume::chooseOutput(const std::string& id) {
    if (!open_ || !listed(id) || (id == current_ && !reconnection_.lost() && alsa_)) {
        // The one open already: chosen, it stays.
        if (open_ && listed(id)) {
            chosen_ = id;
        }
        return;
    }
    if (reconnection_.lost() || !alsa_) {
        chosen_ = id;  // taken once the volume is back
        return;
    }
    snd_mixer_t* next = alsa_outputs::openMixer(id);
    if (!next || !alsa_outputs::hasPlaybackVolume(next)) {
        if (next) {
            snd_mixer_close(next);
        }
        return;
    }
    chosen_ = id;
    release();
    alsa_ = next;
    device_ = id;
    current_ = id;
    moved_ = true;
    if (!ownWrites_.open() || !read()) {
        failed(-ENODEV);
        return;
    }
    watchDescriptors();
    // Told from the loop, as another device.
    ownWrites_.raise();
}

// A write that failed. Where the device has gone, the loss is told from the loop, never from inside
// the call that wrote.
bool AlsaVolume::failed(int err) {
    if (err >= 0) {
        return false;
    }
    if (isDeadError(err)) {
        markLost();
        scheduler_.post([weak = std::weak_ptr<AlsaVolume*>(self_)] {
            if (const auto self = weak.lock()) {
                (*self)->report();
            }
        });
    }
    return true;
}

// Not every backend echoes a client's own write (the PulseAudio plugin does not), so it is reported
// from the loop by ourselves.
void AlsaVolume::wrote() {
    read();
    if (reports_.differs(current())) {
        ownWrites_.raise();
    }
}

void AlsaVolume::close() {
    open_ = false;
    listener_ = nullptr;
    toldOutputs_ = {};
    chosen_.clear();
    moved_ = false;
    reports_.stop();
    reconnection_.forget();
    cardWatch_.stop();
    cardRemovals_.stop();
    release();
}

std::optional<VolumeChanged> AlsaVolume::current() const {
    if (!open_ || reconnection_.lost() || !alsa_) {
        return std::nullopt;
    }
    return state_;
}

bool AlsaVolume::refused() const {
    return throughSoundServer_ == ThroughSoundServer::Refuse && deviceThroughPulse(DefaultDevice);
}

bool AlsaVolume::listed(const std::string& id) const {
    return std::any_of(outputs_.begin(), outputs_.end(), [&](const Output& o) { return o.id == id; });
}

// The outputs as they are now, and which of them "default" is.
void AlsaVolume::relist() {
    const bool refuse = throughSoundServer_ == ThroughSoundServer::Refuse;
    outputs_ = alsa_outputs::list(
        [refuse](const std::string& device) { return refuse && deviceThroughPulse(device); });
    if (device_ == DefaultDevice) {
        current_ = alsa_outputs::defaultOutput(outputs_);
    }
}

// Cards that come and go are listed while the volume is there, or waited for; while it is lost,
// its reconnection looks once a second, and lists them when it is back.
void AlsaVolume::watchCards() {
    if (!cardWatch_.active()) {
        cardWatch_.start({EntryWatch::Wanted{devices_, "controlC", true}});
    }
    cardRemovals_.start(devices_);
}

// Opens the output chosen, or "default" where none is or it does not open; watches it and reads
// its master volume.
bool AlsaVolume::connect() {
    relist();
    if (!chosen_.empty() && listed(chosen_)) {
        alsa_ = alsa_outputs::openMixer(chosen_);
        device_ = chosen_;
    }
    if (!alsa_) {
        if (refused()) {
            return false;
        }
        alsa_ = alsa_outputs::openMixer(DefaultDevice);
        device_ = DefaultDevice;
    }
    current_ = device_ == DefaultDevice ? alsa_outputs::defaultOutput(outputs_) : device_;
    if (!alsa_ || !ownWrites_.open()) {
        return false;
    }
    watchDescriptors();
    return read();
}

// Watches what ALSA wants polled now (the pulse plugin's descriptors change as it works).
void AlsaVolume::watchDescriptors() {
    const int count = snd_mixer_poll_descriptors_count(alsa_);
    std::vector<pollfd> fds(static_cast<std::size_t>(std::max(count, 0)));
    const int filled = snd_mixer_poll_descriptors(alsa_, fds.data(), static_cast<unsigned>(fds.size()));
    descriptors_.sync(fds.data(), static_cast<std::size_t>(std::max(filled, 0)));
}

// The element followed, found again by name after elements came or went; where it has gone, the
// master volume is looked for afresh.
snd_mixer_elem_t* AlsaVolume::element() {
    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_name(id, elementName_.c_str());
    snd_mixer_selem_id_set_index(id, elementIndex_);
    snd_mixer_elem_t* elem = elementName_.empty() ? nullptr : snd_mixer_find_selem(alsa_, id);
    if (elem && snd_mixer_selem_has_playback_volume(elem)) {
        return elem;
    }
    written_.reset();
    elem = masterElement(alsa_);
    elementName_ = elem ? snd_mixer_selem_get_name(elem) : "";
    elementIndex_ = elem ? snd_mixer_selem_get_index(elem) : 0;
    return elem;
}

// Reads the level and switch the mixer holds (ALSA keeps them current as its events are
// handled). False when the device has gone.
bool AlsaVolume::read() {
    state_.reset();
    snd_mixer_elem_t* elem = element();
    if (!elem) {
        return true;
    }
    int err = 0;
    const auto raws = readRaws(elem, err);
    if (err < 0) {
        return !isDeadError(err);
    }
    if (written_ && written_->raws == raws) {
        state_ = VolumeChanged{written_->level, switchedOff(elem)};
    } else if (const auto level = presented(elem, raws)) {
        state_ = VolumeChanged{*level, switchedOff(elem)};
    }
    return true;
}

// A control device came, or was given its permissions: it is listed, and "default" may open now.
// A volume that was lost is looked for again by its reconnection.
void AlsaVolume::onCard() {
    if (!open_ || reconnection_.lost()) {
        return;
    }
    cardRemovals_.start(devices_);  // the folder may have just come
    if (alsa_) {
        relist();
    } else if (!connect() || !state_) {
        release();
        return;
    }
    report();
}

// One that went leaves the list; where it was the one open, its mixer tells of the loss itself.
void AlsaVolume::onCardRemoved() {
    if (!open_) {
        return;
    }
    relist();
    report();
}

void AlsaVolume::onReady(int fd, short revents) {
    if (!alsa_) {
        return;
    }
    // ALSA wants the whole set back to translate the revents (plugins keep their own state).
    std::vector<pollfd> fds;
    for (const auto& entry : descriptors_.watched()) {
        fds.push_back(pollfd{entry.fd, entry.events, entry.fd == fd ? revents : short{0}});
    }
    unsigned short translated = 0;
    const int err =
        snd_mixer_poll_descriptors_revents(alsa_, fds.data(), static_cast<unsigned>(fds.size()), &translated);
    constexpr int Gone = POLLERR | POLLHUP | POLLNVAL;
    if ((revents & Gone) || err < 0 || (translated & Gone) || !handleEvents()) {
        markLost();
    }
    report();
}

void AlsaVolume::onOwnWrite() {
    if (!alsa_) {
        return;
    }
    // Whatever ALSA has pending is taken in first, so that our write and its echo (hardware cards
    // send one) make a single report.
    if (!handleEvents()) {
        markLost();
    }
    report();
}

// Takes in ALSA's pending events and reads the element again. False when the device has gone.
bool AlsaVolume::handleEvents() {
    const int err = snd_mixer_handle_events(alsa_);
    if (err < 0 && err != -EAGAIN && err != -EINTR) {
        // Still readable and failing on every call: the connection is gone, stop watching it.
        return false;
    }
    watchDescriptors();
    return read();
}

void AlsaVolume::release() {
    descriptors_.clear();
    ownWrites_.close();
    if (alsa_) {
        snd_mixer_close(alsa_);
        alsa_ = nullptr;
    }
    written_.reset();
    state_.reset();
    elementName_.clear();
    elementIndex_ = 0;
}

// Lets go of a device that has failed; the loss is told by whoever reports next.
void AlsaVolume::markLost() {
    release();
    cardWatch_.stop();
    cardRemovals_.stop();
    reconnection_.lose();
}

// Tells the listener what has changed since it was last told: the level first, then the outputs.
// The listener may close this volume, or end it: nothing is touched after it.
void AlsaVolume::report() {
    const bool moved = std::exchange(moved_, false);
    Outputs outputs = this->outputs();
    const bool outputsChanged = outputs != toldOutputs_;
    toldOutputs_ = std::move(outputs);
    const std::weak_ptr<AlsaVolume*> alive = self_;
    const Listener listener = listener_;
    reports_.tell(current(), moved);
    if (outputsChanged && listener && alive.lock() && open_) {
        listener(OutputsChanged{});
    }
}
