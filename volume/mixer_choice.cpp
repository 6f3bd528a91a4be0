/*
 * Presents several mixer services as one by giving out its own handle numbers and keeping, for
 * each open one, the service behind it and that service's own handle. Opening adds the pair, the
 * other handle calls look it up and forward with the inner handle, and closing removes it. An
 * unknown handle gives an empty result, false or no action.
 */
#include "volume/mixer_choice.h"

std::optional<MixerService::Handle> MixerChoice::open(unsigned device, ChangeReport onChange) {
    for (MixerService* service : services_) {
        if (const auto inner = service->open(device, onChange)) {
            // Two services may return the same inner handle, so callers get a separate number: if
            // both return 5, the callers hold 1 and 2.
            const Handle handle = nextHandle_++;
            opened_.emplace(handle, Opened{service, *inner});
            lastOpened_ = service;
            return handle;
        }
    }
    return std::nullopt;
}

unsigned MixerChoice::destinationCount(unsigned device) {
    // This choice outlasts close(), since only a successful open changes lastOpened_.
    if (lastOpened_) {
        return lastOpened_->destinationCount(device);
    }
    for (MixerService* service : services_) {
        if (const unsigned count = service->destinationCount(device)) {
            return count;
        }
    }
    return 0;
}

std::optional<MixerLine> MixerChoice::destination(Handle mixer, unsigned index) {
    const Opened* opened = find(mixer);
    return opened ? opened->service->destination(opened->inner, index) : std::nullopt;
}

std::optional<MixerControl> MixerChoice::volumeControl(Handle mixer, std::uint32_t lineId) {
    const Opened* opened = find(mixer);
    return opened ? opened->service->volumeControl(opened->inner, lineId) : std::nullopt;
}

std::optional<std::uint32_t> MixerChoice::value(Handle mixer, std::uint32_t controlId) {
    const Opened* opened = find(mixer);
    return opened ? opened->service->value(opened->inner, controlId) : std::nullopt;
}

bool MixerChoice::setValue(Handle mixer, std::uint32_t controlId, std::uint32_t value) {
    const Opened* opened = find(mixer);
    return opened && opened->service->setValue(opened->inner, controlId, value);
}

void MixerChoice::close(Handle mixer) {
    const auto it = opened_.find(mixer);
    if (it == opened_.end()) {
        return;
    }
    // Copied before the erase, which destroys the stored entry; a second close of the same handle
    // then finds nothing.
    const Opened opened = it->second;
    opened_.erase(it);
    opened.service->close(opened.inner);
}

MixerService* MixerChoice::serviceOf(Handle mixer) const {
    const Opened* opened = find(mixer);
    return opened ? opened->service : nullptr;
}

const MixerChoice::Opened* MixerChoice::find(Handle mixer) const {
    const auto it = opened_.find(mixer);
    return it == opened_.end() ? nullptr : &it->second;
}
