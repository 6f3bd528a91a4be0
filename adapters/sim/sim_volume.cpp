/*
 * Plays a master volume in memory. Changes asked for by the program or made from outside update
 * the state at once and queue a report, which deliver() later hands to the listener in order.
 * Reports of level, mute, loss and return are queued only while the volume is open, those of
 * outputs in any state.
 */
#include "adapters/sim/sim_volume.h"

#include <utility>

SimVolume SimVolume::at(Level minimum, Level maximum, Level level) {
    SimVolume v;
    v.scale = {minimum, maximum};
    v.current = level;
    return v;
}

void SimVolume::externalChange(Level level) {
    // Kept even while lost, without a report: an open volume lost at 10 and changed to 40 tells 40
    // in the VolumeBack that comeBack() queues.
    current = level;
    if (isOpen && !lost_) {
        pending_.push_back(VolumeChanged{current, isMuted});
    }
}

void SimVolume::externalMute(bool muted) {
    isMuted = muted;
    if (isOpen && !lost_) {
        pending_.push_back(VolumeChanged{current, isMuted});
    }
}

void SimVolume::lose() {
    lost_ = true;
    if (isOpen) {
        pending_.push_back(VolumeLost{});
    }
}

void SimVolume::comeBack() {
    lost_ = false;
    if (isOpen) {
        pending_.push_back(VolumeBack{current, isMuted});
    }
}

void SimVolume::appear() {
    noOutput = false;
    lost_ = false;
    if (looking) {
        looking = false;
        isOpen = true;
        pending_.push_back(VolumeBack{current, isMuted});
    }
}

int SimVolume::deliver() {
    int delivered = 0;
    while (!pending_.empty() && isOpen) {
        // Copied and popped before the call, since the listener may queue more reports, delivered
        // in this same loop, or close the volume, which clears the queue and ends the loop.
        const VolumeReport report = pending_.front();
        pending_.pop_front();
        const Listener listener = listener_;  // the listener may close the volume
        listener(report);
        ++delivered;
    }
    return delivered;
}

bool SimVolume::open(Listener listener) {
    listener_ = std::move(listener);
    looking = noOutput;
    isOpen = !noOutput;
    return isOpen;
}

std::optional<Level> SimVolume::level() const {
    if (!isOpen || lost_) {
        return std::nullopt;
    }
    return current;
}

void SimVolume::setLevel(Level level) {
    if (!isOpen || lost_) {
        return;
    }
    writes.push_back(level);
    current = level;
    // A written level also unmutes, in the same report and without counting in unmutes.
    isMuted = false;
    pending_.push_back(VolumeChanged{current, isMuted});
}

void SimVolume::unmute() {
    if (!isOpen || lost_) {
        return;
    }
    ++unmutes;
    isMuted = false;
    pending_.push_back(VolumeChanged{current, isMuted});
}

void SimVolume::mute() {
    if (!isOpen || lost_) {
        return;
    }
    ++mutes;
    isMuted = true;
    pending_.push_back(VolumeChanged{current, isMuted});
}

void SimVolume::chooseOutput(const std::string& id) {
    chosen.push_back(id);
    for (const Output& o : outputList.list) {
        if (o.id == id && outputList.switchable) {
            outputList.current = id;
            pending_.push_back(OutputsChanged{});
        }
    }
}

void SimVolume::externalOutputs(Outputs outputs) {
    outputList = std::move(outputs);
    pending_.push_back(OutputsChanged{});
}

void SimVolume::close() {
    if (isOpen || looking) {
        isOpen = false;
        looking = false;
        listener_ = nullptr;
        pending_.clear();
    }
    // Counts every call, even on a volume that was not open.
    ++closes;
}
