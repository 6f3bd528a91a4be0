#include "platform/qt/qt_fd_watcher.h"

#include <poll.h>

#include <QTimer>

void QtFdWatcher::watch(int fd, short events, Ready ready) {
    unwatch(fd);
    // Qt tells only that the descriptor is ready; ask poll(2) what exactly, without waiting, so
    // that hang-ups and errors reach the adapter as such.
    const auto type = (events & POLLOUT) ? QSocketNotifier::Write : QSocketNotifier::Read;
    auto notifier = std::make_unique<QSocketNotifier>(fd, type);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this, fd] {
        const auto it = watches_.find(fd);
        if (it == watches_.end()) {
            return;
        }
        pollfd p{fd, it->second.events, 0};
        if (::poll(&p, 1, 0) <= 0) {
            return;
        }
        const Ready ready = it->second.ready;  // the callback may unwatch this descriptor
        ready(p.revents);
    });
    watches_[fd] = Watch{std::move(notifier), events, std::move(ready)};
}

void QtFdWatcher::unwatch(int fd) {
    const auto it = watches_.find(fd);
    if (it == watches_.end()) {
        return;
    }
    it->second.notifier->setEnabled(false);
    // Deleting a notifier from inside its own signal is not allowed; let the loop do it.
    it->second.notifier.release()->deleteLater();
    watches_.erase(it);
}

void QtFdWatcher::after(std::chrono::milliseconds delay, std::function<void()> run) {
    QTimer::singleShot(delay, &timers_, std::move(run));
}
