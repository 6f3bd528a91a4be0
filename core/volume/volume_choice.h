#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "ports/volume.h"

// Several ways to the master volume in order of preference, as one: the first that opens is the
// one used. Those before it that found nothing go on looking, and the first of them that comes
// takes over (a sound server started after the strip is preferred to ALSA's card even where the
// card was there first); those after it are closed then. Where none opens, each goes on looking,
// and the first that comes is used on the same terms.
class VolumeChoice : public Volume {
public:
    explicit VolumeChoice(std::vector<Volume*> choices)
        : choices_(std::move(choices)), opened_(choices_.size(), false) {}

    bool open(Listener listener) override;
    VolumeRange range() const override;
    std::optional<Level> level() const override;
    bool muted() const override;
    void setLevel(Level level) override;
    void unmute() override;
    void mute() override;
    Outputs outputs() const override;
    void chooseOutput(const std::string& id) override;
    void close() override;

    // The one in use; none before an open, after one that found nothing until a way comes, and
    // after close.
    Volume* chosen() const { return chosen_ ? choices_[*chosen_] : nullptr; }

private:
    void relay(std::size_t index, const VolumeReport& report);
    void closeFrom(std::size_t first);

    std::vector<Volume*> choices_;
    std::vector<bool> opened_;  // opened, found or looking, and not closed since
    std::optional<std::size_t> chosen_;
    Listener listener_;
};
