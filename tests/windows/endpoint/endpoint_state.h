#pragma once

// The stand-in endpoint's state, shared by every process that names it: the stand-in inside the
// program under test, and the tests' driver (endpoint-control.exe) in processes of their own.
//
// It lives in a small file in %TEMP% (volume-strip-endpoint-NAME.state), mapped into each process,
// so that it outlasts the processes: a driver may set it up before the program starts. A named
// mutex makes every read and change whole, and a named event wakes the stand-in's notifying thread
// after each change. NAME comes from the environment variable VOLUME_STRIP_TEST_ENDPOINT, "default"
// when it is unset; tests that run side by side in one prefix give each process its own. One
// program at a time may load the stand-in under one name: the event wakes one notifying thread.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace stand_in {

// Ten: eight outputs for the menu's benchmark, and some to come and go beside them.
constexpr int Devices = 10;
// Windows' device roles, as ERole numbers them: console, multimedia, communications.
constexpr int Roles = 3;
constexpr int NameLength = 64;

enum DeviceState : std::int32_t { Absent = 0, Active = 1, Unplugged = 2 };

struct Device {
    std::int32_t state = Active;
    float level = 0.5f;  // master volume, 0..1
    std::int32_t muted = 0;
    std::uint32_t channels = 2;
    GUID context{};  // the event context of the last change to level or mute; GUID_NULL from the driver
    // Bumped each time the device becomes active: an endpoint activated before stays invalid, as on
    // Windows, where a device that comes back must be activated again.
    std::uint32_t arrivals = 1;
    wchar_t name[NameLength] = {};  // the friendly name, as Windows' sound settings show it
};

struct State {
    std::uint32_t magic = 0;
    std::uint32_t changes = 0;    // bumped by every change
    std::uint32_t announced = 0;  // the changes the stand-in's thread has told its clients of, or passed over
    std::int32_t defaults[Roles] = {0, 0, 0};  // the default render device of each role; -1: none
    std::int32_t refuseWrites = 0;    // level writes fail with E_NOTIMPL, as Wine's own endpoint's do
    std::int32_t quiet = 0;           // changes are not announced: no callback is called for them
    std::int32_t refuseClients = 0;   // the enumerator takes no notification client (E_NOTIMPL)
    std::uint32_t writes = 0;         // level writes taken
    std::uint32_t refused = 0;        // level writes refused
    std::uint32_t muteWrites = 0;     // mute writes taken, whether they changed the mute or not
    std::int32_t policy = 1;          // the policy configuration class is there to switch defaults
    std::int32_t refuseSwitches = 0;  // and refuses every switch (E_ACCESSDENIED)
    std::uint32_t switches = 0;       // SetDefaultEndpoint calls taken
    Device devices[Devices];
};

// Two active devices, the first the default of every role, both at half volume and not muted,
// each with its name ("Speakers (Stand-in Audio)", "Headphones (Stand-in Audio)", then others for
// the rest); writes, notification clients and switches taken.
State initialState();
// Moves a device to a state. A default device that stops being active leaves no default, as on
// Windows when the last device goes (there a remaining device would be made the default instead;
// the driver says so itself).
void setDeviceState(State& state, int device, DeviceState to);
// The default device of a role (multimedia unless told: the one music and films play on) if it is
// active, else -1.
int activeDefault(const State& state, int role = 1);
// A device's name, at most NameLength - 1 characters of it.
void setName(Device& device, const std::wstring& name);

// The name's state, opened (and made when it is new) for the life of this object.
class SharedState {
public:
    // The name from VOLUME_STRIP_TEST_ENDPOINT, "default" when it is unset or empty.
    static std::wstring nameFromEnvironment();

    explicit SharedState(const std::wstring& name);
    ~SharedState();
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;

    bool opened() const { return view_ != nullptr; }
    State read() const;
    // Edits the state as one whole, then wakes the notifying thread.
    void change(const std::function<void(State&)>& edit);
    // Set after every change; auto-reset, waited on by the one notifying thread of the stand-in.
    HANDLE changed() const { return changed_; }
    // The notifying thread has told everything up to this change; sets announced(). A test waits
    // on that (auto-reset, one waiter) to know that every callback of a change has been made.
    void noteAnnounced(std::uint32_t changes);
    HANDLE announced() const { return announced_; }

private:
    void lock() const;
    void unlock() const;

    HANDLE file_ = nullptr;
    HANDLE mapping_ = nullptr;
    HANDLE mutex_ = nullptr;
    HANDLE changed_ = nullptr;
    HANDLE announced_ = nullptr;
    State* view_ = nullptr;
};

// The file that holds the name's state.
std::wstring statePath(const std::wstring& name);

// Device ids as an endpoint gives them, and back; -1 for an id that names none of ours.
std::wstring deviceId(int index);
int deviceIndex(const wchar_t* id);

}  // namespace stand_in
