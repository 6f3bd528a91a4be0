#include "core/volume/volume_choice.h"

bool VolumeChoice::open(Listener listener) {
    close();
    for (Volume* choice : choices_) {
        if (choice->open(listener)) {
            chosen_ = choice;
            return true;
        }
    }
    return false;
}

VolumeRange VolumeChoice::range() const {
    return chosen_ ? chosen_->range() : VolumeRange{};
}

std::optional<std::uint32_t> VolumeChoice::level() const {
    return chosen_ ? chosen_->level() : std::nullopt;
}

bool VolumeChoice::muted() const {
    return chosen_ && chosen_->muted();
}

void VolumeChoice::setLevel(std::uint32_t level) {
    if (chosen_) {
        chosen_->setLevel(level);
    }
}

void VolumeChoice::close() {
    if (Volume* chosen = chosen_) {
        chosen_ = nullptr;
        chosen->close();
    }
}
