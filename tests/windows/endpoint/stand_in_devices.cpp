// The stand-in's device enumerator, devices and device collections, its class factory and the DLL's
// exports.
#include <cwchar>
#include <vector>

#include "tests/windows/endpoint/stand_in.h"

namespace stand_in {

std::atomic<long> liveObjects{0};

namespace {

class DeviceObject final : public ComObject<IMMDevice> {
public:
    explicit DeviceObject(int index) : index_(index) {}

    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        if (iid != __uuidof(IAudioEndpointVolume)) {
            return E_NOINTERFACE;
        }
        const State state = shared().read();
        const Device& device = state.devices[index_];
        if (device.state != Active) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        *out = newEndpointVolume(index_, device.arrivals);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore** out) override {
        if (out) {
            *out = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* out) override {
        if (!out) {
            return E_POINTER;
        }
        const std::wstring id = deviceId(index_);
        const std::size_t bytes = (id.size() + 1) * sizeof(wchar_t);
        *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!*out) {
            return E_OUTOFMEMORY;
        }
        std::wmemcpy(*out, id.c_str(), id.size() + 1);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetState(DWORD* out) override {
        if (!out) {
            return E_POINTER;
        }
        switch (shared().read().devices[index_].state) {
            case Active: *out = DEVICE_STATE_ACTIVE; break;
            case Unplugged: *out = DEVICE_STATE_UNPLUGGED; break;
            default: *out = DEVICE_STATE_NOTPRESENT; break;
        }
        return S_OK;
    }

private:
    const int index_;
};

DWORD stateMask(std::int32_t state) {
    switch (state) {
        case Active: return DEVICE_STATE_ACTIVE;
        case Unplugged: return DEVICE_STATE_UNPLUGGED;
        default: return DEVICE_STATE_NOTPRESENT;
    }
}

class Collection final : public ComObject<IMMDeviceCollection> {
public:
    explicit Collection(std::vector<int> devices) : devices_(std::move(devices)) {}

    HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
        if (!count) {
            return E_POINTER;
        }
        *count = static_cast<UINT>(devices_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** out) override {
        if (!out) {
            return E_POINTER;
        }
        *out = index < devices_.size() ? new DeviceObject(devices_[index]) : nullptr;
        return *out ? S_OK : E_INVALIDARG;
    }

private:
    const std::vector<int> devices_;
};

class Enumerator final : public ComObject<IMMDeviceEnumerator> {
public:
    Enumerator() { Notifier::instance().start(); }

    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD mask,
                                                 IMMDeviceCollection** out) override {
        if (!out) {
            return E_POINTER;
        }
        std::vector<int> devices;
        if (flow == eRender || flow == eAll) {
            const State state = shared().read();
            for (int i = 0; i < Devices; ++i) {
                if (stateMask(state.devices[i].state) & mask) {
                    devices.push_back(i);
                }
            }
        }
        *out = new Collection(std::move(devices));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole, IMMDevice** out) override {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        const int device = flow == eRender ? activeDefault(shared().read()) : -1;
        if (device < 0) {
            return E_NOTFOUND;
        }
        *out = new DeviceObject(device);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** out) override {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        const int device = deviceIndex(id);
        if (device < 0 || shared().read().devices[device].state == Absent) {
            return E_NOTFOUND;
        }
        *out = new DeviceObject(device);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        if (!client) {
            return E_POINTER;
        }
        if (shared().read().refuseClients) {
            return E_NOTIMPL;
        }
        Notifier::instance().addClient(client);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        if (!client) {
            return E_POINTER;
        }
        return Notifier::instance().removeClient(client) ? S_OK : E_NOTFOUND;
    }
};

class Factory final : public ComObject<IClassFactory> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        if (outer) {
            return CLASS_E_NOAGGREGATION;
        }
        if (!shared().opened()) {
            return E_FAIL;
        }
        auto* enumerator = new Enumerator;
        const HRESULT result = enumerator->QueryInterface(iid, out);
        enumerator->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        lock ? ++liveObjects : --liveObjects;
        return S_OK;
    }
};

}  // namespace
}  // namespace stand_in

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    if (clsid != __uuidof(MMDeviceEnumerator)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    auto* factory = new stand_in::Factory;
    const HRESULT result = factory->QueryInterface(iid, out);
    factory->Release();
    return result;
}

// Once the notifying thread runs, its code must stay: the DLL is then never unloaded.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return stand_in::liveObjects == 0 && !stand_in::Notifier::instance().started() ? S_OK : S_FALSE;
}
