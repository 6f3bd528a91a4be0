#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QSocketNotifier>

#include "platform/fd_watcher.h"

// File descriptors watched from Qt's event loop.
class QtFdWatcher : public FdWatcher {
public:
    void watch(int fd, short events, Ready ready) override;
    void unwatch(int fd) override;
    void after(std::chrono::milliseconds delay, std::function<void()> run) override;

private:
    struct Watch {
        std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
        short events = 0;
        Ready ready;
    };
    std::map<int, Watch> watches_;
    QObject timers_;  // timers die with the watcher
};
