#pragma once

#include <utility>
#include <vector>

#include "ports/volume.h"

// Several ways to the master volume in order of preference, as one: the first that opens is the
// one used until it is closed.
class VolumeChoice : public Volume {
public:
    explicit VolumeChoice(std::vector<Volume*> choices) : choices_(std::move(choices)) {}

    bool open(Listener listener) override;
    VolumeRange range() const override;
    std::optional<std::uint32_t> level() const override;
    bool muted() const override;
    void setLevel(std::uint32_t level) override;
    void close() override;

    // The one in use; none before an open, after a failed one and after close.
    Volume* chosen() const { return chosen_; }

private:
    std::vector<Volume*> choices_;
    Volume* chosen_ = nullptr;
};
