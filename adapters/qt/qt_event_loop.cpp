#include "adapters/qt/qt_event_loop.h"

#include <poll.h>

#include <QTimer>

void QtEventLoop::watch(int fd, short events, Ready ready) {
    unwatch(fd);
    Watch& watch = watches_[fd];
    watch.events = events;
    watch.ready = std::move(ready);
    // One notifier per direction asked for: a descriptor waited on for both must wake us for each.
    for (const auto type : {QSocketNotifier::Read, QSocketNotifier::Write}) {
        if (!(events & (type == QSocketNotifier::Write ? POLLOUT : POLLIN))) {
            continue;
        }
        auto notifier = std::make_unique<QSocketNotifier>(fd, type);
        // Qt tells only that the descriptor is ready; ask poll(2) what exactly, without waiting,
        // so that hang-ups and errors reach the adapter as such.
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
        watch.notifiers.push_back(std::move(notifier));
    }
}

void QtEventLoop::unwatch(int fd) {
    const auto it = watches_.find(fd);
    if (it == watches_.end()) {
        return;
    }
    for (auto& notifier : it->second.notifiers) {
        notifier->setEnabled(false);
        // Deleting a notifier from inside its own signal is not allowed; let the loop do it.
        notifier.release()->deleteLater();
    }
    watches_.erase(it);
}

void QtEventLoop::post(std::function<void()> run) {
    QTimer::singleShot(0, &timers_, std::move(run));
}

void QtEventLoop::after(std::chrono::milliseconds delay, std::function<void()> run) {
    QTimer::singleShot(delay, &timers_, std::move(run));
}
