#pragma once

#include <functional>

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

// Watches for a StatusNotifier host on the session bus: a notification area that shows icons
// registered with the StatusNotifierWatcher. Everything arrives as signals from the bus (the
// watcher's own, and names that come and go), so nothing is polled and nothing waits.
//
// The watcher's word decides, except that it may not notice a host that went away (some
// watchers drop such a host without a word): where hosts own names of the kind hosts take, a host
// is there only while one of those names is.
//
// Any program on the bus can send the watcher's signals, as often as it likes: a signal only says
// that the watcher's word may have changed, and however many come while a question is out, one
// fresh question follows its answer.
class StatusNotifierWatch : public QObject {
    Q_OBJECT

public:
    // changed: the first answers are in, a host came or went, the watcher changed its word or
    // the items it lists. watcherBack: a watcher came, and takes registrations from now on.
    StatusNotifierWatch(std::function<void()> changed, std::function<void()> watcherBack);

    // Whether the first answers are in; at once where there is no session bus.
    bool known() const { return !bus_.isConnected() || (namesKnown_ && watcherKnown_); }
    // Whether the answers are in on every change so far.
    bool settled() const { return known() && answered_ == asked_; }
    bool hostPresent() const { return present_; }
    // Whether the watcher, asked last, still had a host: Qt asks it the same when it makes its
    // own tray icon, and then puts that icon on the bus instead of in the XEmbed tray.
    bool watcherHasHost() const { return registered_; }
    // Whether the watcher, asked last, listed an item by one of these names; also where it does
    // not tell its items at all.
    bool lists(const QStringList& names) const;
    // Asks the watcher afresh, as after a change: a registration it has just answered.
    void refresh() { askWatcher(); }

private slots:
    void onWatcherChanged();
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    void askWatcher();
    void sendQuestion();
    void update();

    std::function<void()> changed_;
    std::function<void()> watcherBack_;
    QDBusConnection bus_;
    bool namesKnown_ = false;    // the bus has listed its names
    bool watcherKnown_ = false;  // the watcher (or its absence) has answered
    bool watcherThere_ = false;
    bool watcherSaysHost_ = false;
    bool itemsTold_ = false;    // the watcher's answer listed its items
    QStringList items_;         // as the watcher names them
    unsigned asked_ = 0;        // only the latest question's answer counts
    unsigned answered_ = 0;     // the latest question answered
    unsigned outstanding_ = 0;  // the question whose answer is on its way; 0: none
    QSet<QString> hosts_;
    bool namedHosts_ = false;
    bool present_ = false;
    bool registered_ = false;
    QStringList reportedItems_;
    bool firstReport_ = true;
    bool reportPending_ = false;
};
