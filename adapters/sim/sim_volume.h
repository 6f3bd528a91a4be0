#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ports/volume.h"

// A scriptable master volume: a range and a level, calls that fail on demand, and reports that
// queue up until the test delivers them, as a real event loop would.
class SimVolume : public Volume {
public:
    VolumeRange scale{0, 65535};
    Level current = 0;
    bool isMuted = false;

    bool noOutput = false;  // open finds nothing, and the volume goes on looking until closed

    std::vector<Level> writes;        // every level written, in order
    int unmutes = 0;                  // unmute() calls that found the volume
    int mutes = 0;                    // mute() calls that found the volume
    Outputs outputList;               // what outputs() answers
    std::vector<std::string> chosen;  // every output chosen, in order
    bool isOpen = false;
    bool looking = false;  // open found nothing, and it has not been closed since
    int closes = 0;

    static SimVolume at(Level minimum, Level maximum, Level level);

    // Another program changes the level, or mutes or unmutes the output.
    void externalChange(Level level);
    void externalMute(bool muted);
    // The sound system goes away, and comes back. Lost before open, it is one that has not
    // answered yet: open finds it, with no level.
    void lose();
    void comeBack();
    // A way to the output comes: from now on open finds it, and a volume looking for it opens and
    // reports its level as VolumeBack.
    void appear();
    // Hands every queued report to the listener; returns how many were delivered.
    int deliver();

    bool open(Listener listener) override;
    VolumeRange range() const override { return scale; }
    std::optional<Level> level() const override;
    bool muted() const override { return isMuted; }
    void setLevel(Level level) override;
    void unmute() override;
    void mute() override;
    Outputs outputs() const override { return outputList; }
    // A listed output becomes current, reported from the loop, as a sound server reports it.
    void chooseOutput(const std::string& id) override;
    void close() override;
    // Outputs come or go, or another is made current elsewhere.
    void externalOutputs(Outputs outputs);

private:
    Listener listener_;
    bool lost_ = false;
    std::deque<VolumeReport> pending_;
};
