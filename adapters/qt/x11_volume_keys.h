#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QAbstractNativeEventFilter>

#include "ports/desktop_services.h"
#include "ports/events.h"
#include "ports/scheduler.h"

struct xcb_connection_t;

// The keyboard's volume keys on X: XF86AudioRaiseVolume, XF86AudioLowerVolume and XF86AudioMute
// grabbed on the root window, with every combination of the lock modifiers (Caps Lock, Num Lock,
// Scroll Lock) that may be on, and only where no other client has them: X lets one client hold a
// key, and tells the next one so. Their presses come through Qt's connection to the server and go
// to the core from the loop.
class X11VolumeKeys : public VolumeKeys, private QAbstractNativeEventFilter {
public:
    using Sink = std::function<void(const Event&)>;

    // On Qt's connection to the X server; Qt's application must exist.
    explicit X11VolumeKeys(Scheduler& loop);
    ~X11VolumeKeys() override;
    X11VolumeKeys(const X11VolumeKeys&) = delete;
    X11VolumeKeys& operator=(const X11VolumeKeys&) = delete;

    void setSink(Sink sink) { sink_ = std::move(sink); }

    State state() override;
    bool take(bool on) override;

    // Said where another client holds them.
    static constexpr const char* HeldReason = "another program holds the volume keys";

private:
    struct Grab {
        std::uint8_t keycode = 0;
        std::uint16_t modifiers = 0;
        VolumeKeyKind key = VolumeKeyKind::Raise;
    };
    enum class Outcome { Taken, Held, NoKeys };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    // The grabs for the keyboard as it is mapped now.
    std::vector<Grab> grabsNow();
    // Grabs all of them, or none: a key another client holds lets go of the rest.
    Outcome grab();
    void ungrab();

    Scheduler& loop_;
    Sink sink_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::vector<Grab> held_;  // the grabs in force
    // Calls posted to the loop do nothing once this has gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
