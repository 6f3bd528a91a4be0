#pragma once

// The stand-in for the system's audio endpoint: a COM server of our own registered as the
// MMDeviceEnumerator class, for tests under Wine, whose own endpoint volume is a stub.
//
// What it serves: the device enumerator (default render endpoint of each role, devices by id,
// enumeration, notification clients), devices (Activate of IAudioEndpointVolume, id, state, a
// property store with the friendly name), their endpoint volume (master level as a scalar, mute,
// channel count, change notifications), and the policy configuration that switches the defaults. Its state is
// shared with the driver through SharedState; its one notifying thread calls the clients back, as
// Windows does from a thread of its own.

#include <windows.h>

#include <audioclient.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "tests/windows/endpoint/endpoint_state.h"

namespace stand_in {

// Objects alive and server locks held; the DLL stays while any are.
extern std::atomic<long> liveObjects;

// IUnknown for one interface, counted among the live objects.
template <typename Interface>
class ComObject : public Interface {
public:
    ComObject() { ++liveObjects; }
    virtual ~ComObject() { --liveObjects; }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

private:
    std::atomic<ULONG> references_{1};
};

// The state of the process's stand-in, opened on first use for the life of the process.
SharedState& shared();

// The clients to call back, and the thread that calls them.
class Notifier {
public:
    static Notifier& instance();

    void addClient(IMMNotificationClient* client);
    bool removeClient(IMMNotificationClient* client);
    // A callback registered on one endpoint volume object, which activated this arrival of the device.
    void addVolumeCallback(const void* owner, int device, std::uint32_t arrival,
                           IAudioEndpointVolumeCallback* callback);
    bool removeVolumeCallback(const void* owner, IAudioEndpointVolumeCallback* callback);
    void forgetOwner(const void* owner);

    // Starts the notifying thread, once; it then runs as long as the process does.
    void start();
    bool started() const { return started_; }

private:
    struct VolumeCallback {
        const void* owner;
        int device;
        std::uint32_t arrival;
        IAudioEndpointVolumeCallback* callback;
    };

    void watch(State seen);
    void announce(const State& before, const State& now);
    std::vector<IMMNotificationClient*> clients();
    std::vector<IAudioEndpointVolumeCallback*> volumeCallbacks(int device, std::uint32_t arrival);

    std::mutex mutex_;
    std::vector<IMMNotificationClient*> clients_;
    std::vector<VolumeCallback> volumeCallbacks_;
    std::once_flag starting_;
    std::atomic<bool> started_{false};
};

// The endpoint volume of one arrival of a device.
IAudioEndpointVolume* newEndpointVolume(int device, std::uint32_t arrival);

// The audio service's policy configuration (adapters/win32/policy_config.h): SetDefaultEndpoint
// makes a device the default of a role, as the state allows; the rest is not served.
struct PolicyConfigMaker {
    // REGDB_E_CLASSNOTREG while the state says the system has none, as on a system without it.
    static HRESULT make(REFIID iid, void** out);
};

}  // namespace stand_in
