#include "adapters/pulse/pulse_volume.h"

#include <poll.h>
#include <pulse/pulseaudio.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/volume_scale.h"

namespace {

using Clock = std::chrono::steady_clock;

// When answers are first looked for: most come well within this, and a look that finds none
// awaited any more schedules nothing, so that an idle connection is soon left without a timer.
// Only what is still awaited then is looked at again when the reply timeout has passed.
constexpr std::chrono::milliseconds FirstLook{100};

// A socket that has just appeared may not take connections yet: a server makes it before it
// listens on it. It is looked at again a few times, sooner first, before only its changes are
// waited for again.
constexpr std::chrono::milliseconds SettleLook{50};
constexpr int SettleLooks = 5;  // over 1.5 s in all

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string homeFolder() {
    if (const std::string home = environment("HOME"); !home.empty()) {
        return home;
    }
    const passwd* user = ::getpwuid(::getuid());
    return user && user->pw_dir ? user->pw_dir : "";
}

// The machine's id as libpulse names it in its older runtime folder's name.
std::string machineId() {
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string id;
        if (std::getline(std::ifstream(file), id) && !id.empty()) {
            return id;
        }
    }
    char host[256] = {};
    return ::gethostname(host, sizeof host - 1) == 0 ? host : "";
}

// The user's server's runtime folder, as libpulse finds it when it connects without an address.
std::string runtimeFolder() {
    if (const std::string path = environment("PULSE_RUNTIME_PATH"); !path.empty()) {
        return path;
    }
    if (const std::string runtime = environment("XDG_RUNTIME_DIR"); !runtime.empty()) {
        return runtime + "/pulse";
    }
    // Older systems without XDG_RUNTIME_DIR: a link in the user's pulse folder.
    const std::string home = homeFolder();
    const std::string id = machineId();
    if (home.empty() || id.empty()) {
        return "";
    }
    std::string folder = home + "/.pulse";
    if (!std::filesystem::exists(folder)) {
        const std::string config = environment("XDG_CONFIG_HOME");
        folder = config.empty() ? home + "/.config/pulse" : config + "/pulse";
    }
    return folder + "/" + id + "-runtime";
}

void addSocket(std::vector<EntryWatch::Wanted>& sockets, const std::string& path) {
    const std::filesystem::path socket(path);
    if (socket.is_absolute() && socket.has_filename()) {
        sockets.push_back(EntryWatch::Wanted{socket.parent_path().string(), socket.filename().string()});
    }
}

// Where the server's socket will be, as libpulse looks for it: each unix socket of the addresses
// PULSE_SERVER lists (those on the network have none), else the user's server's and the
// system-wide one's.
std::vector<EntryWatch::Wanted> serverSockets() {
    std::vector<EntryWatch::Wanted> sockets;
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) {
        std::istringstream addresses(server);
        for (std::string address; addresses >> address;) {
            // "{machine id}address": meant for that machine alone.
            if (address.starts_with('{')) {
                const auto end = address.find('}');
                address = end == std::string::npos ? std::string() : address.substr(end + 1);
            }
            if (address.starts_with("unix:")) {
                addSocket(sockets, address.substr(5));
            } else if (address.starts_with('/')) {
                addSocket(sockets, address);
            }
        }
        return sockets;
    }
    if (const std::string folder = runtimeFolder(); !folder.empty()) {
        addSocket(sockets, folder + "/native");
    }
    addSocket(sockets, "/var/run/pulse/native");
    return sockets;
}

// A sink's level as shown, from its loudest channel. PulseAudio's 100% is the top of the scale.
Level shown(const pa_cvolume& volume) {
    return volume_scale::rawToPresented(static_cast<long>(pa_cvolume_max(&volume)), PA_VOLUME_MUTED,
                                        PA_VOLUME_NORM);
}

// A request sent to the server and not answered yet.
struct Request {
    pa_operation* operation = nullptr;
    Clock::time_point sent;
};

// The default sink as the read under way has answered so far.
struct SinkReply {
    bool found = false;
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;
    pa_cvolume volume{};
    bool mute = false;
};

}  // namespace

struct PulseVolume::Connection {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;

    // What the mainloop asked to wait for when it last polled.
    std::vector<pollfd> wanted;
    int wantedTimeoutMs = -1;
    // The earliest wake-up asked of the program's loop and not come yet.
    std::optional<Clock::time_point> wakeupDue;

    Clock::time_point started;      // when the connection was asked for
    bool setUp = false;             // ready, and the subscription and first read asked for
    bool failed = false;            // a request could not be sent, or the server refused one
    std::vector<Request> requests;  // sent and not answered yet, oldest first

    bool refresh = false;         // the server said the default sink or its volume may have changed
    bool reading = false;         // a read of the default sink is under way
    bool relist = false;          // a sink came or went
    bool listing = false;         // a read of the sinks is under way
    std::vector<Output> listed;   // what the read under way has answered so far
    std::uint64_t writes = 0;     // writes sent on this connection
    std::uint64_t readAfter = 0;  // writes sent when the read under way was asked for
    SinkReply reply;
    bool moved = false;  // another sink became the default since the last report

    // The default sink as last read; known once a read has answered on this connection.
    bool known = false;
    bool hasSink = false;
    std::uint32_t sinkIndex = PA_INVALID_INDEX;
    std::string sinkName;
    pa_cvolume volume{};
    bool mute = false;

    // The sinks as last listed; known once a list has answered on this connection.
    bool sinksKnown = false;
    std::vector<Output> sinks;
};

namespace {

using Connection = PulseVolume::Connection;

// The mainloop's poll: it only notes what the mainloop waits for and looks without waiting, since
// the program's own loop does the waiting.
int pollFor(pollfd* fds, unsigned long count, int timeoutMs, void* data) {
    auto& connection = *static_cast<Connection*>(data);
    connection.wanted.assign(fds, fds + count);
    connection.wantedTimeoutMs = timeoutMs;
    const int ready = ::poll(fds, count, 0);
    // A signal (the program's own SIGTERM, say) is no failure of the server: nothing was ready.
    return ready < 0 && errno == EINTR ? 0 : ready;
}

bool dead(const Connection& connection) {
    return !connection.context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(connection.context));
}

bool ready(const Connection& connection) {
    return connection.context && pa_context_get_state(connection.context) == PA_CONTEXT_READY;
}

void onSubscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* data) {
    auto& connection = *static_cast<Connection*>(data);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // The server's events tell when the default sink changes; a sink's, when its volume does.
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER ||
        (facility == PA_SUBSCRIPTION_EVENT_SINK && (!connection.hasSink || index == connection.sinkIndex))) {
        connection.refresh = true;
    }
    // A sink that comes or goes changes the outputs. A change of one is mostly its volume, which
    // leaves the list as it is; its description changes only with a new profile, which the server
    // makes by taking the sink away and bringing a new one.
    if (facility == PA_SUBSCRIPTION_EVENT_SINK &&
        (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE)) {
        connection.relist = true;
    }
}

void onSubscribed(pa_context*, int success, void* data) {
    if (!success) {
        static_cast<Connection*>(data)->failed = true;
    }
}

void onWritten(pa_context*, int success, void* data) {
    // The sink went away under the write: read which one is the default now.
    if (!success) {
        static_cast<Connection*>(data)->refresh = true;
    }
}

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto& connection = *static_cast<Connection*>(data);
    SinkReply& reply = connection.reply;
    if (info) {
        reply.found = true;
        reply.index = info->index;
        reply.name = info->name ? info->name : "";
        reply.volume = info->volume;
        reply.mute = info->mute != 0;
    }
    if (eol == 0) {
        return;
    }
    connection.reading = false;
    if (connection.writes != connection.readAfter) {
        // Asked for before a write of ours that it cannot show yet: what the write left is kept,
        // and the sink is read again.
        connection.refresh = true;
        return;
    }
    // No sink at all (an error: no such entity) is an answer too: the volume is lost until one comes.
    if (reply.found && connection.hasSink && reply.index != connection.sinkIndex) {
        connection.moved = true;
    }
    connection.known = true;
    connection.hasSink = reply.found;
    connection.sinkIndex = reply.index;
    connection.sinkName = reply.name;
    connection.volume = reply.volume;
    connection.mute = reply.mute;
}

// The sinks by the names the server's own settings show them by: their descriptions.
void onSinkList(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto& connection = *static_cast<Connection*>(data);
    if (info && info->name) {
        const std::string name = info->name;
        const std::string description = info->description && *info->description ? info->description : name;
        connection.listed.push_back(Output{name, description});
    }
    if (eol == 0) {
        return;
    }
    // A failed list (eol < 0) says nothing of the sinks: the last one stands until the next.
    connection.listing = false;
    if (eol > 0) {
        connection.sinksKnown = true;
        connection.sinks = std::move(connection.listed);
    }
    connection.listed.clear();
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
              // Under way is enough: the loop carries the connection on, and drops it if it is
              // not ready in time.
              if (connect()) {
                  return true;
              }
              release();
              return false;
          },
          [this] { report(); }),
      serverWatch_(watcher, [this] { onServerSocket(); }) {}

PulseVolume::~PulseVolume() {
    close();
}

bool PulseVolume::open(Listener listener) {
    close();
    // Watched before the first look, so that a server that makes its socket in between is not
    // missed. Where the server answers, the watch goes again at once.
    const bool waitable = serverWatch_.start(serverSockets());
    const bool found = connect();
    open_ = true;
    listener_ = listener;
    if (found) {
        serverWatch_.stop();
        connection_->moved = false;
        toldOutputs_ = outputs();
        reports_.start(std::move(listener), current());
        return true;
    }
    release();
    toldOutputs_ = {};
    reports_.start(std::move(listener), std::nullopt);
    if (!waitable) {
        // No socket here to wait for (a server on the network), or none we may watch (a folder
        // we may not read, no inotify left): looked for once a second, as a server that has gone.
        reconnection_.lose();
    }
    return false;
}

// The loudest channel takes the level and the others keep their ratio to it; channels all at 0
// come back level.
void PulseVolume::setLevel(Level level) {
    Connection& connection = *connection_;
    if (!current() || level < 0 || level > volume_scale::Top) {
        return;
    }
    pa_cvolume volume = connection.volume;
    pa_cvolume_scale(&volume, static_cast<pa_volume_t>(
                                  volume_scale::presentedToRaw(level, PA_VOLUME_MUTED, PA_VOLUME_NORM)));
    if (!pa_cvolume_equal(&volume, &connection.volume)) {
        if (!sent(pa_context_set_sink_volume_by_index(connection.context, connection.sinkIndex, &volume,
                                                      onWritten, &connection))) {
            return;
        }
        connection.volume = volume;
    }
    unmute();
}

void PulseVolume::unmute() {
    Connection& connection = *connection_;
    if (!current() || !connection.mute) {
        return;
    }
    if (sent(pa_context_set_sink_mute_by_index(connection.context, connection.sinkIndex, 0, onWritten,
                                               &connection))) {
        connection.mute = false;
    }
}

void PulseVolume::mute() {
    Connection& connection = *connection_;
    if (!current() || connection.mute) {
        return;
    }
    if (sent(pa_context_set_sink_mute_by_index(connection.context, connection.sinkIndex, 1, onWritten,
                                               &connection))) {
        connection.mute = true;
    }
}

Outputs PulseVolume::outputs() const {
    const Connection& connection = *connection_;
    if (!open_ || reconnection_.lost() || !connection.context || !connection.sinksKnown) {
        return {};
    }
    Outputs outputs;
    outputs.list = connection.sinks;
    outputs.current = connection.known && connection.hasSink ? connection.sinkName : "";
    return outputs;
}

// What the server does with a default sink set is the server's: the change comes back as a
// server event, and is read and reported as any other choice of the default.
void PulseVolume::chooseOutput(const std::string& id) {
    Connection& connection = *connection_;
    const auto& sinks = connection.sinks;
    if (!ready(connection) || !connection.sinksKnown ||
        std::none_of(sinks.begin(), sinks.end(), [&](const Output& o) { return o.id == id; }) ||
        (connection.hasSink && connection.sinkName == id)) {
        return;
    }
    sent(pa_context_set_default_sink(connection.context, id.c_str(), onWritten, &connection));
}

// A write of ours on its way. False when the connection has failed: the loss is told from the loop,
// never from inside the call that wrote.
bool PulseVolume::sent(pa_operation* write) {
    Connection& connection = *connection_;
    if (!track(write)) {
        markLost();
        scheduler_.post([weak = std::weak_ptr<PulseVolume*>(self_)] {
            if (const auto self = weak.lock()) {
                (*self)->report();
            }
        });
        return false;
    }
    ++connection.writes;
    // The request goes out from the loop, which reports the change at once: the server tells every
    // client of it, us too, but later and without saying whose it was.
    ownWrites_.raise();
    return true;
}

void PulseVolume::close() {
    open_ = false;
    listener_ = nullptr;
    toldOutputs_ = {};
    reports_.stop();
    reconnection_.forget();
    serverWatch_.stop();
    ++lookRound_;
    release();
}

std::optional<VolumeChanged> PulseVolume::current() const {
    const Connection& connection = *connection_;
    if (!open_ || reconnection_.lost() || !connection.context || !connection.known || !connection.hasSink) {
        return std::nullopt;
    }
    return VolumeChanged{shown(connection.volume), connection.mute};
}

// Starts a connection and looks once, without waiting, at how it goes: a server socket that is not
// there fails now. False then; otherwise the loop carries the connection on.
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
    pa_context_set_subscribe_callback(connection.context, onSubscription, &connection);
    // A volume control has no business starting a sound server; one started on demand by the
    // session (socket activation) still answers the connection.
    if (pa_context_connect(connection.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    connection.started = Clock::now();
    if (!ownWrites_.open() || !turn()) {
        return false;
    }
    watch();
    return true;
}

// The server's socket was made, moved in or given other permissions: a new round of looks at it.
void PulseVolume::onServerSocket() {
    settleLooks_ = 0;
    lookForServer(++lookRound_);
}

// Starts the connection to a server whose socket has appeared; the loop carries it on, and the
// level comes as VolumeBack. A socket that takes no connection yet is looked at again shortly.
void PulseVolume::lookForServer(std::uint64_t round) {
    if (round != lookRound_ || !open_ || connection_->context || reconnection_.lost()) {
        return;
    }
    if (connect()) {
        serverWatch_.stop();
        ++lookRound_;
        report();
        return;
    }
    release();
    if (settleLooks_ < SettleLooks) {
        const auto delay = SettleLook * (1 << settleLooks_++);
        scheduler_.after(delay, [weak = std::weak_ptr<PulseVolume*>(self_), round] {
            if (const auto self = weak.lock()) {
                (*self)->lookForServer(round);
            }
        });
    }
}

// Runs what the server has sent and sends what is due: the subscription and first read once the
// connection is ready, a read of the sink where the server said it changed. False when the
// connection has failed. Afterwards the connection knows what its mainloop waits for.
bool PulseVolume::turn() {
    Connection& connection = *connection_;
    // Bounded, so that a server that never stops talking cannot keep the program from its window.
    for (int round = 0; round < 64; ++round) {
        if (pa_mainloop_prepare(connection.loop, -1) < 0 || pa_mainloop_poll(connection.loop) < 0) {
            return false;
        }
        const int dispatched = pa_mainloop_dispatch(connection.loop);
        if (dispatched < 0 || dead(connection) || connection.failed) {
            return false;
        }
        forgetAnswered();
        const bool sent = startRequests();
        if (connection.failed) {
            return false;
        }
        if (dispatched == 0 && !sent) {
            break;
        }
    }
    return true;
}

// Sends what the connection's state asks for; true when it sent anything.
bool PulseVolume::startRequests() {
    Connection& connection = *connection_;
    if (!ready(connection)) {
        return false;
    }
    bool sent = false;
    if (!connection.setUp) {
        connection.setUp = true;
        connection.refresh = true;
        connection.relist = true;
        sent = track(pa_context_subscribe(
            connection.context,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
            onSubscribed, &connection));
    }
    // One read at a time: a change told while one is under way is read after it.
    if (connection.refresh && !connection.reading && !connection.failed) {
        connection.refresh = false;
        connection.reading = true;
        connection.readAfter = connection.writes;
        connection.reply = SinkReply{};
        sent = track(pa_context_get_sink_info_by_name(connection.context, "@DEFAULT_SINK@", onSinkInfo,
                                                      &connection)) ||
               sent;
    }
    if (connection.relist && !connection.listing && !connection.failed) {
        connection.relist = false;
        connection.listing = true;
        connection.listed.clear();
        sent = track(pa_context_get_sink_info_list(connection.context, onSinkList, &connection)) || sent;
    }
    return sent;
}

// Keeps a request sent until it is answered. False (and the connection failed) when it could not
// be sent.
bool PulseVolume::track(pa_operation* operation) {
    if (!operation) {
        connection_->failed = true;
        return false;
    }
    connection_->requests.push_back(Request{operation, Clock::now()});
    return true;
}

// Lets go of the requests that have been answered.
void PulseVolume::forgetAnswered() {
    std::vector<Request>& requests = connection_->requests;
    auto kept = requests.begin();
    for (const Request& request : requests) {
        if (pa_operation_get_state(request.operation) == PA_OPERATION_RUNNING) {
            *kept++ = request;
        } else {
            pa_operation_unref(request.operation);
        }
    }
    requests.erase(kept, requests.end());
}

// Whether the server has left the connection, or a request, unanswered for the reply timeout.
bool PulseVolume::overdue() const {
    const Connection& connection = *connection_;
    const auto now = Clock::now();
    return (!ready(connection) && now - connection.started >= replyTimeout_) ||
           (!connection.requests.empty() && now - connection.requests.front().sent >= replyTimeout_);
}

// Watches what the mainloop waits for, and asks the program's loop to come back to look at the
// answers awaited (the connection's, or a request's), or when libpulse's own timers are due (it has
// them only while it waits for something). An idle connection has neither, so nothing is
// scheduled then.
void PulseVolume::watch() {
    Connection& connection = *connection_;
    descriptors_.sync(connection.wanted.data(), connection.wanted.size());
    std::optional<Clock::time_point> oldest;
    if (!ready(connection)) {
        oldest = connection.started;
    } else if (!connection.requests.empty()) {
        oldest = connection.requests.front().sent;
    }
    if (oldest) {
        const auto firstLook = *oldest + std::min(FirstLook, replyTimeout_);
        wakeBy(Clock::now() < firstLook ? firstLook : *oldest + replyTimeout_);
    }
    if (connection.wantedTimeoutMs >= 0) {
        wakeBy(Clock::now() + std::chrono::milliseconds(connection.wantedTimeoutMs));
    }
}

// One call from the program's loop by then, unless one is already asked for by then.
void PulseVolume::wakeBy(Clock::time_point due) {
    Connection& connection = *connection_;
    if (connection.wakeupDue && *connection.wakeupDue <= due) {
        return;
    }
    connection.wakeupDue = due;
    const auto delay = std::max(std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()),
                                std::chrono::milliseconds(0));
    scheduler_.after(delay, [weak = std::weak_ptr<PulseVolume*>(self_), due] {
        if (const auto self = weak.lock()) {
            PulseVolume& volume = **self;
            if (volume.connection_->wakeupDue == due) {
                volume.connection_->wakeupDue.reset();
            }
            volume.pump();
        }
    });
}

// From the loop: takes in what the server sent, sends what is due, drops a connection that has
// failed or not answered in time, and reports what changed.
void PulseVolume::pump() {
    if (!connection_->context) {
        return;
    }
    if (!turn() || overdue()) {
        markLost();
    } else {
        watch();
    }
    report();
}

void PulseVolume::release() {
    Connection& connection = *connection_;
    descriptors_.clear();
    ownWrites_.close();
    for (const Request& request : connection.requests) {
        // Cancelled, its callback never runs.
        if (pa_operation_get_state(request.operation) == PA_OPERATION_RUNNING) {
            pa_operation_cancel(request.operation);
        }
        pa_operation_unref(request.operation);
    }
    if (connection.context) {
        pa_context_set_subscribe_callback(connection.context, nullptr, nullptr);
        pa_context_disconnect(connection.context);
        pa_context_unref(connection.context);
    }
    if (connection.loop) {
        pa_mainloop_free(connection.loop);
    }
    connection = Connection{};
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
    Outputs outputs = this->outputs();
    const bool outputsChanged = outputs != toldOutputs_;
    toldOutputs_ = std::move(outputs);
    const std::weak_ptr<PulseVolume*> alive = self_;
    const Listener listener = listener_;
    reports_.tell(current(), moved);
    // The level first: the listener may have closed this volume, or ended it, on hearing it.
    if (outputsChanged && listener && alive.lock() && open_) {
        listener(OutputsChanged{});
    }
}
