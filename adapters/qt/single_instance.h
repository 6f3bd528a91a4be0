#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QDBusConnection>
#include <QObject>

#include "adapters/posix/runtime_instance.h"
#include "support/posix/fd_watcher.h"

// The one strip of a user's session. The session is the display the strip is on (DISPLAY, else
// WAYLAND_DISPLAY): a second login of the same user has its own strip, even where both share one
// bus. The first start of a session claims it; a later one tells the first to show itself and
// ends, having changed nothing.
//
// On the session bus, where there is one: a well-known name of the program's own for the session
// (<application id>.Session_<display>), which the bus gives to one process at a time, and the
// method Show of its interface <application id>.Strip. Without a bus: a lock and a socket in the runtime
// folder (RuntimeInstance).
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        First,       // this is the session's strip
        HandedOver,  // another runs, and shows itself now
        Silent,      // another runs, and did not answer
    };

    explicit SingleInstance(FdWatcher& watcher);
    ~SingleInstance() override;

    // Quick: one call to the bus, or to the socket, and the answer. Where nothing can tell (no
    // bus and no runtime folder), this start is the first.
    Claim claim();
    // Called from the loop when a later start asks the strip to show itself.
    void onShowRequest(std::function<void()> show);

    // The session's name, as a bus name's element and a file name take it: letters, digits and _.
    static std::string sessionKey();
    // The well-known name on the session bus.
    static QString busName();

public slots:
    // The protocol: a later start calls it, and is answered once the strip has been told.
    Q_SCRIPTABLE void Show();

private:
    Claim claimOnBus(QDBusConnection& bus);

    FdWatcher& watcher_;
    std::function<void()> show_;
    std::unique_ptr<RuntimeInstance> runtime_;
};
