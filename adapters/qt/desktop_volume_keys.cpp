/*
 * Chooses one source of volume keys at construction; state and take then go through keys_, which
 * borrows from whichever unique_ptr was filled.
 */
#include "adapters/qt/desktop_volume_keys.h"

#include "adapters/qt/platform_choice.h"
#include "adapters/qt/portal_volume_keys.h"
#include "adapters/qt/x11_volume_keys.h"
#include "adapters/qt/x11_window_state.h"

DesktopVolumeKeys::DesktopVolumeKeys(Scheduler& loop) {
    if (onWaylandItself() || onXwayland()) {
        portal_ = std::make_unique<PortalVolumeKeys>();
        keys_ = portal_.get();
    } else {
        x11_ = std::make_unique<X11VolumeKeys>(loop);
        keys_ = x11_.get();
    }
}

// Defined here because unique_ptr needs the complete types to delete them, and the header only
// forward-declares both.
DesktopVolumeKeys::~DesktopVolumeKeys() = default;

void DesktopVolumeKeys::setSink(Sink sink) {
    if (x11_) {
        x11_->setSink(sink);
    }
    if (portal_) {
        portal_->setSink(sink);
    }
}

VolumeKeys::State DesktopVolumeKeys::state() {
    return keys_->state();
}

bool DesktopVolumeKeys::take(bool on) {
    return keys_->take(on);
}
