/*
 * Turns differences between two readings of the shared state into the callbacks that Windows'
 * audio endpoint interfaces make. Clients and volume callbacks are kept in two lists under one
 * mutex. One detached thread, begun by the first start(), waits for the state's change event,
 * reads the state afresh, compares it with the reading before and calls whoever is registered,
 * with the mutex released. Once a round is over it writes the change count it has dealt with back
 * to the shared state.
 */
#include <algorithm>
#include <cwchar>
#include <memory>
#include <thread>
#include <vector>

#include "tests/windows/endpoint/stand_in.h"

#include <functiondiscoverykeys_devpkey.h>

namespace stand_in {
namespace {

// Whatever is neither Active nor Unplugged becomes not present. Absent would too, but announce()
// tells that as a removal and does not ask here.
DWORD windowsState(std::int32_t state) {
    switch (state) {
        case Active: return DEVICE_STATE_ACTIVE;
        case Unplugged: return DEVICE_STATE_UNPLUGGED;
        default: return DEVICE_STATE_NOTPRESENT;
    }
}

// Gives back the references that clients() and volumeCallbacks() took. Run it once per list, after
// the last call on its members, since a Release may free the object.
template <typename Interface>
void releaseAll(const std::vector<Interface*>& held) {
    for (Interface* one : held) {
        one->Release();
    }
}

}  // namespace

SharedState& shared() {
    // Allocated and not freed, so the detached notifying thread can still use it while the process
    // is ending.
    static SharedState* const state = new SharedState(SharedState::nameFromEnvironment());
    return *state;
}

Notifier& Notifier::instance() {
    // Never destroyed: its thread runs until the process ends.
    static Notifier* const notifier = new Notifier;
    return *notifier;
}

void Notifier::addClient(IMMNotificationClient* client) {
    std::lock_guard lock(mutex_);
    // Duplicates are kept: a client added twice is told twice and has to be removed twice.
    clients_.push_back(client);
}

bool Notifier::removeClient(IMMNotificationClient* client) {
    std::lock_guard lock(mutex_);
    const auto it = std::find(clients_.begin(), clients_.end(), client);
    if (it == clients_.end()) {
        return false;
    }
    clients_.erase(it);
    return true;
}

void Notifier::addVolumeCallback(const void* owner, int device, std::uint32_t arrival,
                                 IAudioEndpointVolumeCallback* callback) {
    std::lock_guard lock(mutex_);
    volumeCallbacks_.push_back(VolumeCallback{owner, device, arrival, callback});
}

bool Notifier::removeVolumeCallback(const void* owner, IAudioEndpointVolumeCallback* callback) {
    std::lock_guard lock(mutex_);
    // Owner and callback must both match, so one callback registered through two volume objects
    // keeps its other registration.
    const auto it = std::find_if(
        volumeCallbacks_.begin(), volumeCallbacks_.end(),
        [&](const VolumeCallback& one) { return one.owner == owner && one.callback == callback; });
    if (it == volumeCallbacks_.end()) {
        return false;
    }
    volumeCallbacks_.erase(it);
    return true;
}

void Notifier::forgetOwner(const void* owner) {
    std::lock_guard lock(mutex_);
    // No Release here, since the list holds no references. Without this, a later object at the
    // same address would pass for the owner of these entries.
    std::erase_if(volumeCallbacks_, [owner](const VolumeCallback& one) { return one.owner == owner; });
}

void Notifier::start() {
    std::call_once(starting_, [this] {
        started_ = true;
        // The state as it is now is the one the clients know: changes from here on are told.
        const State seen = shared().read();
        shared().noteAnnounced(seen.changes);
        // The thread gets its own copy of the reading, so a change made before it first waits
        // still differs from what it compares with.
        std::thread([this, seen] { watch(seen); }).detach();
    });
}

// Registrations hold no reference (Windows' do not either: a client keeps its callback until it has
// unregistered it). A call holds one, taken under the lock, so that a client that unregisters
// meanwhile is not freed under the call.
std::vector<IMMNotificationClient*> Notifier::clients() {
    std::lock_guard lock(mutex_);
    for (IMMNotificationClient* client : clients_) {
        client->AddRef();
    }
    // A copy is handed out so that the calls run without the mutex: a client may register or
    // unregister from inside a callback without a deadlock.
    return clients_;
}

std::vector<IAudioEndpointVolumeCallback*> Notifier::volumeCallbacks(int device, std::uint32_t arrival) {
    std::lock_guard lock(mutex_);
    std::vector<IAudioEndpointVolumeCallback*> found;
    for (const VolumeCallback& one : volumeCallbacks_) {
        // A callback registered during arrival 1 hears nothing more once the device has left and
        // come back as arrival 2.
        if (one.device == device && one.arrival == arrival) {
            one.callback->AddRef();
            found.push_back(one.callback);
        }
    }
    return found;
}

// Each wake-up compares the state with the one last seen and tells what differs, so that changes
// made faster than they are told come as one, the last state winning.
void Notifier::watch(State seen) {
    SharedState& state = shared();
    for (;;) {
        // A failed wait ends the thread for good: start() runs its body once and will not begin
        // another.
        if (WaitForSingleObject(state.changed(), INFINITE) != WAIT_OBJECT_0) {
            return;
        }
        const State now = state.read();
        if (!now.quiet) {
            announce(seen, now);
        }
        // A quiet state is not told but still becomes the one to compare with, so its changes are
        // not told later either.
        seen = now;
        // Noted after the callbacks have returned, so whoever sees this count knows that the calls
        // for those changes are over.
        state.noteAnnounced(now.changes);
    }
}

void Notifier::announce(const State& before, const State& now) {
    const auto clientsNow = clients();
    for (int i = 0; i < Devices; ++i) {
        const Device& was = before.devices[i];
        const Device& is = now.devices[i];
        if (was.state == is.state) {
            continue;
        }
        const std::wstring id = deviceId(i);
        for (IMMNotificationClient* client : clientsNow) {
            // A device going from Absent to Active gets two calls, added and then state changed;
            // one going to Absent gets only the removal.
            if (was.state == Absent) {
                client->OnDeviceAdded(id.c_str());
            }
            if (is.state == Absent) {
                client->OnDeviceRemoved(id.c_str());
            } else {
                client->OnDeviceStateChanged(id.c_str(), windowsState(is.state));
            }
        }
    }
    for (int i = 0; i < Devices; ++i) {
        // Only a device present in both readings can be renamed; one that arrives under a new name
        // is told as added.
        if (before.devices[i].state != Absent && now.devices[i].state != Absent &&
            std::wcscmp(before.devices[i].name, now.devices[i].name) != 0) {
            const std::wstring id = deviceId(i);
            for (IMMNotificationClient* client : clientsNow) {
                client->OnPropertyValueChanged(id.c_str(), PKEY_Device_FriendlyName);
            }
        }
    }
    // Each role that has another default, in Windows' order of them.
    for (const ERole role : {eConsole, eMultimedia, eCommunications}) {
        const int defaultNow = activeDefault(now, role);
        if (activeDefault(before, role) == defaultNow) {
            continue;
        }
        // A negative index means that no device is the default. Clients then get a null id, not an
        // empty string.
        const std::wstring id = defaultNow >= 0 ? deviceId(defaultNow) : std::wstring();
        for (IMMNotificationClient* client : clientsNow) {
            client->OnDefaultDeviceChanged(eRender, role, defaultNow >= 0 ? id.c_str() : nullptr);
        }
    }
    releaseAll(clientsNow);

    for (int i = 0; i < Devices; ++i) {
        const Device& was = before.devices[i];
        const Device& is = now.devices[i];
        // The same arrival is required on both sides: a device that left and returned between two
        // readings is Active in both, yet its level belongs to a new arrival.
        if (was.state != Active || is.state != Active || was.arrivals != is.arrivals ||
            (was.level == is.level && was.muted == is.muted)) {
            continue;
        }
        // The record ends in one level per channel.
        const UINT channels = std::max<UINT>(is.channels, 1);
        // The structure already holds one float, so only the channels beyond the first add to it:
        // two channels need 4 bytes more. The minimum of 1 above keeps the subtraction from
        // wrapping when a device has no channels.
        std::vector<unsigned char> buffer(sizeof(AUDIO_VOLUME_NOTIFICATION_DATA) +
                                          (channels - 1) * sizeof(float));
        auto* data = reinterpret_cast<AUDIO_VOLUME_NOTIFICATION_DATA*>(buffer.data());
        data->guidEventContext = is.context;
        data->bMuted = is.muted ? TRUE : FALSE;
        data->fMasterVolume = is.level;
        data->nChannels = channels;
        for (UINT c = 0; c < channels; ++c) {
            data->afChannelVolumes[c] = is.level;
        }
        // The record lives only until the end of this pass, so a callback that needs it later has
        // to copy it.
        const auto callbacks = volumeCallbacks(i, is.arrivals);
        for (IAudioEndpointVolumeCallback* callback : callbacks) {
            callback->OnNotify(data);
        }
        releaseAll(callbacks);
    }
}

}  // namespace stand_in
