#pragma once

#include "ports/desktop_services.h"

// The keyboard's volume keys on Windows: the system handles them itself (its own volume flyout),
// and the strip follows the level they set like any other change. There is nothing for the strip to
// take, and nothing to offer.
class SystemVolumeKeys : public VolumeKeys {
public:
    State state() override { return State{Availability::Absent, ""}; }
    bool take(bool) override { return false; }
};
