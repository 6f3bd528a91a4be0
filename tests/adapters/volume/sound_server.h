#pragma once
// A private sound server for the volume adapters' tests, and the program's event loop reduced to
// poll(2).

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ports/events.h"
#include "ports/scheduler.h"
#include "ports/volume.h"
#include "support/posix/fd_watcher.h"

namespace sound_test {

// The program's one event loop, reduced to poll(2): posted calls first, then timers that are due,
// then descriptors.
class PollLoop : public Scheduler, public FdWatcher {
public:
    void post(std::function<void()> run) override { posted_.push_back(std::move(run)); }
    void after(std::chrono::milliseconds delay, std::function<void()> run) override {
        timers_.emplace(std::chrono::steady_clock::now() + delay, std::move(run));
    }
    void watch(int fd, short events, Ready ready) override { watches_[fd] = Watch{events, std::move(ready)}; }
    void unwatch(int fd) override { watches_.erase(fd); }
    std::size_t watchedCount() const { return watches_.size(); }
    std::size_t timerCount() const { return timers_.size(); }
    // The longest that any one callback has held the loop.
    std::chrono::steady_clock::duration longestCall() const { return longestCall_; }

    // One round; returns how many callbacks it made.
    int runOnce(int timeoutMs) {
        if (!posted_.empty()) {
            const auto run = std::move(posted_.front());
            posted_.pop_front();
            timed(run);
            return 1;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!timers_.empty() && timers_.begin()->first <= now) {
            const auto run = timers_.begin()->second;
            timers_.erase(timers_.begin());
            timed(run);
            return 1;
        }
        if (!timers_.empty()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(timers_.begin()->first - now);
            timeoutMs = std::min(timeoutMs, static_cast<int>(wait.count()));
        }
        std::vector<pollfd> fds;
        for (const auto& [fd, watch] : watches_) {
            fds.push_back(pollfd{fd, watch.events, 0});
        }
        if (poll(fds.data(), fds.size(), timeoutMs) <= 0) {
            return 0;
        }
        int calls = 0;
        for (const pollfd& fd : fds) {
            const auto it = watches_.find(fd.fd);
            if (fd.revents == 0 || it == watches_.end()) {
                continue;  // idle, or unwatched by an earlier callback of this round
            }
            const Ready ready = it->second.ready;  // the callback may unwatch itself
            timed([&] { ready(fd.revents); });
            ++calls;
        }
        return calls;
    }

    // Runs until done() holds; false if it still does not after a few seconds.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            runOnce(100);
        }
        return true;
    }

    // Runs until nothing is ready for a while; returns the callbacks made. A descriptor that stays
    // ready without anything to read makes this large: the program would spin.
    int runUntilQuiet() {
        int calls = 0;
        while (calls < 1000) {
            const int round = runOnce(300);
            if (round == 0) {
                break;
            }
            calls += round;
        }
        return calls;
    }

    // Runs for that long, whatever happens.
    void runFor(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
            runOnce(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count()));
        }
    }

private:
    struct Watch {
        short events = 0;
        Ready ready;
    };

    template <typename Call>
    void timed(const Call& call) {
        const auto start = std::chrono::steady_clock::now();
        call();
        longestCall_ = std::max(longestCall_, std::chrono::steady_clock::now() - start);
    }

    std::deque<std::function<void()>> posted_;
    std::map<int, Watch> watches_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers_;
    std::chrono::steady_clock::duration longestCall_{};
};

// The reply timeout the tests give PulseVolume where it is not what they test: long enough for
// any working server to answer, short enough to wait out.
inline constexpr std::chrono::milliseconds ReplyTimeout{1000};

// How long a call, or one turn of the loop, may take before the test fails: well above what any
// call takes, well below the 2 s for which a wait for a stopped server would hold it (tests of
// such servers give PulseVolume that reply timeout).
inline constexpr std::chrono::milliseconds AtOnce{1000};
inline constexpr std::chrono::milliseconds StoppedReplyTimeout{2000};

// Runs a call, and fails the test when it held the thread for AtOnce or longer.
template <typename Call>
void atOnce(const Call& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, AtOnce) << "the call waited "
                            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// What a volume has reported, in order: the level's news; the outputs' are counted apart.
struct Reports {
    std::vector<VolumeReport> seen;
    int outputChanges = 0;
    Volume::Listener listener() {
        return [this](const VolumeReport& report) {
            if (std::holds_alternative<OutputsChanged>(report)) {
                ++outputChanges;
            } else {
                seen.push_back(report);
            }
        };
    }
};

inline const std::string Script = STRIP_SOUND_SERVER_SCRIPT;

inline bool inCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

inline std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) {
            out += buffer;
        }
        pclose(pipe);
    }
    return out;
}

inline bool succeeds(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts a private server in dir and returns its socket address, or nothing.
inline std::optional<std::string> startServer(const std::string& dir) {
    if (!succeeds(Script + " start " + dir)) {
        return std::nullopt;
    }
    return "unix:" + dir + "/pulse/native";
}

inline std::string tempDir(const char* pattern) {
    std::string dir = std::string("/tmp/") + pattern + "-XXXXXX";
    return mkdtemp(dir.data()) ? dir : std::string();
}

// The server the tests share: the one the test command exported (PULSE_SERVER), or else one of our
// own, which lives as long as this process. Never the user's own, which libpulse would find
// through XDG_RUNTIME_DIR: the tests turn its volume.
class SharedServer : public testing::Environment {
public:
    static SharedServer* instance;

    // Empty when it is up; otherwise why not.
    std::string ensure() {
        if (!tried_) {
            tried_ = true;
            problem_ = start();
        }
        return problem_;
    }

    void TearDown() override {
        if (!ownDir_.empty()) {
            succeeds(Script + " stop " + ownDir_);
            std::filesystem::remove_all(ownDir_);
        }
    }

private:
    std::string start() {
        if (!std::getenv("PULSE_SERVER")) {
            ownDir_ = tempDir("strip-volume-sound");
            const auto server = startServer(ownDir_);
            if (!server) {
                return "could not start a sound server with " + Script;
            }
            setenv("XDG_RUNTIME_DIR", ownDir_.c_str(), 1);
            setenv("PULSE_SERVER", server->c_str(), 1);
        }
        if (!succeeds("pactl info")) {
            return "no sound server answers at PULSE_SERVER";
        }
        return {};
    }

    bool tried_ = false;
    std::string problem_;
    std::string ownDir_;
};

inline SharedServer* SharedServer::instance =
    static_cast<SharedServer*>(testing::AddGlobalTestEnvironment(new SharedServer));

// Points PULSE_SERVER elsewhere for as long as it lives.
class ServerAddress {
public:
    explicit ServerAddress(const std::string& address) {
        if (const char* old = std::getenv("PULSE_SERVER")) {
            old_ = old;
        }
        setenv("PULSE_SERVER", address.c_str(), 1);
    }
    ~ServerAddress() {
        if (old_.empty()) {
            unsetenv("PULSE_SERVER");
        } else {
            setenv("PULSE_SERVER", old_.c_str(), 1);
        }
    }
    ServerAddress(const ServerAddress&) = delete;
    ServerAddress& operator=(const ServerAddress&) = delete;

private:
    std::string old_;
};

// Environment variables set, or unset (nothing), for as long as this lives.
class Variables {
public:
    explicit Variables(const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            old_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    ~Variables() {
        for (auto it = old_.rbegin(); it != old_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }
    Variables(const Variables&) = delete;
    Variables& operator=(const Variables&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> old_;
};

// ALSA's default device is the sound server's mixer through ALSA's PulseAudio plugin, which goes
// where PULSE_SERVER says, for this process and the commands it runs while this lives. Debian's
// own configuration makes it so only with PulseAudio installed (and running); with PipeWire's ALSA
// plugin installed, the default is PipeWire's, which follows XDG_RUNTIME_DIR instead, and without
// either it is the first card.
class AlsaThroughPulsePlugin {
public:
    AlsaThroughPulsePlugin() : dir_(tempDir("strip-alsa-pulse")) {
        const std::string file = dir_ + "/asound.conf";
        std::ofstream(file) << "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
        use_.emplace(
            std::vector<std::pair<std::string, std::optional<std::string>>>{{"ALSA_CONFIG_PATH", file}});
    }
    ~AlsaThroughPulsePlugin() {
        use_.reset();
        std::filesystem::remove_all(dir_);
    }
    AlsaThroughPulsePlugin(const AlsaThroughPulsePlugin&) = delete;
    AlsaThroughPulsePlugin& operator=(const AlsaThroughPulsePlugin&) = delete;

private:
    std::string dir_;
    std::optional<Variables> use_;
};

// A server of a test's own that starts only when the test says so, in a folder that may not exist
// before (its socket is then made as dir/pulse/native); stopped at the end.
class LaterServer {
public:
    explicit LaterServer(std::string dir) : dir_(std::move(dir)) {}
    ~LaterServer() { succeeds(Script + " stop " + dir_); }
    LaterServer(const LaterServer&) = delete;
    LaterServer& operator=(const LaterServer&) = delete;

    bool start() { return startServer(dir_).has_value(); }
    std::string socket() const { return dir_ + "/pulse/native"; }
    std::string address() const { return "unix:" + socket(); }
    // pactl run against this server, whatever PULSE_SERVER says meanwhile.
    bool pactl(const std::string& arguments) const {
        return succeeds("PULSE_SERVER=" + address() + " pactl " + arguments);
    }

private:
    std::string dir_;
};

// A server of a test's own, which it may kill: killing the shared one would break the other tests.
// PULSE_SERVER points at it while it lives.
class PrivateServer {
public:
    PrivateServer() : dir_(tempDir("strip-volume-own")) {
        if (const auto address = dir_.empty() ? std::nullopt : startServer(dir_)) {
            use_.emplace(*address);
        }
    }
    ~PrivateServer() {
        use_.reset();
        if (!dir_.empty()) {
            succeeds(Script + " stop " + dir_);
            std::filesystem::remove_all(dir_);
        }
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool up() const { return use_.has_value(); }
    bool restart() { return startServer(dir_).has_value(); }
    // Gone at once, as when it crashes: no goodbye on the socket. Returns once the process has
    // ended, or its main thread has (a zombie nobody has reaped yet); its other threads, and with
    // them its sockets, may take a moment longer.
    bool kill() {
        const pid_t pid = this->pid();
        if (pid <= 0 || ::kill(pid, SIGKILL) != 0) {
            return false;
        }
        for (int tries = 0; tries < 500; ++tries) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line) || line.substr(line.rfind(')') + 2, 1) == "Z") {
                return true;
            }
            ::usleep(10000);
        }
        return false;
    }
    // Hung, as SIGSTOP leaves it: its socket still takes connections, and nothing is answered.
    bool pause() {
        const pid_t pid = this->pid();
        return pid > 0 && ::kill(pid, SIGSTOP) == 0;
    }
    bool resume() {
        const pid_t pid = this->pid();
        return pid > 0 && ::kill(pid, SIGCONT) == 0;
    }

private:
    pid_t pid() const {
        const std::string out = run(Script + " pid " + dir_);
        return out.empty() ? 0 : static_cast<pid_t>(std::stol(out));
    }

    std::string dir_;
    std::optional<ServerAddress> use_;
};

// Raw volume of a sink's first channel, as PulseAudio itself reports it.
inline long sinkRaw(const std::string& sink = "@DEFAULT_SINK@") {
    const std::string out = run("pactl get-sink-volume " + sink);
    const auto colon = out.find(':', out.find("front-left"));
    return colon == std::string::npos ? -1 : std::stol(out.substr(colon + 1));
}

// The raw volume of each of a sink's channels, in the sink's order.
inline std::vector<long> sinkRaws(const std::string& sink = "@DEFAULT_SINK@") {
    const std::string out = run("pactl get-sink-volume " + sink);
    std::vector<long> raws;
    // "Volume: front-left: 52429 /  80% / -5.81 dB,   front-right: ..."
    const std::string volumes = out.substr(0, out.find('\n'));
    for (auto at = volumes.find(": "); at != std::string::npos; at = volumes.find(": ", at + 1)) {
        const std::size_t digits = volumes.find_first_not_of(' ', at + 1);
        if (digits != std::string::npos && std::isdigit(static_cast<unsigned char>(volumes[digits]))) {
            raws.push_back(std::stol(volumes.substr(digits)));
        }
    }
    return raws;
}

inline bool sinkMuted(const std::string& sink = "@DEFAULT_SINK@") {
    return run("pactl get-sink-mute " + sink).find("yes") != std::string::npos;
}

// Skips the test where no server can be had, and fails it in CI.
#define REQUIRE_SOUND_SERVER()                                        \
    do {                                                              \
        const std::string problem = SharedServer::instance->ensure(); \
        if (!problem.empty()) {                                       \
            if (inCi()) {                                             \
                FAIL() << problem;                                    \
            }                                                         \
            GTEST_SKIP() << problem;                                  \
        }                                                             \
    } while (false)

}  // namespace sound_test
