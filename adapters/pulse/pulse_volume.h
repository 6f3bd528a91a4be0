#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/delayed_call.h"
#include "platform/fd_watcher.h"
#include "platform/mixer_service.h"

// libpulse's own types, so that users need no PulseAudio headers.
struct pa_mainloop;
struct pa_context;
struct pa_operation;
struct pollfd;

// The mixer service spoken straight to the sound server (PulseAudio, or PipeWire's PulseAudio
// service). Device 0 is the server; its one line is the default sink, which the user hears, as the
// speakers, and the line's one control is that sink's volume shown as 0..65535 (100% is 65535;
// louder than 100% shows as 65535). The line follows the default sink when the user picks another.
//
// libpulse runs on a private pa_mainloop that is never left running: its descriptors are watched
// through the FdWatcher and the loop is turned only when one is ready, so there is no thread and,
// while nothing happens, no timer. Requests wait for their reply (a few hundred microseconds on
// a local socket), so every call answers with what the server has really done.
class PulseMixer : public MixerService {
public:
    // A server that takes longer than replyTimeout to answer counts as gone.
    explicit PulseMixer(FdWatcher& watcher,
                        std::chrono::milliseconds replyTimeout = std::chrono::milliseconds(3000));
    ~PulseMixer() override;
    PulseMixer(const PulseMixer&) = delete;
    PulseMixer& operator=(const PulseMixer&) = delete;

    std::optional<Handle> open(unsigned device, ChangeReport onChange) override;
    unsigned destinationCount(unsigned device) override;
    std::optional<MixerLine> destination(Handle mixer, unsigned index) override;
    std::optional<MixerControl> volumeControl(Handle mixer, std::uint32_t lineId) override;
    std::optional<std::uint32_t> value(Handle mixer, std::uint32_t controlId) override;
    bool setValue(Handle mixer, std::uint32_t controlId, std::uint32_t value) override;
    void close(Handle mixer) override;

    // True once the server behind the handle has gone away. Such a handle watches nothing and
    // reports nothing; value() gives nothing and setValue() fails until the server is back, which
    // is looked for once a second and then announced as one change.
    bool lost(Handle mixer) const;
    // True when any open handle is lost.
    bool lost() const;

    struct Connection;

private:
    Connection* find(Handle mixer) const;
    bool connect(Connection& connection);
    bool readSink(Connection& connection);
    bool waitFor(Connection& connection, const std::function<bool()>& done);
    bool complete(Connection& connection, pa_operation* operation, const std::function<bool()>& done);
    bool turn(Connection& connection);
    bool attach(Handle handle, Connection& connection);
    void pump(Handle handle);
    void syncDescriptors(Handle handle, Connection& connection);
    void scheduleWakeup(Handle handle, Connection& connection);
    void release(Connection& connection);
    void markLost(Connection& connection);
    void retry();

    FdWatcher& watcher_;
    // Only while a connection is lost: a healthy mixer keeps no timer at all.
    DelayedCall retry_;
    std::chrono::milliseconds replyTimeout_;
    std::map<Handle, std::unique_ptr<Connection>> connections_;
    Handle nextHandle_ = 1;
    // Alive as long as this mixer; a timer that fires after it has gone does nothing.
    std::shared_ptr<PulseMixer*> self_ = std::make_shared<PulseMixer*>(this);
};
