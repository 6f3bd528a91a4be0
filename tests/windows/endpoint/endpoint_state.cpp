/*
 * Opens the state of one name as a mapped file and hands it out as whole copies or whole edits.
 * The constructor makes the mutex, the events and the view, and fills in a starting state when the
 * file lacks the magic; read() then copies under the mutex, and change() edits under it before
 * signalling. The free functions that take a State lock nothing, so on shared state they belong
 * inside the function given to change().
 */
#include "tests/windows/endpoint/endpoint_state.h"

#include <algorithm>
#include <cwchar>
#include <string>

namespace stand_in {
namespace {

constexpr std::uint32_t Magic = 0x53545233;  // "STR3": a file of this layout, set up

const wchar_t IdPrefix[] = L"{0.0.0.00000000}.{volume-strip-stand-in-";

std::wstring tempFolder() {
    wchar_t path[MAX_PATH + 1];
    // A buffer that is too small makes the call return the size it needs, hence the upper check.
    // Both results end in a backslash, so statePath() can append the file name directly.
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    return length == 0 || length > MAX_PATH ? std::wstring(L".\\") : std::wstring(path, length);
}

}  // namespace

State initialState() {
    State state;
    state.magic = Magic;
    const wchar_t* const names[] = {L"Speakers (Stand-in Audio)", L"Headphones (Stand-in Audio)",
                                    L"HDMI (Stand-in Display)", L"Headset (Stand-in Bluetooth)"};
    // Devices 0 and 1 keep the Active they are built with; 2 to 9 start absent. The table names
    // the first four, and index 4 becomes "Output 5".
    for (int i = 0; i < Devices; ++i) {
        if (i >= 2) {
            state.devices[i].state = Absent;
        }
        setName(state.devices[i], i < 4 ? std::wstring(names[i]) : L"Output " + std::to_wstring(i + 1));
    }
    return state;
}

void setName(Device& device, const std::wstring& name) {
    const std::size_t length = std::min<std::size_t>(name.size(), NameLength - 1);
    name.copy(device.name, length);
    device.name[length] = L'\0';
}

void setDeviceState(State& state, int device, DeviceState to) {
    Device& changed = state.devices[device];
    // Tested before the new state is stored, so going from Active to Active does not count as an
    // arrival.
    if (changed.state != Active && to == Active) {
        ++changed.arrivals;
    }
    changed.state = to;
    for (std::int32_t& role : state.defaults) {
        if (to != Active && role == device) {
            role = -1;
        }
    }
}

int activeDefault(const State& state, int role) {
    const int device = role >= 0 && role < Roles ? state.defaults[role] : -1;
    return device >= 0 && device < Devices && state.devices[device].state == Active ? device : -1;
}

std::wstring SharedState::nameFromEnvironment() {
    wchar_t name[128];
    const DWORD length = GetEnvironmentVariableW(L"VOLUME_STRIP_TEST_ENDPOINT", name, 128);
    return length == 0 || length >= 128 ? std::wstring(L"default") : std::wstring(name, length);
}

std::wstring statePath(const std::wstring& name) {
    return tempFolder() + L"volume-strip-endpoint-" + name + L".state";
}

SharedState::SharedState(const std::wstring& name) {
    const std::wstring base = L"volume-strip-endpoint-" + name;
    mutex_ = CreateMutexW(nullptr, FALSE, (base + L"-lock").c_str());
    changed_ = CreateEventW(nullptr, FALSE, FALSE, (base + L"-changed").c_str());
    announced_ = CreateEventW(nullptr, FALSE, FALSE, (base + L"-announced").c_str());
    file_ = CreateFileW(statePath(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!mutex_ || !changed_ || !announced_ || file_ == INVALID_HANDLE_VALUE) {
        file_ = nullptr;
        return;
    }
    // Held across mapping and set-up: of two processes opening a new file, one fills it and the
    // other finds the magic and keeps what is there.
    lock();
    mapping_ = CreateFileMappingW(file_, nullptr, PAGE_READWRITE, 0, sizeof(State), nullptr);
    if (mapping_) {
        view_ = static_cast<State*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(State)));
    }
    if (view_ && view_->magic != Magic) {
        *view_ = initialState();
    }
    unlock();
}

SharedState::~SharedState() {
    if (view_) {
        UnmapViewOfFile(view_);
    }
    for (HANDLE handle : {mapping_, file_, announced_, changed_, mutex_}) {
        if (handle) {
            CloseHandle(handle);
        }
    }
}

State SharedState::read() const {
    if (!view_) {
        return State{};
    }
    lock();
    const State state = *view_;
    unlock();
    return state;
}

void SharedState::change(const std::function<void(State&)>& edit) {
    if (!view_) {
        return;
    }
    lock();
    // Saved because the edit may assign a whole new State: with changes 7 and announced 6, a reset
    // to zeros ends as 8 and 6.
    const std::uint32_t changes = view_->changes;
    const std::uint32_t announced = view_->announced;
    edit(*view_);
    // A reset keeps the count going, so that waiting for the announcement of a change stays right.
    view_->changes = changes + 1;
    view_->announced = announced;
    unlock();
    SetEvent(changed_);
}

void SharedState::noteAnnounced(std::uint32_t changes) {
    if (!view_) {
        return;
    }
    lock();
    // The caller's number, not the current count, since another change may have come in meanwhile.
    view_->announced = changes;
    unlock();
    SetEvent(announced_);
}

void SharedState::lock() const {
    // A process that died holding the mutex leaves it abandoned, and ours: the state is whole anyway,
    // since every change is a few stores.
    WaitForSingleObject(mutex_, INFINITE);
}

void SharedState::unlock() const {
    ReleaseMutex(mutex_);
}

std::wstring deviceId(int index) {
    return IdPrefix + std::to_wstring(index) + L"}";
}

int deviceIndex(const wchar_t* id) {
    const std::size_t prefix = std::wcslen(IdPrefix);
    if (!id || std::wcsncmp(id, IdPrefix, prefix) != 0) {
        return -1;
    }
    for (int i = 0; i < Devices; ++i) {
        // The whole id is compared, so a right prefix with a number past the last device, or with
        // text after the brace, gives -1.
        if (deviceId(i) == id) {
            return i;
        }
    }
    return -1;
}

}  // namespace stand_in
