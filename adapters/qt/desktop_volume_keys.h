#pragma once

#include <functional>
#include <memory>

#include "ports/desktop_services.h"
#include "ports/events.h"
#include "ports/scheduler.h"

class PortalVolumeKeys;
class X11VolumeKeys;

// The volume keys as the desktop lets a program have them. On X the strip grabs them itself. On a
// Wayland session the desktop's global-shortcuts portal binds them, also while the strip runs
// through Xwayland: there an X client hears keys only while one of its own windows has the
// keyboard, so a grab would take the keys and answer none of them.
class DesktopVolumeKeys : public VolumeKeys {
public:
    using Sink = std::function<void(const Event&)>;

    // After Qt's application has been made.
    explicit DesktopVolumeKeys(Scheduler& loop);
    ~DesktopVolumeKeys() override;

    void setSink(Sink sink);

    State state() override;
    bool take(bool on) override;

private:
    std::unique_ptr<X11VolumeKeys> x11_;
    std::unique_ptr<PortalVolumeKeys> portal_;
    VolumeKeys* keys_ = nullptr;
};
