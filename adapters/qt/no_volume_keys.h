#pragma once

#include "ports/desktop_services.h"

// The volume keys where the strip has no way to take them: nothing to offer, and the menu has no
// item for them.
class NoVolumeKeys : public VolumeKeys {
public:
    State state() override { return {}; }
    bool take(bool) override { return false; }
};
