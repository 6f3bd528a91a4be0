#include "core/volume/volume_choice.h"

#include <variant>

bool VolumeChoice::open(Listener listener) {
    close();
    listener_ = std::move(listener);
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        opened_[i] = true;
        if (choices_[i]->open([this, i](const VolumeReport& report) { relay(i, report); })) {
            chosen_ = i;
            return true;
        }
    }
    return false;
}

VolumeRange VolumeChoice::range() const {
    return chosen_ ? choices_[*chosen_]->range() : VolumeRange{};
}

std::optional<Level> VolumeChoice::level() const {
    return chosen_ ? choices_[*chosen_]->level() : std::nullopt;
}

bool VolumeChoice::muted() const {
    return chosen_ && choices_[*chosen_]->muted();
}

void VolumeChoice::setLevel(Level level) {
    if (chosen_) {
        choices_[*chosen_]->setLevel(level);
    }
}

void VolumeChoice::unmute() {
    if (chosen_) {
        choices_[*chosen_]->unmute();
    }
}

void VolumeChoice::mute() {
    if (chosen_) {
        choices_[*chosen_]->mute();
    }
}

Outputs VolumeChoice::outputs() const {
    return chosen_ ? choices_[*chosen_]->outputs() : Outputs{};
}

void VolumeChoice::chooseOutput(const std::string& id) {
    if (chosen_) {
        choices_[*chosen_]->chooseOutput(id);
    }
}

void VolumeChoice::close() {
    chosen_.reset();
    listener_ = nullptr;
    closeFrom(0);
}

// A report of the way in use goes on to the listener. One that was looking reports first that it
// has come: it is used from now on if it is preferred to the one in use, and what it is preferred
// to stops.
void VolumeChoice::relay(std::size_t index, const VolumeReport& report) {
    if (index != chosen_) {
        if (!std::holds_alternative<VolumeBack>(report) || (chosen_ && *chosen_ < index)) {
            return;
        }
        closeFrom(index + 1);
        chosen_ = index;
    }
    // The listener may close this choice, and so reset listener_ while it runs.
    const Listener listener = listener_;
    if (listener) {
        listener(report);
    }
}

void VolumeChoice::closeFrom(std::size_t first) {
    for (std::size_t i = first; i < choices_.size(); ++i) {
        if (opened_[i]) {
            opened_[i] = false;
            choices_[i]->close();
        }
    }
}
