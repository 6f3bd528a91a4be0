#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ports/scheduler.h"
#include "ports/volume.h"
#include "support/posix/entry_watch.h"
#include "support/posix/fd_watcher.h"
#include "support/posix/loop_signal.h"
#include "support/reconnection.h"
#include "support/scaled_volume.h"
#include "support/volume_reports.h"
#include "support/posix/watched_descriptors.h"

// libpulse's own type, so that users need no PulseAudio headers.
struct pa_operation;

// The volume of the sound server's default sink (PulseAudio, or PipeWire's PulseAudio service):
// the sink the user hears, followed when the user picks another or it goes away. Shown as
// 0..65535, where 65535 is 100%; louder than 100% shows as 65535.
//
// The outputs are the server's sinks, by the descriptions its own settings show ("Built-in Audio
// Analog Stereo"), listed again whenever one comes or goes. Choosing one makes it the server's
// default sink, as pactl set-default-sink and pavucontrol do: the server then moves there every
// stream that follows the default (those the user has not sent to a sink of their own), and the
// volume follows the new default as it follows a default chosen anywhere else.
//
// libpulse runs on a private pa_mainloop that is never left running and never waits: its
// descriptors are watched through the FdWatcher and the loop is turned, without waiting, only when
// one is ready. So there is no thread, nothing here ever waits for the server, and while nothing
// happens there is no timer. Every request is sent and its answer taken in when it comes: the
// connection, the subscription to changes, each read of the default sink, each write. A write
// changes the level kept here at once and is reported from the loop; a server that leaves any
// request unanswered for the reply timeout (a server that hangs, or one stopped with SIGSTOP)
// counts as gone. A server that has gone is looked for again once a second; each look only starts
// a connection, which the loop carries on, and which is dropped when it is not ready within the
// reply timeout.
//
// A server that is not there at all when the volume is opened (a session that starts it after the
// strip) is waited for where its socket will be, as libpulse would look for it: the unix sockets
// PULSE_SERVER names, else the user's server's (PULSE_RUNTIME_PATH, XDG_RUNTIME_DIR/pulse, or the
// older ~/.config/pulse/<machine id>-runtime) and the system-wide one's. The kernel tells when the
// socket is made (EntryWatch), so nothing runs while it waits; the connection starts then. An
// address with no socket here (a server on the network), or a socket whose folder may not be
// watched, cannot be waited for like that: it is looked for once a second, as a server that has
// gone is.
class PulseVolume : public ScaledVolume {
public:
    PulseVolume(Scheduler& scheduler, FdWatcher& watcher,
                std::chrono::milliseconds replyTimeout = std::chrono::milliseconds(3000));
    ~PulseVolume() override;
    PulseVolume(const PulseVolume&) = delete;
    PulseVolume& operator=(const PulseVolume&) = delete;

    // False only when there is no server socket to connect to (none is ever started for us): the
    // server is then waited for until close(), and its level comes as VolumeBack once it answers.
    // Otherwise true at once, with no level until the server has answered: the level then comes
    // as VolumeBack (or stays away while the server has no sink).
    bool open(Listener listener) override;
    // Levels above the top of the scale are ignored, as is any write while the volume is lost or
    // not known yet.
    void setLevel(Level level) override;
    void unmute() override;
    void mute() override;
    // Empty until the server has listed its sinks, and while it is away.
    Outputs outputs() const override;
    // Sets the server's default sink; the change comes back from the server, as any other would.
    void chooseOutput(const std::string& id) override;
    void close() override;

    struct Connection;

private:
    using Clock = std::chrono::steady_clock;

    std::optional<VolumeChanged> current() const override;
    bool connect();
    void onServerSocket();
    void lookForServer(std::uint64_t round);
    bool turn();
    bool startRequests();
    bool track(pa_operation* operation);
    bool sent(pa_operation* write);
    void forgetAnswered();
    bool overdue() const;
    void watch();
    void wakeBy(Clock::time_point due);
    void pump();
    void release();
    void markLost();
    void report();

    Scheduler& scheduler_;
    std::chrono::milliseconds replyTimeout_;
    std::unique_ptr<Connection> connection_;
    bool open_ = false;
    Listener listener_;    // for the outputs' news; the level's go through reports_
    Outputs toldOutputs_;  // as the listener last heard of them
    WatchedDescriptors descriptors_;
    LoopSignal ownWrites_;  // raised by a write, which the loop sends and reports
    VolumeReports reports_;
    Reconnection reconnection_;
    EntryWatch serverWatch_;       // the server's socket, while it is waited for
    std::uint64_t lookRound_ = 0;  // of looks after the socket appeared; a look of an older one is void
    int settleLooks_ = 0;          // looks made since it appeared
    // Alive as long as this volume; a call from the loop that comes after it has gone does nothing.
    std::shared_ptr<PulseVolume*> self_ = std::make_shared<PulseVolume*>(this);
};
