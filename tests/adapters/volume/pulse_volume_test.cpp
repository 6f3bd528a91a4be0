// What only PulseVolume does: following the default sink, and servers that are absent, silent or
// stopped.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "adapters/pulse/pulse_volume.h"
#include "support/reconnection.h"
#include "support/volume_scale.h"
#include "tests/adapters/volume/sound_server.h"

namespace {

using namespace sound_test;

std::uint32_t shownOf(const std::string& sink) {
    return volume_scale::rawToPresented(sinkRaw(sink), 0, 65536);
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Opens, and waits for the level, which comes from the loop as the volume's return (unless the
// server answered while open() looked, without waiting, at how the connection went).
void openAndWaitForTheLevel(PulseVolume& volume, PollLoop& loop, Reports& reports) {
    ASSERT_TRUE(volume.open(reports.listener()));
    ASSERT_TRUE(loop.runUntil([&] { return volume.level().has_value(); })) << "no level";
    loop.runUntilQuiet();
    ASSERT_LE(reports.seen.size(), 1u);
    if (!reports.seen.empty()) {
        EXPECT_TRUE(std::holds_alternative<VolumeBack>(reports.seen[0]));
    }
    reports.seen.clear();
}

TEST(PulseVolumeSinks, FollowsTheDefaultSinkAsTheUserPicksAnother) {
    REQUIRE_SOUND_SERVER();
    const std::string firstName = firstLine(run("pactl get-default-sink"));
    ASSERT_FALSE(firstName.empty());
    const std::string module =
        firstLine(run("pactl load-module module-null-sink sink_name=strip_second "
                      "sink_properties=device.description=Second"));
    ASSERT_FALSE(module.empty());
    // The server remembers the user's choice of sink by name, across this sink going and coming:
    // start from the first one, and leave it chosen whatever happens here.
    struct Restore {
        std::string sink, module;
        ~Restore() {
            succeeds("pactl set-default-sink " + sink);
            succeeds("pactl unload-module " + module);
        }
    } restore{firstName, module};
    ASSERT_TRUE(succeeds("pactl set-default-sink " + firstName));
    ASSERT_TRUE(succeeds("pactl set-sink-mute " + firstName + " 0"));
    ASSERT_TRUE(succeeds("pactl set-sink-volume strip_second 20%"));
    ASSERT_TRUE(succeeds("pactl set-sink-mute strip_second 1"));
    ASSERT_TRUE(succeeds("pactl set-sink-volume " + firstName + " 70%"));

    PollLoop loop;
    Reports reports;
    PulseVolume volume(loop, loop, ReplyTimeout);
    openAndWaitForTheLevel(volume, loop, reports);
    EXPECT_EQ(volume.level(), shownOf(firstName));

    // The user sends the sound elsewhere: the strip now shows and moves that sink.
    ASSERT_TRUE(succeeds("pactl set-default-sink strip_second"));
    ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
    loop.runUntilQuiet();
    ASSERT_EQ(reports.seen.size(), 1u);
    const auto change = std::get<VolumeChanged>(reports.seen[0]);
    EXPECT_EQ(change.level, shownOf("strip_second"));
    EXPECT_TRUE(change.muted);
    volume.setLevel(40000);
    loop.runUntilQuiet();
    EXPECT_EQ(sinkRaw("strip_second"), volume_scale::presentedToRaw(40000, 0, 65536));
    EXPECT_EQ(sinkRaw(firstName), 45875) << "the other sink is left alone";

    // A change of a sink that is not the default is none of ours.
    loop.runUntilQuiet();
    reports.seen.clear();
    ASSERT_TRUE(succeeds("pactl set-sink-volume " + firstName + " 10%"));
    loop.runUntilQuiet();
    EXPECT_TRUE(reports.seen.empty());

    // The default sink goes away (a headset unplugged): the server falls back, and so do we.
    ASSERT_TRUE(succeeds("pactl unload-module " + module));
    ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
    loop.runUntilQuiet();
    ASSERT_EQ(reports.seen.size(), 1u);
    const auto fallback = std::get<VolumeChanged>(reports.seen[0]);
    EXPECT_EQ(fallback.level, shownOf(firstName));
    EXPECT_FALSE(fallback.muted);
    volume.setLevel(30000);
    loop.runUntilQuiet();
    EXPECT_EQ(sinkRaw(firstName), volume_scale::presentedToRaw(30000, 0, 65536));
    loop.runFor(ReplyTimeout);
    EXPECT_EQ(loop.timerCount(), 0u);
    volume.close();
}

// Polls until the condition holds, for a few seconds at most.
bool eventually(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        ::usleep(20000);
    }
    return true;
}

// A stream that plays silence into the default sink, as a player that follows the default does;
// gone with this.
class Stream {
public:
    Stream() {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int zero = ::open("/dev/zero", O_RDONLY);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(zero, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execlp("pacat", "pacat", "--playback", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Stream() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

private:
    pid_t pid_ = -1;
};

// The sink a server's streams play into, by name; empty while it has none.
std::string streamSink() {
    std::map<std::string, std::string> names;  // by index
    std::istringstream sinks(run("pactl list sinks short"));
    for (std::string index, name, rest; sinks >> index >> name && std::getline(sinks, rest);) {
        names[index] = name;
    }
    std::istringstream inputs(run("pactl list sink-inputs short"));
    std::string index, sink;
    return inputs >> index >> sink ? names[sink] : "";
}

// The sinks by their descriptions, the default current; one that comes or goes while the volume is
// open is listed or left out, told as OutputsChanged and never as a level. Choosing one makes it the
// server's default: the streams that follow the default move there, and the volume is that sink's,
// reported from the loop as another sink. Mute mutes the sink, its level kept.
TEST(PulseVolumeOutputs, TheSinksAreListedAndAChoiceMovesTheDefaultAndItsStreams) {
    REQUIRE_SOUND_SERVER();
    PrivateServer server;  // its default is this test's to move
    ASSERT_TRUE(server.up());
    ASSERT_TRUE(
        succeeds("pactl load-module module-null-sink sink_name=strip_second "
                 "sink_properties=device.description=Навушники"));
    ASSERT_TRUE(succeeds("pactl set-sink-volume strip_null 70%"));
    ASSERT_TRUE(succeeds("pactl set-sink-volume strip_second 20%"));
    const Stream stream;
    ASSERT_TRUE(eventually([] { return streamSink() == "strip_null"; })) << "no stream";

    PollLoop loop;
    Reports reports;
    PulseVolume volume(loop, loop, ReplyTimeout);
    openAndWaitForTheLevel(volume, loop, reports);
    ASSERT_TRUE(loop.runUntil([&] { return volume.outputs().list.size() == 2; }));
    Outputs outputs = volume.outputs();
    EXPECT_EQ(outputs.list[0].id, "strip_null");
    EXPECT_EQ(outputs.list[1], (Output{"strip_second", "Навушники"}));
    EXPECT_EQ(outputs.current, "strip_null");
    EXPECT_FALSE(outputs.kept) << "the server keeps its default itself";
    EXPECT_TRUE(outputs.switchable);

    reports.seen.clear();
    reports.outputChanges = 0;
    atOnce([&] { volume.chooseOutput("strip_second"); });
    EXPECT_TRUE(reports.seen.empty() && reports.outputChanges == 0) << "reported from inside chooseOutput()";
    ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
    loop.runUntilQuiet();
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(std::get<VolumeChanged>(reports.seen[0]).level, shownOf("strip_second"));
    EXPECT_EQ(reports.outputChanges, 1);
    EXPECT_EQ(volume.outputs().current, "strip_second");
    EXPECT_EQ(firstLine(run("pactl get-default-sink")), "strip_second");
    EXPECT_TRUE(eventually([] { return streamSink() == "strip_second"; })) << "the stream stayed";

    // A headset plugged in, and taken out again: listed and left out, the level untouched.
    reports.seen.clear();
    reports.outputChanges = 0;
    const std::string third = firstLine(run(
        "pactl load-module module-null-sink sink_name=strip_third sink_properties=device.description=HDMI"));
    ASSERT_FALSE(third.empty());
    ASSERT_TRUE(loop.runUntil([&] { return volume.outputs().list.size() == 3; }));
    EXPECT_EQ(volume.outputs().list[2], (Output{"strip_third", "HDMI"}));
    ASSERT_TRUE(succeeds("pactl unload-module " + third));
    ASSERT_TRUE(loop.runUntil([&] { return volume.outputs().list.size() == 2; }));
    loop.runUntilQuiet();
    EXPECT_GE(reports.outputChanges, 2);
    EXPECT_TRUE(reports.seen.empty()) << "the level is not news";

    const Level level = *volume.level();
    atOnce([&] { volume.mute(); });
    EXPECT_TRUE(volume.muted());
    ASSERT_TRUE(loop.runUntil([&] { return sinkMuted("strip_second"); }));
    loop.runUntilQuiet();
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(std::get<VolumeChanged>(reports.seen[0]), (VolumeChanged{level, true}));
    EXPECT_FALSE(sinkMuted("strip_null")) << "the other sink is left alone";

    // What is not listed is no choice, and the one chosen already is no news.
    reports.seen.clear();
    reports.outputChanges = 0;
    volume.chooseOutput("no_such_sink");
    volume.chooseOutput("strip_second");
    loop.runUntilQuiet();
    EXPECT_TRUE(reports.seen.empty() && reports.outputChanges == 0);
    EXPECT_EQ(firstLine(run("pactl get-default-sink")), "strip_second");
    volume.close();
    EXPECT_TRUE(volume.outputs().list.empty());
}

// A server left without any sink has no volume to show until one comes.
TEST(PulseVolumeSinks, WithoutAnySinkTheVolumeIsLostUntilOneComes) {
    REQUIRE_SOUND_SERVER();
    PrivateServer server;
    ASSERT_TRUE(server.up());
    PollLoop loop;
    Reports reports;
    PulseVolume volume(loop, loop, ReplyTimeout);
    openAndWaitForTheLevel(volume, loop, reports);

    ASSERT_TRUE(succeeds("pactl unload-module module-null-sink"));
    ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
    loop.runUntilQuiet();
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<VolumeLost>(reports.seen[0]));
    EXPECT_FALSE(volume.level());
    loop.runFor(ReplyTimeout);
    EXPECT_EQ(loop.timerCount(), 0u) << "the server says when a sink comes";
    reports.seen.clear();

    ASSERT_TRUE(succeeds("pactl load-module module-null-sink sink_name=strip_null"));
    ASSERT_TRUE(succeeds("pactl set-sink-volume strip_null 25%"));
    ASSERT_TRUE(loop.runUntil([&] { return volume.level() == shownOf("strip_null"); }));
    loop.runUntilQuiet();
    ASSERT_GE(reports.seen.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<VolumeBack>(reports.seen[0]));
}

// No server socket is no way to a volume, for now (one that comes later is waited for until
// close(): PulseVolumeLateServer below). A socket that takes connections and never answers (a
// server that hangs) is one: it opens at once, with no level, and holds no call and no turn of the
// loop while each connection to it is dropped after the reply timeout and tried again.
TEST(PulseVolumeServers, NoServerIsNoVolumeAndOneThatNeverAnswersHoldsNothing) {
    const std::string dir = tempDir("strip-pulse-mute");
    ASSERT_FALSE(dir.empty());
    // Takes connections into its backlog and then says nothing, like a server that hangs.
    const std::string path = dir + "/native";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);

    struct Case {
        const char* what;
        std::string server;
        bool opens;
    };
    const Case cases[] = {
        {"nothing listens", "unix:" + dir + "/none", false},
        {"the server never answers", "unix:" + path, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerAddress use(c.server);
        PollLoop loop;
        Reports reports;
        PulseVolume volume(loop, loop, StoppedReplyTimeout);
        bool opened = !c.opens;
        atOnce([&] { opened = volume.open(reports.listener()); });
        EXPECT_EQ(opened, c.opens);
        EXPECT_FALSE(volume.level());
        atOnce([&] { volume.setLevel(30000); });
        EXPECT_FALSE(volume.level()) << "a write with no level known";
        if (c.opens) {
            // Connecting, dropped after the reply timeout, and connecting again a second later.
            EXPECT_GT(loop.watchedCount(), 0u);
            ASSERT_TRUE(loop.runUntil([&] { return loop.watchedCount() == 0; }));
            ASSERT_TRUE(loop.runUntil([&] { return loop.watchedCount() > 0; }));
            EXPECT_LT(loop.longestCall(), AtOnce) << "a turn of the loop waited for the server";
            EXPECT_FALSE(volume.level());
        } else {
            EXPECT_EQ(loop.watchedCount(), 1u) << "the socket's folder, where a server may come";
        }
        volume.close();
        EXPECT_EQ(loop.watchedCount(), 0u);
        loop.runFor(Reconnection::Interval);
        EXPECT_EQ(loop.watchedCount(), 0u) << "looked for again after close()";
        EXPECT_TRUE(reports.seen.empty()) << "no level was ever told, so there is no loss to tell";
    }
    close(listener);
    std::filesystem::remove_all(dir);
}

// A server that has stopped (SIGSTOP: its socket still takes connections, and nothing is
// answered) holds no call and no turn of the loop. A write unanswered for the reply timeout makes
// the volume lost; while stopped, each look for it only starts a connection, dropped when not
// ready in time; once it continues, the volume is back and follows changes again.
class PulseVolumeStopped : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SOUND_SERVER();
        ASSERT_TRUE(server.up()) << "could not start a private sound server";
        ASSERT_TRUE(succeeds("pactl set-sink-volume @DEFAULT_SINK@ 40%"));
    }

    // After SIGCONT: back once, at the server's level, and following another program's change.
    void expectBackAndFollowing() {
        ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); })) << "never back";
        loop.runUntilQuiet();
        ASSERT_TRUE(std::holds_alternative<VolumeBack>(reports.seen[0]));
        EXPECT_EQ(volume.level(), shownOf("@DEFAULT_SINK@"));
        reports.seen.clear();
        ASSERT_TRUE(succeeds("pactl set-sink-volume @DEFAULT_SINK@ 70%"));
        ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
        loop.runUntilQuiet();
        ASSERT_EQ(reports.seen.size(), 1u);
        const auto* change = std::get_if<VolumeChanged>(&reports.seen[0]);
        ASSERT_TRUE(change);
        EXPECT_EQ(change->level, shownOf("@DEFAULT_SINK@"));
        EXPECT_EQ(volume.level(), change->level);
        EXPECT_LT(loop.longestCall(), AtOnce) << "a turn of the loop waited for the server";
    }

    PrivateServer server;  // continued and stopped at the end, however the test ends
    PollLoop loop;
    Reports reports;
    PulseVolume volume{loop, loop, StoppedReplyTimeout};
};

TEST_F(PulseVolumeStopped, WritesReturnAtOnceAndTheLossIsToldFromTheLoop) {
    openAndWaitForTheLevel(volume, loop, reports);
    const std::uint32_t before = *volume.level();
    ASSERT_TRUE(server.pause());

    // Two quick steps: the second starts from the first, which the server has not answered.
    atOnce([&] { volume.setLevel(before + 6553); });
    EXPECT_EQ(volume.level(), before + 6553);
    atOnce([&] { volume.setLevel(before + 2 * 6553); });
    EXPECT_EQ(volume.level(), before + 2 * 6553);
    EXPECT_TRUE(reports.seen.empty()) << "reported from inside setLevel()";
    const auto written = std::chrono::steady_clock::now();

    // The write is reported at once, the loss once the reply timeout has passed.
    ASSERT_TRUE(loop.runUntil([&] { return reports.seen.size() >= 2; }));
    EXPECT_GE(std::chrono::steady_clock::now() - written, StoppedReplyTimeout) << "lost too early";
    ASSERT_EQ(reports.seen.size(), 2u);
    const auto* change = std::get_if<VolumeChanged>(&reports.seen[0]);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->level, before + 2 * 6553);
    EXPECT_TRUE(std::holds_alternative<VolumeLost>(reports.seen[1]));
    reports.seen.clear();
    EXPECT_FALSE(volume.level());
    EXPECT_EQ(loop.watchedCount(), 0u);

    // Looked for again: a connection under way, then dropped, unanswered.
    ASSERT_TRUE(loop.runUntil([&] { return loop.watchedCount() > 0; }));
    atOnce([&] { volume.setLevel(1000); });
    ASSERT_TRUE(loop.runUntil([&] { return loop.watchedCount() == 0; }));
    EXPECT_TRUE(reports.seen.empty());
    EXPECT_LT(loop.longestCall(), AtOnce) << "a turn of the loop waited for the server";

    ASSERT_TRUE(server.resume());
    expectBackAndFollowing();
}

TEST_F(PulseVolumeStopped, OpensAtOnceWithoutALevelThatComesWhenTheServerContinues) {
    ASSERT_TRUE(server.pause());
    bool opened = false;
    atOnce([&] { opened = volume.open(reports.listener()); });
    ASSERT_TRUE(opened) << "a server that does not answer yet is a way to the volume";
    EXPECT_FALSE(volume.level());
    EXPECT_GT(loop.watchedCount(), 0u) << "the connection goes on from the loop";

    // Dropped after the reply timeout, and tried again a second later; no level was ever told, so
    // nothing is.
    ASSERT_TRUE(loop.runUntil([&] { return loop.watchedCount() == 0; }));
    ASSERT_TRUE(loop.runUntil([&] { return loop.watchedCount() > 0; }));
    EXPECT_TRUE(reports.seen.empty());
    EXPECT_FALSE(volume.level());
    EXPECT_LT(loop.longestCall(), AtOnce) << "a turn of the loop waited for the server";

    ASSERT_TRUE(server.resume());
    expectBackAndFollowing();
}

// A server that is not there at all when the volume opens (a session that starts it after the
// strip): open() says so, and the server's socket is then waited for where libpulse will look for
// it, with nothing but the watch on its folder and no timer. Once the server makes its socket, the
// connection starts and the level comes as VolumeBack; the volume then works as any other.
class PulseVolumeLateServer : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SOUND_SERVER();  // pactl and the script at hand
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Open, and found nothing: waiting costs one watched descriptor and no timer. (libpulse's
    // own look makes the user's runtime folder, which is news for the watch once: it settles.)
    void openWaiting(PulseVolume& volume, PollLoop& loop) {
        bool opened = true;
        atOnce([&] { opened = volume.open(reports.listener()); });
        ASSERT_FALSE(opened);
        EXPECT_FALSE(volume.level());
        EXPECT_LT(loop.runUntilQuiet(), 10);
        EXPECT_EQ(loop.runUntilQuiet(), 0) << "woken while nothing happened";
        EXPECT_EQ(loop.watchedCount(), 1u) << "only the socket's folder is watched";
        EXPECT_EQ(loop.timerCount(), 0u) << "nothing is polled";
        EXPECT_TRUE(reports.seen.empty());
    }

    std::string dir = tempDir("strip-pulse-late");
    Reports reports;
};

TEST_F(PulseVolumeLateServer, ComesWhenItsSocketAppearsWhereLibpulseLooks) {
    using Values = std::vector<std::pair<std::string, std::optional<std::string>>>;
    struct Case {
        const char* what;
        std::string serverDir;  // the server's XDG_RUNTIME_DIR; its socket is serverDir/pulse/native
        Values variables;
        bool dirExists;   // else it, and the folders in it, are made when the server starts
        bool leftSocket;  // a socket left in its place by a server that was killed
        bool folderGoes;  // the socket's folder is made, and removed with dir, before the server starts
    };
    const std::string a = dir + "/a", b = dir + "/b", c = dir + "/c", d = dir + "/d", e = dir + "/e";
    const Case cases[] = {
        {"PULSE_SERVER names it", a, {{"PULSE_SERVER", "unix:" + a + "/pulse/native"}}, false, false, false},
        {"in XDG_RUNTIME_DIR",
         b,
         {{"PULSE_SERVER", std::nullopt}, {"PULSE_RUNTIME_PATH", std::nullopt}, {"XDG_RUNTIME_DIR", b}},
         true,
         false,
         false},
        {"in PULSE_RUNTIME_PATH",
         c,
         {{"PULSE_SERVER", std::nullopt}, {"PULSE_RUNTIME_PATH", c + "/pulse"}},
         false,
         false,
         false},
        {"where a killed server left its socket",
         d,
         {{"PULSE_SERVER", "unix:" + d + "/pulse/native"}},
         true,
         true,
         false},
        {"whose folder comes, goes and comes back",
         e,
         {{"PULSE_SERVER", "unix:" + e + "/pulse/native"}},
         true,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LaterServer server(c.serverDir);
        Variables use(c.variables);
        if (c.dirExists) {
            std::filesystem::create_directories(c.serverDir);
            std::filesystem::permissions(c.serverDir, std::filesystem::perms::owner_all);
        }
        if (c.leftSocket) {
            std::filesystem::create_directories(c.serverDir + "/pulse");
            const int left = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, server.socket().c_str(), sizeof address.sun_path - 1);
            ASSERT_EQ(bind(left, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            close(left);  // the file stays, and refuses connections
        }
        PollLoop loop;
        PulseVolume volume(loop, loop, ReplyTimeout);
        openWaiting(volume, loop);
        if (c.folderGoes) {
            std::filesystem::create_directories(c.serverDir + "/pulse");
            loop.runUntilQuiet();
            std::filesystem::remove_all(c.serverDir);
            loop.runUntilQuiet();
            EXPECT_EQ(loop.watchedCount(), 1u);
            EXPECT_TRUE(reports.seen.empty());
        }

        ASSERT_TRUE(server.start());
        ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); })) << "the server was never seen";
        loop.runUntilQuiet();
        ASSERT_EQ(reports.seen.size(), 1u);
        const auto* back = std::get_if<VolumeBack>(&reports.seen[0]);
        ASSERT_TRUE(back) << "the first level comes as the volume's return";
        reports.seen.clear();
        const ServerAddress pactlHere(server.address());
        EXPECT_EQ(back->level, shownOf("@DEFAULT_SINK@"));
        EXPECT_EQ(volume.level(), back->level);

        // From here on it is the server's volume like any other: it follows and it writes.
        ASSERT_TRUE(server.pactl("set-sink-volume @DEFAULT_SINK@ 30%"));
        ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); }));
        loop.runUntilQuiet();
        ASSERT_EQ(reports.seen.size(), 1u);
        EXPECT_EQ(std::get<VolumeChanged>(reports.seen[0]).level, shownOf("@DEFAULT_SINK@"));
        reports.seen.clear();
        volume.setLevel(20000);
        loop.runUntilQuiet();
        EXPECT_EQ(sinkRaw(), volume_scale::presentedToRaw(20000, 0, 65536));
        loop.runFor(ReplyTimeout);
        EXPECT_EQ(loop.timerCount(), 0u) << "idle, nothing left to look at";
        EXPECT_LT(loop.longestCall(), AtOnce);
        volume.close();
        EXPECT_EQ(loop.watchedCount(), 0u);
        reports.seen.clear();
    }
}

// A server makes its socket before it listens on it: a look at that moment is refused, and no
// event follows when it starts listening. So a socket that has appeared is looked at again a few
// times, and after those, only its folder is watched again.
TEST_F(PulseVolumeLateServer, ASocketThatTakesConnectionsOnlyLaterIsLookedAtAgain) {
    for (const bool listens : {true, false}) {
        SCOPED_TRACE(listens ? "it listens after the first look" : "it never listens");
        const std::string path = dir + (listens ? "/listens" : "/never");
        ServerAddress use("unix:" + path);
        PollLoop loop;
        PulseVolume volume(loop, loop, ReplyTimeout);
        openWaiting(volume, loop);

        const int server = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_TRUE(loop.runUntil([&] { return loop.timerCount() > 0; })) << "no look after the first";
        if (listens) {
            ASSERT_EQ(listen(server, 4), 0);
            pollfd waiting{server, POLLIN, 0};
            EXPECT_TRUE(loop.runUntil([&] { return ::poll(&waiting, 1, 0) > 0; })) << "never connected";
        } else {
            loop.runFor(std::chrono::milliseconds(2000));
            EXPECT_EQ(loop.timerCount(), 0u) << "looked at for ever";
            EXPECT_EQ(loop.watchedCount(), 1u);
        }
        volume.close();
        close(server);
    }
}

// An address on the network has no socket here to wait for: such a server is looked for once a
// second, as one that has gone is, until it answers or the volume is closed. (A connection to it
// fails from the loop, not in open(): open() takes it for a server that has not answered yet.)
TEST_F(PulseVolumeLateServer, OneOnTheNetworkIsLookedForOnceASecond) {
    LaterServer server(dir + "/tcp");
    ASSERT_TRUE(server.start());
    // A port nobody listens on, for now.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof any;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&any), &length), 0);
    const std::string port = std::to_string(ntohs(any.sin_port));
    close(probe);

    ServerAddress use("tcp:127.0.0.1:" + port);
    PollLoop loop;
    PulseVolume volume(loop, loop, ReplyTimeout);
    atOnce([&] { volume.open(reports.listener()); });
    EXPECT_FALSE(volume.level());
    ASSERT_TRUE(loop.runUntil([&] { return loop.watchedCount() == 0; })) << "no refusal";
    EXPECT_GE(loop.timerCount(), 1u) << "no next look";
    loop.runFor(Reconnection::Interval + std::chrono::milliseconds(200));
    EXPECT_TRUE(reports.seen.empty());
    EXPECT_GE(loop.timerCount(), 1u) << "no next look";

    ASSERT_TRUE(server.pactl(
        "load-module module-native-protocol-tcp listen=127.0.0.1 auth-anonymous=1 port=" + port));
    ASSERT_TRUE(loop.runUntil([&] { return !reports.seen.empty(); })) << "the server was never seen";
    EXPECT_TRUE(std::holds_alternative<VolumeBack>(reports.seen[0]));
    EXPECT_TRUE(volume.level());
    volume.close();
    loop.runFor(Reconnection::Interval);
    EXPECT_EQ(loop.watchedCount(), 0u);
}

// Closed while it waits, it waits no more: a server that comes afterwards is none of its business.
TEST_F(PulseVolumeLateServer, ClosedItWaitsNoMore) {
    LaterServer server(dir + "/closed");
    ServerAddress use(server.address());
    PollLoop loop;
    PulseVolume volume(loop, loop, ReplyTimeout);
    openWaiting(volume, loop);
    volume.close();
    EXPECT_EQ(loop.watchedCount(), 0u);
    ASSERT_TRUE(server.start());
    loop.runFor(std::chrono::milliseconds(500));
    EXPECT_TRUE(reports.seen.empty());
    EXPECT_FALSE(volume.level());
    EXPECT_EQ(loop.watchedCount(), 0u);
}

}  // namespace
