// AlsaMixer against a real PulseAudio server with a null sink, through ALSA's pulse plugin.
#include "platform/alsa/alsa_mixer.h"
#include "platform/alsa/volume_mapping.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// The program's one event loop, reduced to poll(2).
class PollLoop : public FdWatcher {
public:
    // A second watch on the same fd replaces the events and the callback of the first.
    void watch(int fd, short events, Ready ready) override { watches_[fd] = Watch{events, std::move(ready)}; }
    void unwatch(int fd) override { watches_.erase(fd); }
    void after(std::chrono::milliseconds delay, std::function<void()> run) override {
        timers_.emplace(std::chrono::steady_clock::now() + delay, std::move(run));
    }
    std::size_t watchedCount() const { return watches_.size(); }
    std::size_t timerCount() const { return timers_.size(); }

    // One round; returns how many callbacks it made.
    int runOnce(int timeoutMs) {
        const auto now = std::chrono::steady_clock::now();
        // At most one due timer runs in a round, and the descriptors then wait for the next one.
        if (!timers_.empty() && timers_.begin()->first <= now) {
            // Copied out and erased before the call, so timerCount() no longer includes it while
            // it runs, and a timer that the callback adds stays in the map.
            const auto run = timers_.begin()->second;
            timers_.erase(timers_.begin());
            run();
            return 1;
        }
        if (!timers_.empty()) {
            // Rounded up: with 0.4 ms left, truncation would give a timeout of 0, and poll would
            // return at once again and again until the timer was due. The timer itself runs at the
            // start of a later round.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(timers_.begin()->first - now);
            timeoutMs = std::min(timeoutMs, static_cast<int>(wait.count()));
        }
        // A copy of the set, because callbacks may watch and unwatch while the results are gone
        // through.
        std::vector<pollfd> fds;
        for (const auto& [fd, watch] : watches_) {
            fds.push_back(pollfd{fd, watch.events, 0});
        }
        // Zero is a timeout and a negative result an error, such as an interrupting signal; both
        // count as a round without callbacks.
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
            ready(fd.revents);
            ++calls;
        }
        return calls;
    }

    // Runs until done() holds; false if it still does not after a few seconds.
    bool runUntil(const std::function<bool()>& done) {
        // The limit is looked at between rounds and after done(), so a condition that already
        // holds succeeds without running the loop at all.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            // Short rounds, so that done() is asked again about every 100 ms even when no
            // descriptor becomes ready.
            runOnce(100);
        }
        return true;
    }

    // Runs until nothing is ready for a while; returns the callbacks made. A descriptor that stays
    // ready without anything to read makes this large: the program would spin.
    int runUntilQuiet() {
        int calls = 0;
        // The cap ends the loop when a descriptor never goes quiet; the caller then sees a count
        // far above its limit instead of a hanging test.
        while (calls < 1000) {
            const int round = runOnce(300);
            if (round == 0) {
                break;
            }
            calls += round;
        }
        return calls;
    }

private:
    struct Watch {
        short events = 0;
        Ready ready;
    };
    std::map<int, Watch> watches_;
    // Keyed by due time, so begin() is the next to run; a multimap also keeps two timers due at
    // the same instant.
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers_;
};

const std::string kScript = STRIP_SOUND_SERVER_SCRIPT;

bool inCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Gives the standard output only. A command that fails or cannot start shows as missing or empty
// output, not as an error, so the caller has to check what it parses.
std::string run(const std::string& command) {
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

bool succeeds(const std::string& command) {
    // The result is a wait status, which is 0 only when the shell exited normally with code 0.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts a private server in dir and returns its socket address, or nothing.
std::optional<std::string> startServer(const std::string& dir) {
    if (!succeeds(kScript + " start " + dir)) {
        return std::nullopt;
    }
    // Relies on the script putting the server's socket at pulse/native under dir.
    return "unix:" + dir + "/pulse/native";
}

std::string tempDir(const char* pattern) {
    std::string dir = std::string("/tmp/") + pattern + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so dir is the real folder only once
    // the call has succeeded; an empty string means failure.
    return mkdtemp(dir.data()) ? dir : std::string();
}

// The server the tests share: the one the test command exported, or else one of our own, which
// lives as long as this process.
class SharedServer : public testing::Environment {
public:
    static SharedServer* instance;

    // Empty when it is up; otherwise why not.
    std::string ensure() {
        if (!tried_) {
            // Set before the attempt, so a failure is remembered too: later tests get the same
            // reason at once instead of each trying to start a server.
            tried_ = true;
            problem_ = start();
        }
        return problem_;
    }

    void TearDown() override {
        // Set only when the server is our own, so one exported by the test command is left
        // running. It is set before the start is tried, so the folder of a failed start is removed
        // as well.
        if (!ownDir_.empty()) {
            succeeds(kScript + " stop " + ownDir_);
            std::filesystem::remove_all(ownDir_);
        }
    }

private:
    std::string start() {
        // Either variable alone counts as an exported server; one of our own is started only when
        // both are absent.
        if (!std::getenv("PULSE_SERVER") && !std::getenv("XDG_RUNTIME_DIR")) {
            ownDir_ = tempDir("strip-alsa-sound");
            const auto server = startServer(ownDir_);
            if (!server) {
                return "could not start a sound server with " + kScript;
            }
            // Changed in this process's environment, which the shell commands inherit, so that
            // they and the mixer reach the same server.
            setenv("XDG_RUNTIME_DIR", ownDir_.c_str(), 1);
            setenv("PULSE_SERVER", server->c_str(), 1);
        }
        // Asked in both cases, since an exported address may have no server behind it.
        if (!succeeds("pactl info")) {
            return "no sound server answers at PULSE_SERVER/XDG_RUNTIME_DIR";
        }
        return {};
    }

    bool tried_ = false;
    std::string problem_;
    std::string ownDir_;
};

// GoogleTest takes ownership of the environment and deletes it, so nothing here may. Registering
// during static initialisation puts it in place before the tests run.
SharedServer* SharedServer::instance =
    static_cast<SharedServer*>(testing::AddGlobalTestEnvironment(new SharedServer));

// Raw volume of the default sink's first channel, as PulseAudio itself reports it.
long sinkRaw() {
    const std::string out = run("pactl get-sink-volume @DEFAULT_SINK@");
    // Starting at front-left skips the colon after the word Volume: from "Volume: front-left:
    // 32768 / 50%" stol reads 32768 and stops at the space. Without front-left the search starts
    // past the end and finds nothing, which gives -1.
    const auto colon = out.find(':', out.find("front-left"));
    return colon == std::string::npos ? -1 : std::stol(out.substr(colon + 1));
}

// Opens device 0 for each test and looks up the speakers' volume control; the mixer's reports only
// raise changes, which the tests compare and reset.
class AlsaMixerSound : public testing::Test {
protected:
    void SetUp() override {
        const std::string problem = SharedServer::instance->ensure();
        if (!problem.empty()) {
            // In CI a missing server is a failure, so that these tests cannot drop out unnoticed;
            // elsewhere they are skipped.
            if (inCi()) {
                FAIL() << problem;
            }
            GTEST_SKIP() << problem;
        }
        const auto handle = mixer.open(0, [this] { ++changes; });
        ASSERT_TRUE(handle);
        h = *handle;
        control = speakersControl();
        ASSERT_TRUE(control);
    }

    std::optional<std::uint32_t> speakersControl() {
        for (unsigned i = 0; i < mixer.destinationCount(0); ++i) {
            const auto line = mixer.destination(h, i);
            if (line && line->componentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) {
                const auto volume = mixer.volumeControl(h, line->lineId);
                // Speakers without a volume control give nothing, just as no speakers at all do,
                // and SetUp then fails.
                return volume ? std::optional(volume->controlId) : std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Waits for the report of one change and checks no second one follows.
    void expectOneChange() {
        // A fatal failure leaves only this helper; the calling test goes on.
        ASSERT_TRUE(loop.runUntil([this] { return changes > 0; })) << "no change report";
        // Going on until the loop is quiet also lets a late second report arrive before the count
        // is checked.
        EXPECT_LT(loop.runUntilQuiet(), 10) << "descriptors stay ready: the loop would spin";
        EXPECT_EQ(changes, 1);
        changes = 0;
    }

    // Declared before mixer, which is built on it, and so destroyed after it.
    PollLoop loop;
    AlsaMixer mixer{loop};
    MixerService::Handle h = 0;
    std::optional<std::uint32_t> control;
    int changes = 0;
};

TEST_F(AlsaMixerSound, FindsTheSpeakersOnDeviceZeroOnly) {
    const unsigned count = mixer.destinationCount(0);
    ASSERT_GE(count, 1u);
    int speakers = 0;
    for (unsigned i = 0; i < count; ++i) {
        const auto line = mixer.destination(h, i);
        ASSERT_TRUE(line);
        speakers += line->componentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    }
    EXPECT_EQ(speakers, 1);
    // Indexes run from 0 to count - 1, so count itself must find nothing.
    EXPECT_FALSE(mixer.destination(h, count));

    const auto volume = mixer.volumeControl(h, *control);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->minimum, 0);
    EXPECT_EQ(volume->maximum, 65535);

    EXPECT_EQ(mixer.destinationCount(1), 0u);
    EXPECT_FALSE(mixer.open(1, [] {}));
    EXPECT_NE(h, 0u);
    // Compared with the zero after close(): closing the only handle must give back every
    // descriptor.
    EXPECT_TRUE(loop.watchedCount() > 0);
    mixer.close(h);
    EXPECT_EQ(loop.watchedCount(), 0u);
    EXPECT_FALSE(mixer.value(h, *control));
}

TEST_F(AlsaMixerSound, OtherProgramsChangesArriveOnceAndReadThroughTheMapping) {
    struct Case {
        const char* command;
        long expectedRaw;
    };
    // An expectedRaw of -1 leaves the raw value open, as amixer works out its 30% itself; 50% of
    // the sink's 65536 is 32768. No command leaves the sink at 4000, so the write that begins the
    // next case is a real change. 4001 is one step from that write, so a mixer still answering
    // with its own value would be caught.
    const Case cases[] = {
        {"pactl set-sink-volume @DEFAULT_SINK@ 50%", 32768},
        {"amixer -q -D default sset Master 30%", -1},
        {"pactl set-sink-volume @DEFAULT_SINK@ 4001", 4001},
        {"pactl set-sink-volume @DEFAULT_SINK@ 0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Our own last write is remembered; someone else's change must win over it.
        ASSERT_TRUE(mixer.setValue(h, *control, 4000));
        // Uses up the report of our own write, so that the next wait counts only the command's
        // change.
        expectOneChange();

        ASSERT_TRUE(succeeds(c.command));
        expectOneChange();
        const long raw = sinkRaw();
        if (c.expectedRaw >= 0) {
            EXPECT_EQ(raw, c.expectedRaw);
        }
        EXPECT_EQ(mixer.value(h, *control), volume_mapping::rawToPresented(raw, 0, 65536));
    }
    ASSERT_TRUE(succeeds("pactl set-sink-volume @DEFAULT_SINK@ 50%"));
    expectOneChange();
    const auto half = mixer.value(h, *control);
    ASSERT_TRUE(half);
    // Raw 32768 of 65536 is 32767.5 on the 0..65535 scale, so either neighbour is accepted.
    EXPECT_GE(*half, 32767u);
    EXPECT_LE(*half, 32768u);
}

TEST_F(AlsaMixerSound, WritesReadBackExactlyAndAreReportedFromTheLoop) {
    ASSERT_TRUE(succeeds("pactl set-sink-volume @DEFAULT_SINK@ 77%"));
    expectOneChange();
    // Both ends and their neighbours are included, and each value differs from the one before, so
    // every write has a change to report.
    for (const std::uint32_t written : {0u, 1u, 4001u, 32768u, 65534u, 65535u}) {
        SCOPED_TRACE(written);
        ASSERT_TRUE(mixer.setValue(h, *control, written));
        // Read before the loop has run, so the new value must be there at once; the read after
        // expectOneChange() checks that the server's own report does not shift it.
        EXPECT_EQ(mixer.value(h, *control), written);
        EXPECT_EQ(changes, 0) << "reported from inside setValue";
        expectOneChange();
        EXPECT_EQ(mixer.value(h, *control), written);
        // The sink counts 0..65536, one step more than the strip's scale, so its value is compared
        // through the mapping and not with written itself.
        EXPECT_EQ(sinkRaw(), volume_mapping::presentedToRaw(written, 0, 65536));
    }
    // 65536 is one above the top and must be refused, not clamped.
    EXPECT_FALSE(mixer.setValue(h, *control, 65536));
    EXPECT_FALSE(mixer.value(h, *control + 100));
    EXPECT_FALSE(mixer.setValue(h, *control + 100, 1));
}

TEST(AlsaMixerServerLoss, GoesQuietWhileAwayAndComesBackWithIt) {
    const std::string problem = SharedServer::instance->ensure();
    if (!problem.empty()) {
        if (inCi()) {
            FAIL() << problem;
        }
        GTEST_SKIP() << problem;
    }
    // A server of its own: killing the shared one would break the other tests.
    const std::string dir = tempDir("strip-alsa-lost");
    ASSERT_FALSE(dir.empty());
    const auto server = startServer(dir);
    ASSERT_TRUE(server) << "could not start a private sound server";
    const std::string shared = std::getenv("PULSE_SERVER");
    // Set before the mixer is opened, so that it connects to the private server.
    setenv("PULSE_SERVER", server->c_str(), 1);

    PollLoop loop;
    int changes = 0;
    {
        // The inner block destroys the mixer before the environment is restored and the private
        // server stopped.
        AlsaMixer mixer(loop);
        const auto h = mixer.open(0, [&] { ++changes; });
        ASSERT_TRUE(h);
        const auto line = mixer.destination(*h, 0);
        ASSERT_TRUE(line);
        // The line's id serves as the control id here, where the fixture asks volumeControl() for
        // it.
        ASSERT_TRUE(mixer.value(*h, line->lineId));
        ASSERT_GT(loop.watchedCount(), 0u);
        EXPECT_EQ(loop.timerCount(), 0u) << "a healthy mixer keeps no timer";

        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            // Read again in each round, because every restart is a new process with a new pid.
            std::ifstream pidFile(dir + "/pulse/pid");
            pid_t pid = 0;
            ASSERT_TRUE(pidFile >> pid);
            // SIGKILL cannot be caught, so the server gets no chance to shut down in order.
            ASSERT_EQ(kill(pid, SIGKILL), 0);

            EXPECT_TRUE(loop.runUntil([&] { return mixer.lost(*h); }));
            EXPECT_EQ(loop.watchedCount(), 0u) << "nothing to spin on while the server is away";
            EXPECT_EQ(loop.timerCount(), 1u);
            EXPECT_FALSE(mixer.value(*h, line->lineId));
            EXPECT_FALSE(mixer.setValue(*h, line->lineId, 1000));
            EXPECT_FALSE(mixer.destination(*h, 0));
            // A retry while the server is still away finds nothing and tries again later.
            const int before = changes;
            loop.runOnce(1500);
            EXPECT_TRUE(mixer.lost(*h));
            EXPECT_EQ(changes, before);

            // Started in the same folder, so the address in PULSE_SERVER is still the right one.
            ASSERT_TRUE(startServer(dir));
            EXPECT_TRUE(loop.runUntil([&] { return !mixer.lost(*h); }));
            EXPECT_EQ(changes, before + 1) << "one report, so that the level is read afresh";
            EXPECT_EQ(loop.timerCount(), 0u);
            EXPECT_TRUE(mixer.value(*h, line->lineId));
            // The handle and the id from before the loss must still work; the client does not open
            // the mixer again.
            EXPECT_TRUE(mixer.setValue(*h, line->lineId, 30000));
            EXPECT_EQ(mixer.value(*h, line->lineId), 30000u);
        }
        mixer.close(*h);
        EXPECT_FALSE(mixer.lost());
    }
    setenv("PULSE_SERVER", shared.c_str(), 1);
    succeeds(kScript + " stop " + dir);
    std::filesystem::remove_all(dir);
}

}  // namespace
