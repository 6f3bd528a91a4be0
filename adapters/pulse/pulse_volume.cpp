#include "adapters/pulse/pulse_volume.h"

#include <poll.h>
#include <pulse/pulseaudio.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "support/volume_scale.h"

namespace {

using Clock = std::chrono::steady_clock;

// A sink's level as shown, from its loudest channel. PulseAudio's 100% is the top of the scale.
std::uint32_t shown(const pa_cvolume& volume) {
    return volume_scale::rawToPresented(static_cast<long>(pa_cvolume_max(&volume)), PA_VOLUME_MUTED,
                                        PA_VOLUME_NORM);
}

}  // namespace

struct PulseVolume::Connection {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;

    // What the mainloop asked to wait for when it last polled.
    std::vector<pollfd> wanted;
    int wantedTimeoutMs = -1;
    bool blocking = false;  // inside waitFor(): the mainloop's poll really waits
    std::optional<Clock::time_point> wakeupDue;

    bool refresh = false;  // the server said the default sink or its volume may have changed
    bool moved = false;    // another sink became the default since the last report

    // The default sink as last read.
    bool hasSink = false;
    std::uint32_t sinkIndex = PA_INVALID_INDEX;
    pa_cvolume volume{};
    bool mute = false;
};

namespace {

using Connection = PulseVolume::Connection;

// The mainloop's poll: outside waitFor() it only notes what the mainloop waits for and looks
// without waiting, since the program's own loop does the waiting.
int pollFor(pollfd* fds, unsigned long count, int timeoutMs, void* data) {
    auto& connection = *static_cast<Connection*>(data);
    connection.wanted.assign(fds, fds + count);
    connection.wantedTimeoutMs = timeoutMs;
    const int ready = ::poll(fds, count, connection.blocking ? timeoutMs : 0);
    // A signal (the program's own SIGTERM, say) is no failure of the server: nothing was ready.
    return ready < 0 && errno == EINTR ? 0 : ready;
}

bool dead(const Connection& connection) {
    return !connection.context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(connection.context));
}

void onSubscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* data) {
    auto& connection = *static_cast<Connection*>(data);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    // The server's events tell when the default sink changes; a sink's, when its volume does.
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER ||
        (facility == PA_SUBSCRIPTION_EVENT_SINK && (!connection.hasSink || index == connection.sinkIndex))) {
        connection.refresh = true;
    }
}

struct SinkReply {
    bool done = false;
    bool found = false;
    std::uint32_t index = PA_INVALID_INDEX;
    pa_cvolume volume{};
    bool mute = false;
};

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto& reply = *static_cast<SinkReply*>(data);
    if (info) {
        reply.found = true;
        reply.index = info->index;
        reply.volume = info->volume;
        reply.mute = info->mute != 0;
    }
    if (eol != 0) {
        reply.done = true;
    }
}

void onSuccess(pa_context*, int success, void* data) {
    *static_cast<int*>(data) = success ? 1 : 0;
}

}  // namespace

PulseVolume::PulseVolume(Scheduler& scheduler, FdWatcher& watcher, std::chrono::milliseconds replyTimeout)
    : scheduler_(scheduler),
      replyTimeout_(replyTimeout),
      connection_(std::make_unique<Connection>()),
      descriptors_(watcher, [this](int, short) { pump(); }),
      ownWrites_(watcher, [this] { pump(); }),
      reconnection_(
          scheduler,
          [this] {
              if (connect() && attach()) {
                  return true;
              }
              release();
              return false;
          },
          [this] { report(); }) {}

PulseVolume::~PulseVolume() {
    close();
}

bool PulseVolume::open(Listener listener) {
    close();
    if (!connect() || !attach() || !connection_->hasSink) {
        release();
        return false;
    }
    open_ = true;
    connection_->moved = false;
    reports_.start(std::move(listener), *current());
    return true;
}

void PulseVolume::setLevel(std::uint32_t level) {
    Connection& connection = *connection_;
    if (!current() || level > volume_scale::kTop) {
        return;
    }
    pa_cvolume volume = connection.volume;
    pa_cvolume_set(
        &volume, volume.channels,
        static_cast<pa_volume_t>(volume_scale::presentedToRaw(level, PA_VOLUME_MUTED, PA_VOLUME_NORM)));
    int success = -1;
    pa_operation* operation = pa_context_set_sink_volume_by_index(connection.context, connection.sinkIndex,
                                                                  &volume, onSuccess, &success);
    const bool sent = operation != nullptr;
    if (!complete(operation, [&] { return success >= 0; })) {
        if (dead(connection) || sent) {
            // Gone, or silent for longer than any working server takes. The loss is told from
            // the loop, never from inside this call.
            markLost();
            scheduler_.post([weak = std::weak_ptr<PulseVolume*>(self_)] {
                if (const auto self = weak.lock()) {
                    (*self)->report();
                }
            });
        }
        return;
    }
    if (success == 1) {
        connection.volume = volume;
    } else {
        // The sink went away under us: read which one is the default now.
        connection.refresh = true;
    }
    // The server tells every client of the change, us too, but later and without saying whose it
    // was; our own is reported from the loop straight away. What the wait took in (another
    // program's change whose bytes it read off the socket) is handled there too.
    if (connection.refresh || reports_.differs(current())) {
        ownWrites_.raise();
    }
}

void PulseVolume::close() {
    open_ = false;
    reports_.stop();
    reconnection_.forget();
    release();
}

std::optional<VolumeChanged> PulseVolume::current() const {
    const Connection& connection = *connection_;
    if (!open_ || reconnection_.lost() || !connection.context || !connection.hasSink) {
        return std::nullopt;
    }
    return VolumeChanged{shown(connection.volume), connection.mute};
}

// Connects, subscribes and reads the default sink, each step waiting for the server's answer.
bool PulseVolume::connect() {
    Connection& connection = *connection_;
    connection.loop = pa_mainloop_new();
    if (!connection.loop) {
        return false;
    }
    pa_mainloop_set_poll_func(connection.loop, pollFor, &connection);
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "volume-strip");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "volume-strip");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "audio-volume-high");
    connection.context =
        pa_context_new_with_proplist(pa_mainloop_get_api(connection.loop), "volume-strip", properties);
    pa_proplist_free(properties);
    if (!connection.context) {
        return false;
    }
    // A volume control has no business starting a sound server; one started on demand by the
    // session (socket activation) still answers the connection.
    if (pa_context_connect(connection.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    const auto ready = [&] {
        const auto state = pa_context_get_state(connection.context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!waitFor(ready) || pa_context_get_state(connection.context) != PA_CONTEXT_READY) {
        return false;
    }

    pa_context_set_subscribe_callback(connection.context, onSubscription, &connection);
    int success = -1;
    pa_operation* operation = pa_context_subscribe(
        connection.context,
        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
        onSuccess, &success);
    return complete(operation, [&] { return success >= 0; }) && success == 1 && readSink();
}

// Reads which sink is the default, its volume and mute flag. False when the server did not answer.
bool PulseVolume::readSink() {
    Connection& connection = *connection_;
    connection.refresh = false;
    SinkReply reply;
    pa_operation* operation =
        pa_context_get_sink_info_by_name(connection.context, "@DEFAULT_SINK@", onSinkInfo, &reply);
    if (!complete(operation, [&] { return reply.done; })) {
        return false;
    }
    // No sink at all is an answer too: the volume is lost until one comes.
    if (reply.found && connection.hasSink && reply.index != connection.sinkIndex) {
        connection.moved = true;
    }
    connection.hasSink = reply.found;
    connection.sinkIndex = reply.index;
    connection.volume = reply.volume;
    connection.mute = reply.mute;
    return true;
}

// Turns the private mainloop, really waiting, until done() holds, the connection fails, or the
// server has been silent for the reply timeout. Callbacks only note what happened.
bool PulseVolume::waitFor(const std::function<bool()>& done) {
    Connection& connection = *connection_;
    const auto deadline = Clock::now() + replyTimeout_;
    connection.blocking = true;
    bool ok = true;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0 || dead(connection) ||
            pa_mainloop_prepare(connection.loop, static_cast<int>(left.count())) < 0 ||
            pa_mainloop_poll(connection.loop) < 0 || pa_mainloop_dispatch(connection.loop) < 0) {
            ok = false;
            break;
        }
    }
    connection.blocking = false;
    return ok && done();
}

// Waits for a request's answer (see waitFor), then lets go of the request; one still unanswered
// is cancelled, so that its callback, which points into the caller's frame, never runs. False when
// there was no request or no answer.
bool PulseVolume::complete(pa_operation* operation, const std::function<bool()>& done) {
    if (!operation) {
        return false;
    }
    const bool answered = waitFor(done);
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
    return answered;
}

// Runs what the server has sent, and reads the sink again where it asked us to. False when the
// connection has failed. Afterwards the connection knows what its mainloop waits for.
bool PulseVolume::turn() {
    Connection& connection = *connection_;
    // Bounded, so that a server that never stops talking cannot keep the program from its window.
    for (int round = 0; round < 64; ++round) {
        if (pa_mainloop_prepare(connection.loop, -1) < 0 || pa_mainloop_poll(connection.loop) < 0) {
            return false;
        }
        const int dispatched = pa_mainloop_dispatch(connection.loop);
        if (dispatched < 0 || dead(connection)) {
            return false;
        }
        if (connection.refresh) {
            if (!readSink()) {
                return false;
            }
        } else if (dispatched == 0) {
            break;
        }
    }
    return true;
}

// Starts watching a connection that has just connected, without a report.
bool PulseVolume::attach() {
    if (!ownWrites_.open() || !turn()) {
        return false;
    }
    descriptors_.sync(connection_->wanted.data(), connection_->wanted.size());
    scheduleWakeup();
    return true;
}

void PulseVolume::pump() {
    if (!connection_->context) {
        return;
    }
    if (!turn()) {
        markLost();
    } else {
        descriptors_.sync(connection_->wanted.data(), connection_->wanted.size());
        scheduleWakeup();
    }
    report();
}

// libpulse keeps timers only while it waits for something, such as a reply; our own loop wakes it
// for them. An idle connection has none, so nothing is scheduled then.
void PulseVolume::scheduleWakeup() {
    Connection& connection = *connection_;
    if (connection.wantedTimeoutMs < 0) {
        return;
    }
    const auto due = Clock::now() + std::chrono::milliseconds(connection.wantedTimeoutMs);
    if (connection.wakeupDue && *connection.wakeupDue <= due) {
        return;
    }
    connection.wakeupDue = due;
    scheduler_.after(std::chrono::milliseconds(connection.wantedTimeoutMs),
                     [weak = std::weak_ptr<PulseVolume*>(self_)] {
                         if (const auto self = weak.lock()) {
                             (*self)->connection_->wakeupDue.reset();
                             (*self)->pump();
                         }
                     });
}

void PulseVolume::release() {
    Connection& connection = *connection_;
    descriptors_.clear();
    ownWrites_.close();
    connection.wanted.clear();
    connection.wantedTimeoutMs = -1;
    connection.wakeupDue.reset();
    if (connection.context) {
        pa_context_set_subscribe_callback(connection.context, nullptr, nullptr);
        pa_context_disconnect(connection.context);
        pa_context_unref(connection.context);
        connection.context = nullptr;
    }
    if (connection.loop) {
        pa_mainloop_free(connection.loop);
        connection.loop = nullptr;
    }
    connection.hasSink = false;
    connection.sinkIndex = PA_INVALID_INDEX;
    connection.refresh = false;
    connection.moved = false;
}

// Lets go of a connection that has failed; the loss is told by whoever reports next.
void PulseVolume::markLost() {
    release();
    reconnection_.lose();
}

// Tells the listener what has changed since it was last told. The listener may close this
// volume: nothing is touched after it.
void PulseVolume::report() {
    const bool moved = std::exchange(connection_->moved, false);
    reports_.tell(current(), moved);
}
