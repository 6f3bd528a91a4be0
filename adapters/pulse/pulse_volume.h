#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ports/scheduler.h"
#include "ports/volume.h"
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
// libpulse runs on a private pa_mainloop that is never left running: its descriptors are watched
// through the FdWatcher and the loop is turned only when one is ready, so there is no thread and,
// while nothing happens, no timer. A write still waits for the server's reply (a few hundred
// microseconds on a local socket); a server silent for longer than the reply timeout counts as
// gone. A server that has gone is looked for again once a second.
class PulseVolume : public ScaledVolume {
public:
    PulseVolume(Scheduler& scheduler, FdWatcher& watcher,
                std::chrono::milliseconds replyTimeout = std::chrono::milliseconds(3000));
    ~PulseVolume() override;
    PulseVolume(const PulseVolume&) = delete;
    PulseVolume& operator=(const PulseVolume&) = delete;

    // False when no server answers (none is ever started for us) or it has no sink.
    bool open(Listener listener) override;
    // Levels above the top of the scale are ignored, as is any write while the volume is lost.
    void setLevel(std::uint32_t level) override;
    void close() override;

    struct Connection;

private:
    std::optional<VolumeChanged> current() const override;
    bool connect();
    bool readSink();
    bool waitFor(const std::function<bool()>& done);
    bool complete(pa_operation* operation, const std::function<bool()>& done);
    bool turn();
    bool attach();
    void pump();
    void scheduleWakeup();
    void release();
    void markLost();
    void report();

    Scheduler& scheduler_;
    std::chrono::milliseconds replyTimeout_;
    std::unique_ptr<Connection> connection_;
    bool open_ = false;
    WatchedDescriptors descriptors_;
    LoopSignal ownWrites_;  // raised by a write whose news the loop is to report
    VolumeReports reports_;
    Reconnection reconnection_;
    // Alive as long as this volume; a call from the loop that comes after it has gone does nothing.
    std::shared_ptr<PulseVolume*> self_ = std::make_shared<PulseVolume*>(this);
};
