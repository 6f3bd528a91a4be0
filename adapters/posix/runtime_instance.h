#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/posix/fd_watcher.h"

// The one strip of a session, where there is no session bus: a lock and a socket of the program's
// own in the user's runtime folder ($XDG_RUNTIME_DIR), named after the session's display. The first
// start holds the lock while it runs (the kernel lets go of it when the process ends, however it
// ends) and listens on the socket; a later start finds the lock held, says "show" on the socket,
// and waits a moment for the answer.
class RuntimeInstance {
public:
    enum class Claim {
        First,       // this is the session's strip: the lock is held and the socket listens
        HandedOver,  // another runs, and has been told to show itself
        Silent,      // another runs, and did not answer
        Unknown,     // no runtime folder to tell by
    };

    // folder: where the lock and the socket go; session: the display's name, made safe for a file
    // name.
    RuntimeInstance(FdWatcher& watcher, std::string folder, std::string session);
    ~RuntimeInstance();
    RuntimeInstance(const RuntimeInstance&) = delete;
    RuntimeInstance& operator=(const RuntimeInstance&) = delete;

    // The runtime folder the environment names; "" where there is none to use.
    static std::string folderFromEnvironment();

    Claim claim();
    // Called from the loop when a later start asks the strip to show itself.
    void onShowRequest(std::function<void()> show) { show_ = std::move(show); }

private:
    bool listen();
    Claim handOver();
    bool askOnce();
    void onConnection();
    void onRequest(int client);

    FdWatcher& watcher_;
    std::string lockPath_;
    std::string socketPath_;
    int lock_ = -1;
    int listener_ = -1;
    std::vector<int> clients_;  // later starts that have connected, until they have asked
    std::function<void()> show_;
};
