#include "platform/pulse/pulse_mixer.h"

#include <poll.h>
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/alsa/volume_mapping.h"

namespace {

using Clock = std::chrono::steady_clock;

// The one line and its one control.
constexpr std::uint32_t kSpeakersLine = 0;

// A sink's level as shown, from its loudest channel. PulseAudio's 100% is the top of the scale.
std::uint32_t presented(const pa_cvolume& volume) {
    return volume_mapping::rawToPresented(static_cast<long>(pa_cvolume_max(&volume)), PA_VOLUME_MUTED,
                                          PA_VOLUME_NORM);
}

}  // namespace

struct PulseMixer::Connection {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    ChangeReport onChange;
    int ownWrites = -1;  // eventfd, readable after setValue changed something

    // What the mainloop asked to wait for when it last polled.
    std::vector<pollfd> wanted;
    int wantedTimeoutMs = -1;
    bool blocking = false;  // inside waitFor(): the mainloop's poll really waits
    std::vector<std::pair<int, short>> watched;
    std::optional<Clock::time_point> wakeupDue;

    bool lost = false;
    bool refresh = false;  // the server said the default sink or its volume may have changed
    bool changed = false;  // a report is owed

    // The default sink as last read.
    bool hasSink = false;
    std::uint32_t sinkIndex = PA_INVALID_INDEX;
    pa_cvolume volume{};
};

namespace {

using Connection = PulseMixer::Connection;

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
    return !PA_CONTEXT_IS_GOOD(pa_context_get_state(connection.context));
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
};

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto& reply = *static_cast<SinkReply*>(data);
    if (info) {
        reply.found = true;
        reply.index = info->index;
        reply.volume = info->volume;
    }
    if (eol != 0) {
        reply.done = true;
    }
}

void onSuccess(pa_context*, int success, void* data) {
    *static_cast<int*>(data) = success ? 1 : 0;
}

}  // namespace

// A server that has gone gives no descriptor to wait on, so only while one is lost do we look
// again, once a second.
constexpr std::chrono::milliseconds kRetryInterval{1000};

PulseMixer::PulseMixer(FdWatcher& watcher, std::chrono::milliseconds replyTimeout)
    : watcher_(watcher), retry_(watcher, kRetryInterval, [this] { retry(); }), replyTimeout_(replyTimeout) {}

PulseMixer::~PulseMixer() {
    for (auto& [handle, connection] : connections_) {
        release(*connection);
    }
}

std::optional<MixerService::Handle> PulseMixer::open(unsigned device, ChangeReport onChange) {
    if (device != 0) {
        return std::nullopt;
    }
    auto connection = std::make_unique<Connection>();
    if (!connect(*connection)) {
        release(*connection);
        return std::nullopt;
    }
    connection->onChange = std::move(onChange);
    const Handle handle = nextHandle_++;
    Connection& opened = *connection;
    connections_.emplace(handle, std::move(connection));
    if (!attach(handle, opened)) {
        close(handle);
        return std::nullopt;
    }
    return handle;
}

unsigned PulseMixer::destinationCount(unsigned device) {
    if (device != 0) {
        return 0;
    }
    for (const auto& [handle, connection] : connections_) {
        if (!connection->lost) {
            return connection->hasSink ? 1 : 0;
        }
    }
    Connection probe;
    const bool up = connect(probe);
    const unsigned count = up && probe.hasSink ? 1 : 0;
    release(probe);
    return count;
}

std::optional<MixerLine> PulseMixer::destination(Handle handle, unsigned index) {
    const Connection* connection = find(handle);
    if (!connection || connection->lost || !connection->hasSink || index != 0) {
        return std::nullopt;
    }
    return MixerLine{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, kSpeakersLine};
}

std::optional<MixerControl> PulseMixer::volumeControl(Handle handle, std::uint32_t lineId) {
    const Connection* connection = find(handle);
    if (!connection || connection->lost || !connection->hasSink || lineId != kSpeakersLine) {
        return std::nullopt;
    }
    return MixerControl{kSpeakersLine, 0, static_cast<std::int32_t>(volume_mapping::kPresentedMax)};
}

std::optional<std::uint32_t> PulseMixer::value(Handle handle, std::uint32_t controlId) {
    const Connection* connection = find(handle);
    if (!connection || connection->lost || !connection->hasSink || controlId != kSpeakersLine) {
        return std::nullopt;
    }
    return presented(connection->volume);
}

bool PulseMixer::setValue(Handle handle, std::uint32_t controlId, std::uint32_t value) {
    const auto before = this->value(handle, controlId);
    Connection* connection = find(handle);
    if (!before || value > volume_mapping::kPresentedMax) {
        return false;
    }
    pa_cvolume volume = connection->volume;
    pa_cvolume_set(
        &volume, volume.channels,
        static_cast<pa_volume_t>(volume_mapping::presentedToRaw(value, PA_VOLUME_MUTED, PA_VOLUME_NORM)));
    int success = -1;
    pa_operation* operation = pa_context_set_sink_volume_by_index(connection->context, connection->sinkIndex,
                                                                  &volume, onSuccess, &success);
    const bool sent = operation != nullptr;
    if (!complete(*connection, operation, [&] { return success >= 0; })) {
        if (dead(*connection) || sent) {
            // Gone, or silent for longer than any working server takes.
            markLost(*connection);
        }
        return false;
    }
    if (success == 1) {
        connection->volume = volume;
        // The server tells every client of the change, us too, but later and without saying
        // whose it was; report our own change from the loop straight away.
        connection->changed = connection->changed || value != *before;
    } else {
        // The sink went away under us: read which one is the default now.
        connection->refresh = true;
    }
    // What the wait took in (our report, or another program's change whose bytes it read off the
    // socket) is handled from the loop.
    if (connection->changed || connection->refresh) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(connection->ownWrites, &one, sizeof one);
    }
    return success == 1;
}

void PulseMixer::close(Handle handle) {
    const auto it = connections_.find(handle);
    if (it == connections_.end()) {
        return;
    }
    release(*it->second);
    connections_.erase(it);
}

bool PulseMixer::lost(Handle handle) const {
    const Connection* connection = find(handle);
    return connection && connection->lost;
}

bool PulseMixer::lost() const {
    return std::any_of(connections_.begin(), connections_.end(),
                       [](const auto& entry) { return entry.second->lost; });
}

PulseMixer::Connection* PulseMixer::find(Handle handle) const {
    const auto it = connections_.find(handle);
    return it == connections_.end() ? nullptr : it->second.get();
}

// Connects, subscribes and reads the default sink, each step waiting for the server's answer.
bool PulseMixer::connect(Connection& connection) {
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
    if (!waitFor(connection, ready) || pa_context_get_state(connection.context) != PA_CONTEXT_READY) {
        return false;
    }

    pa_context_set_subscribe_callback(connection.context, onSubscription, &connection);
    int success = -1;
    pa_operation* operation = pa_context_subscribe(
        connection.context,
        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
        onSuccess, &success);
    if (!complete(connection, operation, [&] { return success >= 0; }) || success != 1 ||
        !readSink(connection)) {
        return false;
    }
    connection.ownWrites = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return connection.ownWrites >= 0;
}

// Reads which sink is the default and its volume; says whether the level or the sink changed
// through connection.changed. False when the server did not answer.
bool PulseMixer::readSink(Connection& connection) {
    connection.refresh = false;
    SinkReply reply;
    pa_operation* operation =
        pa_context_get_sink_info_by_name(connection.context, "@DEFAULT_SINK@", onSinkInfo, &reply);
    if (!complete(connection, operation, [&] { return reply.done; })) {
        return false;
    }
    // No sink at all is an answer too: the line is gone until one comes.
    const bool sameSink = connection.hasSink == reply.found && connection.sinkIndex == reply.index;
    if (!sameSink || (reply.found && presented(reply.volume) != presented(connection.volume))) {
        connection.changed = true;
    }
    connection.hasSink = reply.found;
    connection.sinkIndex = reply.index;
    connection.volume = reply.volume;
    return true;
}

// Turns the private mainloop, really waiting, until done() holds, the connection fails, or the
// server has been silent for the reply timeout. Callbacks only note what happened.
bool PulseMixer::waitFor(Connection& connection, const std::function<bool()>& done) {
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
bool PulseMixer::complete(Connection& connection, pa_operation* operation,
                          const std::function<bool()>& done) {
    if (!operation) {
        return false;
    }
    const bool answered = waitFor(connection, done);
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
    return answered;
}

// Runs what the server has sent, and reads the sink again where it asked us to. False when the
// connection has failed. Afterwards the connection knows what its mainloop waits for.
bool PulseMixer::turn(Connection& connection) {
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
            if (!readSink(connection)) {
                return false;
            }
        } else if (dispatched == 0) {
            break;
        }
    }
    return true;
}

// Starts watching a connection that has just connected, without a report.
bool PulseMixer::attach(Handle handle, Connection& connection) {
    watcher_.watch(connection.ownWrites, POLLIN, [this, handle](short) {
        Connection* connection = find(handle);
        if (!connection || connection->lost) {
            return;
        }
        std::uint64_t count = 0;
        [[maybe_unused]] const auto n = ::read(connection->ownWrites, &count, sizeof count);
        pump(handle);
    });
    if (!turn(connection)) {
        return false;
    }
    connection.changed = false;  // whoever opens reads the level next
    syncDescriptors(handle, connection);
    scheduleWakeup(handle, connection);
    return true;
}

void PulseMixer::pump(Handle handle) {
    Connection* connection = find(handle);
    if (!connection || connection->lost) {
        return;
    }
    if (!turn(*connection)) {
        markLost(*connection);
        return;
    }
    syncDescriptors(handle, *connection);
    scheduleWakeup(handle, *connection);
    if (!connection->changed) {
        return;
    }
    connection->changed = false;
    // The report may close this very handle: call a copy, and touch nothing after it.
    const ChangeReport report = connection->onChange;
    if (report) {
        report();
    }
}

void PulseMixer::syncDescriptors(Handle handle, Connection& connection) {
    std::vector<std::pair<int, short>> wanted;
    for (const pollfd& fd : connection.wanted) {
        if (fd.fd >= 0) {
            wanted.emplace_back(fd.fd, fd.events);
        }
    }
    for (const auto& entry : connection.watched) {
        if (std::find(wanted.begin(), wanted.end(), entry) == wanted.end()) {
            watcher_.unwatch(entry.first);
        }
    }
    for (const auto& entry : wanted) {
        if (std::find(connection.watched.begin(), connection.watched.end(), entry) ==
            connection.watched.end()) {
            watcher_.watch(entry.first, entry.second, [this, handle](short) { pump(handle); });
        }
    }
    connection.watched = std::move(wanted);
}

// libpulse keeps timers only while it waits for something, such as a reply; our own loop wakes it
// for them. An idle connection has none, so nothing is scheduled then.
void PulseMixer::scheduleWakeup(Handle handle, Connection& connection) {
    if (connection.wantedTimeoutMs < 0) {
        return;
    }
    const auto due = Clock::now() + std::chrono::milliseconds(connection.wantedTimeoutMs);
    if (connection.wakeupDue && *connection.wakeupDue <= due) {
        return;
    }
    connection.wakeupDue = due;
    watcher_.after(std::chrono::milliseconds(connection.wantedTimeoutMs),
                   [weak = std::weak_ptr<PulseMixer*>(self_), handle] {
                       const auto self = weak.lock();
                       if (!self) {
                           return;
                       }
                       if (Connection* connection = (*self)->find(handle)) {
                           connection->wakeupDue.reset();
                           (*self)->pump(handle);
                       }
                   });
}

void PulseMixer::release(Connection& connection) {
    for (const auto& entry : connection.watched) {
        watcher_.unwatch(entry.first);
    }
    connection.watched.clear();
    connection.wanted.clear();
    if (connection.ownWrites >= 0) {
        watcher_.unwatch(connection.ownWrites);
        ::close(connection.ownWrites);
        connection.ownWrites = -1;
    }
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
}

void PulseMixer::markLost(Connection& connection) {
    release(connection);
    connection.lost = true;
    connection.changed = false;
    retry_.schedule();
}

void PulseMixer::retry() {
    std::vector<Handle> back;
    for (auto& [handle, connection] : connections_) {
        if (!connection->lost) {
            continue;
        }
        if (!connect(*connection) || !attach(handle, *connection)) {
            release(*connection);
            continue;
        }
        connection->lost = false;
        back.push_back(handle);
    }
    if (lost()) {
        retry_.schedule();
    }
    // The level may have changed while it was away: every client reads it afresh. A report may
    // close its own handle, so look each one up again.
    for (const Handle handle : back) {
        if (Connection* connection = find(handle); connection && connection->onChange) {
            const ChangeReport report = connection->onChange;
            report();
        }
    }
}
