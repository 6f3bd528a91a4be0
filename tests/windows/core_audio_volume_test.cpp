// The Core Audio volume under Wine, against the stand-in endpoint registered in the test prefix as
// the system's device enumerator (tests/windows/endpoint/), changed from outside by its driver,
// endpoint-control.exe, in processes of its own; the stand-in calls back from a thread of its own,
// as Windows does. The loop is the program's own Win32EventLoop, run here.
//
// WinesOwnEndpoint runs once more in a prefix where nothing is registered (see
// tests/windows/endpoint/CMakeLists.txt): Wine's own endpoint, which reads 1.0 and refuses writes.
#include <gtest/gtest.h>

#include <windows.h>

#include <mmdeviceapi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "adapters/win32/audio_warm_up.h"
#include "adapters/win32/core_audio_volume.h"
#include "adapters/win32/wide_text.h"
#include "adapters/win32/win32_event_loop.h"
#include "ports/errors.h"
#include "support/reconnection.h"
#include "tests/windows/endpoint/endpoint_state.h"
#include "tests/windows/windows_test_support.h"

namespace {

using namespace std::chrono_literals;
using windows_test::pumpUntil;

// The level the strip shows for an endpoint scalar, as the driver stores it (a float).
Level shownFor(double scalar) {
    return static_cast<Level>(std::lround(static_cast<double>(static_cast<float>(scalar)) * 65535.0));
}

std::wstring besideThisTest(const wchar_t* file) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return folder + file;
}

struct Driven {
    DWORD exitCode = 1;
    std::string output;
};

// Runs endpoint-control.exe with these arguments, in a process of its own, and waits for it.
Driven control(const std::string& arguments) {
    Driven run;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring command = L"\"" + besideThisTest(L"endpoint-control.exe") + L"\" " + toWide(arguments);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        ADD_FAILURE() << "endpoint-control.exe did not start";
        return run;
    }
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(windows_test::Timeout.count())) !=
        WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        ADD_FAILURE() << "endpoint-control.exe " << arguments << " did not end";
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        run.output.append(buffer, got);
    }
    CloseHandle(readEnd);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

// The level's reports in order; the outputs' news counted apart (they are tested on their own).
struct Reports {
    std::vector<VolumeReport> seen;
    int outputsChanged = 0;
    DWORD expectedThread = GetCurrentThreadId();
    int offThread = 0;

    Volume::Listener listener() {
        return [this](const VolumeReport& report) {
            offThread += GetCurrentThreadId() != expectedThread;
            if (std::holds_alternative<OutputsChanged>(report)) {
                ++outputsChanged;
            } else {
                seen.push_back(report);
            }
        };
    }
};

std::string describe(const VolumeReport& report) {
    if (const auto* changed = std::get_if<VolumeChanged>(&report)) {
        return "changed to " + std::to_string(changed->level) + (changed->muted ? " muted" : "");
    }
    if (const auto* back = std::get_if<VolumeBack>(&report)) {
        return "back at " + std::to_string(back->level) + (back->muted ? " muted" : "");
    }
    return "lost";
}

// Reports as text, to compare and to show ("[changed to 32768, lost]").
std::string describe(const std::vector<VolumeReport>& reports) {
    std::string text;
    for (const auto& report : reports) {
        text += (text.empty() ? "" : ", ") + describe(report);
    }
    return "[" + text + "]";
}

std::string said(std::vector<VolumeReport> reports) {
    return describe(reports);
}

class StandInEndpoint : public testing::Test {
protected:
    // The test holds an enumerator of its own from the start, so that the stand-in's notifying
    // thread runs before the first change is made; and so it checks that the stand-in is the class
    // the prefix has registered.
    void SetUp() override {
        ASSERT_TRUE(loop.ready());
        ASSERT_TRUE(endpoint.opened()) << "the stand-in's state cannot be opened";
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        inCom_ = true;
        ASSERT_TRUE(SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                               __uuidof(IMMDeviceEnumerator),
                                               reinterpret_cast<void**>(&enumerator_))));
        drive("reset");
        IMMDevice* ours = nullptr;
        const std::wstring id = stand_in::deviceId(0);
        ASSERT_TRUE(SUCCEEDED(enumerator_->GetDevice(id.c_str(), &ours)))
            << "the prefix's device enumerator is not the stand-in: run endpoint-control.exe register";
        ours->Release();
    }
    void TearDown() override {
        volume.close();
        if (enumerator_) {
            enumerator_->Release();
        }
        if (inCom_) {
            CoUninitialize();
        }
    }

    // Changes the endpoint from another process, and waits until every callback of the change has
    // been made and the loop has run what they posted.
    void drive(const std::string& arguments) {
        const Driven run = control(arguments);
        ASSERT_EQ(run.exitCode, 0u) << "endpoint-control.exe " << arguments;
        settle();
    }

    void settle() {
        ASSERT_TRUE(announced()) << "the stand-in told nothing of the change";
        ASSERT_TRUE(windows_test::flush(loop));
    }

    // Waits until the stand-in has made every callback of the changes so far, without running the
    // loop: what the callbacks posted is still in its queue.
    bool announced() {
        const std::uint32_t changes = endpoint.read().changes;
        const auto deadline = std::chrono::steady_clock::now() + windows_test::Timeout;
        while (endpoint.read().announced < changes) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            WaitForSingleObject(endpoint.announced(), 1000);
        }
        return true;
    }

    void open() {
        ASSERT_TRUE(volume.open(reports.listener()));
        EXPECT_TRUE(reports.seen.empty()) << "reported from inside open()";
    }

    // The reports since the last call, after the stand-in and the loop are done.
    std::string told() {
        settle();
        EXPECT_EQ(reports.offThread, 0) << "reported off the loop's thread";
        return describe(std::exchange(reports.seen, {}));
    }
    // How many times the outputs were told to have changed since the last call.
    int outputsTold() {
        settle();
        return std::exchange(reports.outputsChanged, 0);
    }

    // The outputs as the volume has them: "name=device" for each, the current one marked "*".
    std::string listed() {
        const Outputs outputs = volume.outputs();
        std::string text;
        for (const Output& o : outputs.list) {
            const int device = stand_in::deviceIndex(toWide(o.id).c_str());
            text += (text.empty() ? "" : ", ") + o.name + "=" + std::to_string(device) +
                    (o.id == outputs.current ? "*" : "");
        }
        return text;
    }

    stand_in::Device device(int index) { return endpoint.read().devices[index]; }

    stand_in::SharedState endpoint{stand_in::SharedState::nameFromEnvironment()};
    Win32EventLoop loop;
    windows_test::CountingScheduler scheduler{loop};
    CoreAudioVolume volume{scheduler};
    Reports reports;

private:
    bool inCom_ = false;
    IMMDeviceEnumerator* enumerator_ = nullptr;
};

TEST_F(StandInEndpoint, OpensAtTheDefaultDevicesLevelAndMute) {
    struct Case {
        const char* setUp;
        Level level;
        bool muted;
    };
    const Case cases[] = {
        {"level 0 0.5 mute 0 0", shownFor(0.5), false},
        {"level 0 1", 65535, false},
        {"level 0 0", 0, false},
        {"level 0 0.25 mute 0 1", shownFor(0.25), true},
        // Under the strip's silence threshold: silencing is the strip's business, not the volume's.
        {"level 0 0.061", shownFor(0.061), false},
        {"level 1 0.8 level 0 0.3 default 1", shownFor(0.8), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setUp);
        drive(std::string("reset ") + c.setUp);
        open();
        EXPECT_EQ(volume.range(), (VolumeRange{0, 65535}));
        EXPECT_EQ(volume.level(), c.level);
        EXPECT_EQ(volume.muted(), c.muted);
        volume.close();
        EXPECT_FALSE(volume.level());
        EXPECT_EQ(told(), "[]");
    }
    EXPECT_EQ(scheduler.delays.size(), 0u) << "a volume that is there keeps no timer";
}

TEST_F(StandInEndpoint, WritesReachTheEndpointScaledAndAreReportedFromTheLoop) {
    open();
    for (const Level written : {0, 1, 4000, 4001, 32768, 65534, 65535, 12345}) {
        SCOPED_TRACE(written);
        volume.setLevel(written);
        EXPECT_TRUE(reports.seen.empty()) << "reported from inside setLevel()";
        EXPECT_EQ(volume.level(), written);
        EXPECT_EQ(device(0).level, static_cast<float>(written / 65535.0));
        EXPECT_EQ(shownFor(device(0).level), written) << "the endpoint's level reads back otherwise";
        EXPECT_EQ(told(), said({VolumeChanged{written, false}}));
    }
    const std::uint32_t writes = endpoint.read().writes;
    // The level it has, and one beyond the scale, write nothing and tell nothing.
    for (const Level written : {12345, 65536}) {
        volume.setLevel(written);
        EXPECT_EQ(told(), "[]");
        EXPECT_EQ(endpoint.read().writes, writes);
        EXPECT_EQ(volume.level(), 12345u);
    }
    // The driver reads what the writes left, in its own process.
    volume.setLevel(30000);
    EXPECT_EQ(told(), said({VolumeChanged{30000, false}}));
    EXPECT_EQ(control("get").output, "0.457771 0\n");
    EXPECT_EQ(control("get 1").output, "0.500000 0\n");
}

// A level written is heard, as with a system's volume keys: the write unmutes, even where the
// endpoint refuses the level. unmute() unmutes alone and leaves the level. Each change is told
// once, from the loop; what needs no write is not written.
TEST_F(StandInEndpoint, LevelCommandsUnmuteAndUnmuteKeepsTheLevel) {
    struct Case {
        const char* what;
        const char* setUp;
        std::function<void(Volume&)> command;
        std::vector<VolumeReport> told;
        float level;  // the endpoint's afterwards
        std::uint32_t levelWrites;
        std::uint32_t muteWrites;
    };
    const Level half = shownFor(0.5);
    const Case cases[] = {
        {"another level",
         "mute 0 1",
         [](Volume& v) { v.setLevel(30000); },
         {VolumeChanged{30000, false}},
         static_cast<float>(30000 / 65535.0),
         1,
         1},
        {"the level it has",
         "mute 0 1",
         [&](Volume& v) { v.setLevel(half); },
         {VolumeChanged{half, false}},
         0.5f,
         0,
         1},
        {"a level the endpoint refuses",
         "mute 0 1 refuse 1",
         [](Volume& v) { v.setLevel(30000); },
         {VolumeChanged{half, false}},
         0.5f,
         0,
         1},
        {"another level, not muted",
         "",
         [](Volume& v) { v.setLevel(30000); },
         {VolumeChanged{30000, false}},
         static_cast<float>(30000 / 65535.0),
         1,
         0},
        {"unmute()", "mute 0 1", [](Volume& v) { v.unmute(); }, {VolumeChanged{half, false}}, 0.5f, 0, 1},
        {"unmute(), not muted", "", [](Volume& v) { v.unmute(); }, {}, 0.5f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drive(std::string("reset ") + c.setUp);
        open();
        c.command(volume);
        EXPECT_TRUE(reports.seen.empty()) << "reported from inside the call";
        EXPECT_EQ(told(), describe(c.told));
        EXPECT_FALSE(volume.muted());
        EXPECT_EQ(device(0).muted, 0);
        EXPECT_EQ(device(0).level, c.level);
        EXPECT_EQ(endpoint.read().writes, c.levelWrites);
        EXPECT_EQ(endpoint.read().muteWrites, c.muteWrites);
        volume.close();
    }
}

TEST_F(StandInEndpoint, ChangesFromAnotherProcessArriveThroughTheLoopOnce) {
    drive("level 0 0.5");
    open();
    struct Case {
        const char* change;
        std::vector<VolumeReport> told;
    };
    const Case cases[] = {
        {"level 0 0.3", {VolumeChanged{shownFor(0.3), false}}},
        {"mute 0 1", {VolumeChanged{shownFor(0.3), true}}},
        {"level 0 0.7", {VolumeChanged{shownFor(0.7), true}}},
        {"mute 0 0", {VolumeChanged{shownFor(0.7), false}}},
        {"level 0 0", {VolumeChanged{0, false}}},
        {"level 0 1", {VolumeChanged{65535, false}}},
        // Changes made together are told once, at the last level.
        {"level 0 0.1 level 0 0.2 level 0 0.9", {VolumeChanged{shownFor(0.9), false}}},
        // Another device's level is none of this volume's business.
        {"level 1 0.1", {}},
        {"level 0 0.9", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        drive(c.change);
        EXPECT_EQ(told(), describe(c.told));
        if (!c.told.empty()) {
            const auto& last = std::get<VolumeChanged>(c.told.back());
            EXPECT_EQ(volume.level(), last.level);
            EXPECT_EQ(volume.muted(), last.muted);
        }
    }
}

TEST_F(StandInEndpoint, FollowsTheNewDefaultDevice) {
    drive("level 0 0.5 level 1 0.8");
    open();
    drive("default 1");
    EXPECT_EQ(told(), said({VolumeChanged{shownFor(0.8), false}}));
    EXPECT_EQ(volume.level(), shownFor(0.8));

    // Now the old device's changes are not told, the new one's are, and writes go to the new one.
    drive("level 0 0.2");
    EXPECT_EQ(told(), "[]");
    drive("level 1 0.6 mute 1 1");
    EXPECT_EQ(told(), said({VolumeChanged{shownFor(0.6), true}}));
    volume.setLevel(50000);
    EXPECT_EQ(told(), said({VolumeChanged{50000, false}}));
    EXPECT_EQ(device(1).muted, 0);
    EXPECT_EQ(shownFor(device(1).level), 50000u);
    EXPECT_EQ(device(0).level, 0.2f);

    // Another device at the very same level is still news: the strip stands for another device.
    drive("level 0 0.762951 mute 0 1");
    ASSERT_EQ(shownFor(device(0).level), 50000u);
    drive("default 0");
    EXPECT_EQ(told(), said({VolumeChanged{50000, true}}));
    EXPECT_EQ(scheduler.delays.size(), 0u) << "no device was ever missing: no retry";
}

// ---- The outputs --------------------------------------------------------------------------------

std::string idOf(int device) {
    return toUtf8(stand_in::deviceId(device));
}

// The active endpoints by their friendly names, in Windows' order, the default of the multimedia
// role current; switchable where the system has the policy configuration, and nothing the program
// keeps itself.
TEST_F(StandInEndpoint, ListsTheActiveOutputsByTheirNamesTheDefaultCurrent) {
    struct Case {
        const char* setUp;
        const char* listed;
        bool switchable;
    };
    const Case cases[] = {
        {"", "Speakers (Stand-in Audio)=0*, Headphones (Stand-in Audio)=1", true},
        {"plug 3 unplug 1 name 3 Навушники\u00A0Jabra default 3",
         "Speakers (Stand-in Audio)=0, Навушники\u00A0Jabra=3*", true},
        // The console's and the communications' defaults are not the volume's.
        {"default-for console 1 default-for communications 1",
         "Speakers (Stand-in Audio)=0*, Headphones (Stand-in Audio)=1", true},
        {"policy 0", "Speakers (Stand-in Audio)=0*, Headphones (Stand-in Audio)=1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setUp);
        drive(std::string("reset ") + c.setUp);
        open();
        EXPECT_EQ(listed(), c.listed);
        EXPECT_EQ(volume.outputs().switchable, c.switchable);
        EXPECT_FALSE(volume.outputs().kept);
        volume.close();
        EXPECT_EQ(volume.outputs(), Outputs{}) << "listed once closed";
        EXPECT_EQ(outputsTold(), 0);
    }
}

// Outputs that come, go and are renamed are listed again from the loop and told once for each
// change Windows tells of; a level's change is no news of the outputs.
TEST_F(StandInEndpoint, OutputsThatComeGoOrAreRenamedAreListedAgainAndToldOnce) {
    open();
    struct Case {
        const char* change;
        const char* listed;
        int told;
        std::vector<VolumeReport> level;
    };
    const Case cases[] = {
        {"plug 2",
         "Speakers (Stand-in Audio)=0*, Headphones (Stand-in Audio)=1, HDMI (Stand-in Display)=2",
         1,
         {}},
        {"name 2 Телевізор",
         "Speakers (Stand-in Audio)=0*, Headphones (Stand-in Audio)=1, Телевізор=2",
         1,
         {}},
        {"level 0 0.3",
         "Speakers (Stand-in Audio)=0*, Headphones (Stand-in Audio)=1, Телевізор=2",
         0,
         {VolumeChanged{shownFor(0.3), false}}},
        {"remove 1", "Speakers (Stand-in Audio)=0*, Телевізор=2", 1, {}},
        // Several at once are one change.
        {"plug 1 unplug 2 name 1 Навушники", "Speakers (Stand-in Audio)=0*, Навушники=1", 1, {}},
        // The current one going leaves none current, and another default makes that one current.
        {"unplug 0", "Навушники=1", 1, {VolumeLost{}}},
        {"default 1", "Навушники=1*", 1, {VolumeBack{shownFor(0.5), false}}},
        {"plug 0", "Speakers (Stand-in Audio)=0, Навушники=1*", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        drive(c.change);
        EXPECT_EQ(told(), describe(c.level));
        EXPECT_EQ(outputsTold(), c.told);
        EXPECT_EQ(listed(), c.listed);
    }
}

// A choice makes the endpoint the default of every role, as Windows' sound settings do, and
// returns at once; the volume follows the new default as it follows any, also where Windows takes
// no notification client. What cannot be chosen does nothing; a refusal is an error.
TEST_F(StandInEndpoint, ChoosingAnOutputMakesItTheDefaultOfEveryRoleAndTheVolumeFollows) {
    struct Case {
        const char* setUp;
        int chosen;
        const char* defaults;  // after, console multimedia communications
        unsigned switches;
        std::vector<VolumeReport> level;
        int outputs;
    };
    const Case cases[] = {
        {"", 1, "1 1 1\n", 3, {VolumeChanged{shownFor(0.8), true}}, 1},
        {"default-for communications 1", 1, "1 1 1\n", 3, {VolumeChanged{shownFor(0.8), true}}, 1},
        {"clients 0", 1, "1 1 1\n", 3, {VolumeChanged{shownFor(0.8), true}}, 1},
        // The current one again: every role is made its, and nothing else changes.
        {"default-for console 1", 0, "0 0 0\n", 3, {}, 0},
        // An output that is not listed, or no policy configuration: nothing is switched.
        {"", 2, "0 0 0\n", 0, {}, 0},
        {"policy 0", 1, "0 0 0\n", 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setUp) + ", " + std::to_string(c.chosen));
        drive(std::string("reset level 1 0.8 mute 1 1 ") + c.setUp);
        open();
        volume.chooseOutput(idOf(c.chosen));
        EXPECT_TRUE(reports.seen.empty()) << "reported from inside the call";
        EXPECT_EQ(told(), describe(c.level));
        EXPECT_EQ(outputsTold(), c.outputs);
        EXPECT_EQ(control("defaults").output, c.defaults);
        EXPECT_EQ(endpoint.read().switches, c.switches);
        if (!c.level.empty()) {
            EXPECT_EQ(volume.outputs().current, idOf(c.chosen));
            // And it is the one written to.
            volume.setLevel(20000);
            EXPECT_EQ(told(), said({VolumeChanged{20000, false}}));
            EXPECT_EQ(shownFor(device(c.chosen).level), 20000u);
        }
        volume.close();
    }

    drive("reset refuse-switch 1");
    open();
    EXPECT_THROW(volume.chooseOutput(idOf(1)), PlatformError);
    EXPECT_EQ(told(), "[]");
    EXPECT_EQ(outputsTold(), 0);
    EXPECT_EQ(control("defaults").output, "0 0 0\n");
}

// A burst of Windows' callbacks while the loop is busy elsewhere: however many come, one message
// of each kind waits in the queue (the level, the devices that come and go, the default device,
// the devices' names),
// so that a full queue, which drops what is posted to it, loses none; the loop then tells the
// outcome, once.
TEST_F(StandInEndpoint, ABurstOfCallbacksLeavesOneMessagePerKind) {
    struct Case {
        const char* what;
        std::vector<const char*> burst;  // each change made and announced on its own
        int posts;
        std::vector<VolumeReport> told;
        int outputs;  // times the outputs were told to have changed
    };
    const Case cases[] = {
        {"the level, again and again",
         {"level 0 0.1", "level 0 0.2", "level 0 0.3", "level 0 0.4", "level 0 0.5", "level 0 0.6",
          "mute 0 1", "level 0 0.7"},
         1,
         {VolumeChanged{shownFor(0.7), true}},
         0},
        // By the time the loop lists them, they are as they were.
        {"another device coming and going",
         {"unplug 1", "plug 1", "remove 1", "plug 1", "unplug 1", "plug 1"},
         1,
         {},
         0},
        // None current while it is lost, then it again.
        {"the device going and coming back",
         {"unplug 0", "plug 0", "default 0"},
         2,
         {VolumeLost{}, VolumeBack{shownFor(0.5), false}},
         2},
        {"all of them",
         {"level 0 0.3", "unplug 1", "level 0 0.4", "plug 1", "default 1", "level 1 0.6", "default 0",
          "level 0 0.9"},
         3,
         {VolumeChanged{shownFor(0.9), false}},
         0},
        {"a device renamed again and again", {"name 1 A", "name 1 B", "name 1 C", "name 1 D"}, 1, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drive("reset level 1 0.8");
        open();
        const int before = scheduler.posts;
        for (const char* change : c.burst) {
            ASSERT_EQ(control(change).exitCode, 0u) << change;
            ASSERT_TRUE(announced()) << change;
        }
        EXPECT_EQ(scheduler.posts - before, c.posts);
        EXPECT_EQ(told(), describe(c.told));
        EXPECT_EQ(outputsTold(), c.outputs);
        volume.close();
    }
}

// A message dropped unrun (a full queue) leaves its kind free: the next callback of that kind
// posts again, and what the dropped one was for is told with it.
TEST_F(StandInEndpoint, AfterADroppedMessageTheNextCallbackOfItsKindPostsAgain) {
    struct Case {
        const char* dropped;
        std::vector<const char*> then;
        std::vector<VolumeReport> told;
    };
    const Case cases[] = {
        {"level 0 0.3", {"level 0 0.4"}, {VolumeChanged{shownFor(0.4), false}}},
        {"unplug 1", {"unplug 0"}, {VolumeLost{}}},
        {"default 1", {"default 0", "default 1"}, {VolumeChanged{shownFor(0.8), false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped);
        drive("reset level 1 0.8");
        open();
        scheduler.dropping = 1;
        drive(c.dropped);
        ASSERT_EQ(scheduler.dropping, 0) << "nothing was posted";
        EXPECT_EQ(told(), "[]");
        for (const char* change : c.then) {
            drive(change);
        }
        EXPECT_EQ(told(), describe(c.told));
        volume.close();
    }
}

// As the program starts: the audio system is reached on another thread while the volume opens, and
// let go of there afterwards. The volume's own references and Windows' callbacks to it outlive that.
TEST_F(StandInEndpoint, OpensWhileAnotherThreadReachesTheAudioFirstAndKeepsFollowingAfter) {
    drive("level 0 0.5 level 1 0.8");
    AudioWarmUp warmUp;
    open();
    EXPECT_EQ(volume.level(), shownFor(0.5));
    warmUp.finish();
    drive("level 0 0.3");
    EXPECT_EQ(told(), said({VolumeChanged{shownFor(0.3), false}}));
    drive("default 1");
    EXPECT_EQ(told(), said({VolumeChanged{shownFor(0.8), false}}));
    volume.setLevel(40000);
    EXPECT_EQ(told(), said({VolumeChanged{40000, false}}));
    EXPECT_EQ(shownFor(device(1).level), 40000u);
}

// No output device at open: open() says so, and the volume waits for one, told by Windows when it
// comes and with nothing running meanwhile. The device that comes is followed as if it had been
// there, its level told as the volume's return.
TEST_F(StandInEndpoint, WithoutAnOutputItWaitsForOneAndTakesItWhenItComes) {
    struct Case {
        const char* none;
        std::vector<const char*> comes;  // the last change brings the default device
        int device;                      // the one it comes on
    };
    const Case cases[] = {
        {"default none", {"default 0"}, 0},
        {"unplug 0 unplug 1", {"plug 1 default 1"}, 1},
        {"remove 0 remove 1", {"plug 0 default 0"}, 0},
        // A device that comes and is not the default (yet) is not the output.
        {"remove 0 remove 1", {"plug 2", "plug 1", "default 1"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.none) + ", then " + c.comes.back());
        drive(std::string("reset level 1 0.7 mute 1 1 ") + c.none);
        EXPECT_FALSE(volume.open(reports.listener()));
        EXPECT_FALSE(volume.level());
        volume.setLevel(1000);  // nothing to write to
        volume.unmute();
        EXPECT_EQ(told(), "[]");
        EXPECT_EQ(loop.pendingTimers(), 0u) << "something polls while Windows can tell";

        for (std::size_t step = 0; step + 1 < c.comes.size(); ++step) {
            drive(c.comes[step]);
            EXPECT_EQ(told(), "[]") << c.comes[step];
            EXPECT_FALSE(volume.level());
        }
        drive(c.comes.back());
        const VolumeChanged level{shownFor(c.device == 0 ? 0.5 : 0.7), c.device == 1};
        EXPECT_EQ(told(), said({VolumeBack{level.level, level.muted}}));
        EXPECT_EQ(volume.level(), level.level);
        EXPECT_EQ(volume.muted(), level.muted);
        // Followed from here on: writes, and changes from outside.
        volume.setLevel(20000);
        EXPECT_EQ(told(), said({VolumeChanged{20000, false}}));
        EXPECT_EQ(shownFor(device(c.device).level), 20000u);
        drive("level " + std::to_string(c.device) + " 0.25");
        EXPECT_EQ(told(), said({VolumeChanged{shownFor(0.25), false}}));
        EXPECT_EQ(endpoint.read().writes, 1u) << "a write reached a device while there was none";
        volume.close();
    }
    EXPECT_EQ(scheduler.delays.size(), 0u) << "a look was scheduled";

    // Closed before a device comes, the volume takes nothing.
    drive("reset default none");
    EXPECT_FALSE(volume.open(reports.listener()));
    volume.close();
    drive("default 0");
    EXPECT_EQ(told(), "[]");
    EXPECT_FALSE(volume.level());
}

// Where Windows takes no notification client, nothing tells of a device that comes: the volume
// looks for one once a second until it finds it, and then looks no more.
TEST_F(StandInEndpoint, WithoutAnOutputOrNotificationsItLooksOnceASecond) {
    drive("reset clients 0 default none");
    EXPECT_FALSE(volume.open(reports.listener()));
    ASSERT_TRUE(pumpUntil([&] { return scheduler.delayedRun >= 2; })) << "no looks";
    EXPECT_EQ(told(), "[]");
    for (const auto delay : scheduler.delays) {
        EXPECT_EQ(delay, Reconnection::Interval);
    }
    drive("default 1");
    ASSERT_TRUE(pumpUntil([&] { return !reports.seen.empty(); })) << "never found";
    EXPECT_EQ(told(), said({VolumeBack{shownFor(0.5), false}}));
    const std::size_t asked = scheduler.delays.size();
    ASSERT_TRUE(pumpUntil([&] { return loop.pendingTimers() == 0; })) << "a timer stays while idle";
    EXPECT_EQ(scheduler.delays.size(), asked) << "looked for again once found";
    volume.setLevel(40000);
    EXPECT_EQ(told(), said({VolumeChanged{40000, false}}));
    EXPECT_EQ(shownFor(device(1).level), 40000u);
}

// A device that goes is lost once; with the next default it is back once, at that device's level.
// Windows tells of both; told nothing, the volume finds the device by looking once a second.
TEST_F(StandInEndpoint, ALostDeviceIsBackWithTheNextDefault) {
    struct Case {
        const char* goes;
        const char* comes;
        int device;  // the device it comes back on
    };
    const Case cases[] = {
        {"unplug 0", "plug 0 default 0", 0},
        {"remove 0", "plug 0 default 0", 0},
        {"default none", "default 0", 0},
        {"unplug 0", "default 1", 1},
        {"remove 0", "default 1", 1},
        {"default none", "default 1", 1},
        {"unplug 0", "quiet 1 plug 0 default 0", 0},
        {"remove 0", "quiet 1 default 1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.goes) + ", then " + c.comes);
        drive("reset level 0 0.4 level 1 0.7 mute 1 1");
        open();
        drive(c.goes);
        EXPECT_EQ(told(), said({VolumeLost{}}));
        EXPECT_FALSE(volume.level());
        volume.setLevel(1000);  // does nothing while lost
        EXPECT_EQ(told(), "[]");

        drive(c.comes);
        ASSERT_TRUE(pumpUntil([&] { return !reports.seen.empty(); })) << "not back";
        const VolumeChanged level{shownFor(c.device == 0 ? 0.4 : 0.7), c.device == 1};
        EXPECT_EQ(told(), said({VolumeBack{level.level, level.muted}}));
        EXPECT_EQ(volume.level(), level.level);
        // And it is the device followed now: writes (which unmute it) and changes.
        volume.setLevel(20000);
        EXPECT_EQ(told(), said({VolumeChanged{20000, false}}));
        EXPECT_EQ(shownFor(device(c.device).level), 20000u);
        drive("quiet 0 level " + std::to_string(c.device) + " 0.5");
        EXPECT_EQ(told(), said({VolumeChanged{shownFor(0.5), false}}));
        EXPECT_EQ(endpoint.read().writes, 1u) << "a write while lost reached a device";
        volume.close();
    }
}

// While lost, the volume looks for a device once a second and does nothing else; once back, no
// timer is left.
TEST_F(StandInEndpoint, WhileLostLooksOnceASecondAndNoMore) {
    open();
    drive("unplug 0");
    ASSERT_EQ(told(), said({VolumeLost{}}));
    const int posts = scheduler.posts;
    ASSERT_TRUE(pumpUntil([&] { return scheduler.delayedRun >= 3; })) << "no retries";
    EXPECT_EQ(scheduler.posts, posts) << "the loop was woken besides the retries";
    EXPECT_EQ(scheduler.delays.size(), 4u) << "each look schedules the next one, and only that";
    for (const auto delay : scheduler.delays) {
        EXPECT_EQ(delay, Reconnection::Interval);
    }
    EXPECT_EQ(loop.pendingTimers(), 1u);
    EXPECT_EQ(told(), "[]");

    drive("plug 0 default 0");
    EXPECT_EQ(told(), said({VolumeBack{shownFor(0.5), false}}));
    // The look already scheduled finds nothing to do and schedules no other.
    const std::size_t asked = scheduler.delays.size();
    ASSERT_TRUE(pumpUntil([&] { return loop.pendingTimers() == 0; })) << "a timer stays while idle";
    EXPECT_EQ(scheduler.delays.size(), asked);
    EXPECT_EQ(told(), "[]");
}

TEST_F(StandInEndpoint, ARefusedWriteIsNoCrashAndTheLevelKeptIsToldAgain) {
    drive("level 0 0.5 refuse 1");
    open();
    volume.setLevel(10000);
    EXPECT_EQ(volume.level(), shownFor(0.5)) << "the level was not read again";
    EXPECT_TRUE(reports.seen.empty()) << "reported from inside setLevel()";
    // The strip moved its bar already: it must hear where the level really is.
    EXPECT_EQ(told(), said({VolumeChanged{shownFor(0.5), false}}));
    EXPECT_EQ(device(0).level, 0.5f);
    EXPECT_EQ(endpoint.read().refused, 1u);

    drive("refuse 0");
    volume.setLevel(10000);
    EXPECT_EQ(told(), said({VolumeChanged{10000, false}}));
    EXPECT_EQ(shownFor(device(0).level), 10000u);
}

// The device went and Windows has not told yet: the write fails, and the volume is lost from the
// loop, then back through its retry.
TEST_F(StandInEndpoint, AWriteToADeviceThatHasGoneLosesIt) {
    open();
    drive("quiet 1 unplug 0");
    EXPECT_EQ(told(), "[]");
    volume.setLevel(30000);
    EXPECT_TRUE(reports.seen.empty()) << "reported from inside setLevel()";
    EXPECT_EQ(told(), said({VolumeLost{}}));
    drive("plug 1 default 1");
    ASSERT_TRUE(pumpUntil([&] { return !reports.seen.empty(); })) << "not back";
    EXPECT_EQ(told(), said({VolumeBack{shownFor(0.5), false}}));
    EXPECT_EQ(endpoint.read().writes, 0u);
}

// Callbacks that come after close(), and calls they posted before it, do nothing; nor do those of
// a volume that has been destroyed.
TEST_F(StandInEndpoint, NothingIsToldAfterClose) {
    open();
    volume.close();
    drive("level 0 0.9 default 1 unplug 0");
    EXPECT_EQ(told(), "[]");

    // Posted by the callbacks, still in the loop's queue when the volume closes.
    drive("reset");
    open();
    ASSERT_EQ(control("level 0 0.2 default 1").exitCode, 0u);
    ASSERT_TRUE(announced());
    volume.setLevel(100);  // and a report posted by a write
    volume.close();
    EXPECT_EQ(told(), "[]");

    // The same with a volume that is gone altogether.
    drive("reset");
    auto gone = std::make_unique<CoreAudioVolume>(loop);
    ASSERT_TRUE(gone->open(reports.listener()));
    ASSERT_EQ(control("level 0 0.3 default 1").exitCode, 0u);
    ASSERT_TRUE(announced());
    gone->setLevel(100);
    gone.reset();
    EXPECT_EQ(told(), "[]");

    // Open again, it follows as before.
    open();
    drive("level 1 0.6");
    EXPECT_EQ(told(), said({VolumeChanged{shownFor(0.6), false}}));
}

// Wine's own endpoint volume, with nothing registered over it: it reads 1.0 and refuses writes
// with E_NOTIMPL. Without a sound server Wine has no endpoint at all; where one is expected
// (VOLUME_STRIP_EXPECT_WINE_ENDPOINT=1), that fails the test.
TEST(WinesOwnEndpoint, OpensAtFullAndARefusedWriteIsNoCrash) {
    Win32EventLoop loop;
    // Reached first on another thread and let go of there, as the program does: Wine's enumerator
    // is one per process, and the volume's reference to it must outlive that thread's.
    AudioWarmUp warmUp;
    CoreAudioVolume volume(loop);
    Reports reports;
    const bool opened = volume.open(reports.listener());
    warmUp.finish();
    if (!opened) {
        const char* expected = std::getenv("VOLUME_STRIP_EXPECT_WINE_ENDPOINT");
        if (expected && std::string(expected) == "1") {
            FAIL() << "Wine has no output device: is its sound server running?";
        }
        GTEST_SKIP() << "Wine has no output device here (no sound server)";
    }
    EXPECT_EQ(volume.level(), 65535u);
    EXPECT_FALSE(volume.muted());
    // Its endpoints are the sound server's sinks, by their descriptions; Wine has no policy
    // configuration, so they are listed and nothing switches.
    const Outputs outputs = volume.outputs();
    ASSERT_FALSE(outputs.list.empty());
    for (const Output& o : outputs.list) {
        EXPECT_FALSE(o.name.empty()) << o.id;
        EXPECT_NE(o.name, o.id) << "no friendly name";
    }
    EXPECT_NE(std::find_if(outputs.list.begin(), outputs.list.end(),
                           [&](const Output& o) { return o.id == outputs.current; }),
              outputs.list.end());
    EXPECT_FALSE(outputs.switchable);
    EXPECT_NO_THROW(volume.chooseOutput(outputs.list.back().id));
    volume.setLevel(30000);
    EXPECT_EQ(volume.level(), 65535u);
    EXPECT_TRUE(reports.seen.empty()) << "reported from inside setLevel()";
    ASSERT_TRUE(pumpUntil([&] { return !reports.seen.empty(); }));
    ASSERT_TRUE(windows_test::flush(loop));
    EXPECT_EQ(describe(reports.seen), said({VolumeChanged{65535, false}}));
    volume.close();
}

}  // namespace

// Each test process has a stand-in state of its own, so that test processes may run side by side
// in one prefix; endpoint-control.exe inherits the name.
int main(int argc, char** argv) {
    const std::wstring name = L"core-audio-test-" + std::to_wstring(GetCurrentProcessId());
    if (!GetEnvironmentVariableW(L"VOLUME_STRIP_TEST_ENDPOINT", nullptr, 0)) {
        SetEnvironmentVariableW(L"VOLUME_STRIP_TEST_ENDPOINT", name.c_str());
    }
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Ours alone: one named by the environment may be shared with whoever named it.
    if (stand_in::SharedState::nameFromEnvironment() == name) {
        DeleteFileW(stand_in::statePath(name).c_str());
    }
    return result;
}
