#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QObject>
#include <QSocketNotifier>

#include "ports/scheduler.h"
#include "support/posix/fd_watcher.h"

// Qt's event loop as the program's one loop: calls for later, and file descriptors watched.
class QtEventLoop : public Scheduler, public FdWatcher {
public:
    void post(std::function<void()> run) override;
    void after(std::chrono::milliseconds delay, std::function<void()> run) override;
    void watch(int fd, short events, Ready ready) override;
    void unwatch(int fd) override;

private:
    struct Watch {
        std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
        short events = 0;
        Ready ready;
    };
    std::map<int, Watch> watches_;
    QObject timers_;  // calls still pending die with the loop
};
