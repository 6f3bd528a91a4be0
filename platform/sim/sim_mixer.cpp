/*
 * Keeps mixer state in memory and hands out handles that map to a device and a change callback.
 * Reads and writes resolve the handle first, then consult the failure flags and the value map. A
 * change only queues handles; callbacks run later, when deliverChanges drains the queue.
 */
#include "platform/sim/sim_mixer.h"

SimMixer SimMixer::withSpeakers(std::int32_t minimum, std::int32_t maximum, std::uint32_t level) {
    SimMixer m;
    m.devices.push_back(
        Device{{Destination{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 1, MixerControl{7, minimum, maximum}}}});
    m.values[7] = level;
    return m;
}

void SimMixer::externalChange(std::uint32_t controlId, std::uint32_t value) {
    values[controlId] = value;
    announce();
}

// Queues each open client, the writer included, once per change: two writes with one client open
// give two reports.
void SimMixer::announce() {
    for (const auto& [handle, client] : clients_) {
        pending_.push_back(handle);
    }
}

int SimMixer::deliverChanges() {
    int delivered = 0;
    // Reports that a receiver queues by writing are delivered in this same run.
    while (!pending_.empty()) {
        const Handle h = pending_.front();
        pending_.pop_front();
        // A handle closed since it was queued is skipped and not counted; handles count upwards,
        // so a stale one does not reach a later client.
        if (auto it = clients_.find(h); it != clients_.end() && it->second.onChange) {
            auto report = it->second.onChange;  // the receiver may close the mixer
            report();
            ++delivered;
        }
    }
    return delivered;
}

std::optional<MixerService::Handle> SimMixer::open(unsigned device, ChangeReport onChange) {
    if (failOpen || device >= devices.size()) {
        return std::nullopt;
    }
    const Handle h = nextHandle_++;
    clients_[h] = Client{device, std::move(onChange)};
    ++openHandles;
    return h;
}

unsigned SimMixer::destinationCount(unsigned device) {
    return device < devices.size() ? static_cast<unsigned>(devices[device].destinations.size()) : 0;
}

const SimMixer::Device* SimMixer::deviceOf(Handle mixer) const {
    const auto it = clients_.find(mixer);
    // The index was checked in open(), so devices must not shrink while a handle is open.
    return it == clients_.end() ? nullptr : &devices[it->second.device];
}

std::optional<MixerLine> SimMixer::destination(Handle mixer, unsigned index) {
    const Device* d = deviceOf(mixer);
    if (!d || index >= d->destinations.size()) {
        return std::nullopt;
    }
    return MixerLine{d->destinations[index].componentType, d->destinations[index].lineId};
}

std::optional<MixerControl> SimMixer::volumeControl(Handle mixer, std::uint32_t lineId) {
    const Device* d = deviceOf(mixer);
    if (!d || failVolumeControl) {
        return std::nullopt;
    }
    for (const auto& dest : d->destinations) {
        if (dest.lineId == lineId) {
            return dest.volume;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> SimMixer::value(Handle mixer, std::uint32_t controlId) {
    if (!deviceOf(mixer) || failRead || !values.contains(controlId)) {
        return std::nullopt;
    }
    return values[controlId];
}

bool SimMixer::setValue(Handle mixer, std::uint32_t controlId, std::uint32_t value) {
    // A refused write leaves no trace in writes and queues no report.
    if (!deviceOf(mixer) || failWrite || !values.contains(controlId)) {
        return false;
    }
    writes.push_back(value);
    values[controlId] = value;
    announce();
    return true;
}

void SimMixer::close(Handle mixer) {
    if (clients_.erase(mixer) > 0) {
        --openHandles;
    }
    // Counts every call, even for an unknown handle, unlike openHandles.
    ++closes;
}
