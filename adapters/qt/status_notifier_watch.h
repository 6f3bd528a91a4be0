#pragma once

#include <functional>

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

// Watches for a StatusNotifier host on the session bus: a notification area that shows icons
// registered with the StatusNotifierWatcher. Everything arrives as signals from the bus (the
// watcher's own, and names that come and go), so nothing is polled and nothing waits.
//
// The watcher's word decides, except that it may not notice a host that went away (some
// watchers drop such a host without a word): where hosts own names of the kind hosts take, a host
// is there only while one of those names is.
class StatusNotifierWatch : public QObject {
    Q_OBJECT

public:
    // changed: the first answers are in, a host came or went, or the watcher changed its word.
    // watcherBack: a watcher came, and
    // takes registrations from now on.
    StatusNotifierWatch(std::function<void()> changed, std::function<void()> watcherBack);

    // Whether the first answers are in; at once where there is no session bus.
    bool known() const { return !bus_.isConnected() || (namesKnown_ && watcherKnown_); }
    bool hostPresent() const { return present_; }
    // Whether the watcher, asked last, still had a host: Qt asks it the same when it makes its
    // own tray icon, and then puts that icon on the bus instead of in the XEmbed tray.
    bool watcherHasHost() const { return registered_; }

private slots:
    void onHostsChanged();
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    void askWatcher();
    void update();

    std::function<void()> changed_;
    std::function<void()> watcherBack_;
    QDBusConnection bus_;
    bool namesKnown_ = false;    // the bus has listed its names
    bool watcherKnown_ = false;  // the watcher (or its absence) has answered
    bool watcherThere_ = false;
    bool watcherSaysHost_ = false;
    unsigned asked_ = 0;     // only the latest question's answer counts
    unsigned answered_ = 0;  // the latest question answered
    QSet<QString> hosts_;
    bool namedHosts_ = false;
    bool present_ = false;
    bool registered_ = false;
    bool firstReport_ = true;
    bool reportPending_ = false;
};
