// The stand-in's device enumerator, devices, their property stores and device collections, the
// class factories and the DLL's exports.
#include <cwchar>
#include <vector>

#include "adapters/win32/policy_config.h"
#include "tests/windows/endpoint/stand_in.h"

// The device property keys, defined here: no library of the toolchain holds them.
#include <initguid.h>

#include <functiondiscoverykeys_devpkey.h>

namespace stand_in {

std::atomic<long> liveObjects{0};

namespace {

// What Windows keeps of a device: here its friendly name alone, read as the state has it now.
class PropertyStore final : public ComObject<IPropertyStore> {
public:
    explicit PropertyStore(int index) : index_(index) {}

    HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
        if (!count) {
            return E_POINTER;
        }
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAt(DWORD at, PROPERTYKEY* key) override {
        if (!key) {
            return E_POINTER;
        }
        if (at != 0) {
            return E_INVALIDARG;
        }
        *key = PKEY_Device_FriendlyName;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
        if (!value) {
            return E_POINTER;
        }
        // Done before anything can fail, so the caller may clear the value whatever this returns.
        PropVariantInit(value);
        // Any other key is one the device has no value for: VT_EMPTY, as Windows answers.
        if (key.fmtid != PKEY_Device_FriendlyName.fmtid || key.pid != PKEY_Device_FriendlyName.pid) {
            return S_OK;
        }
        const State state = shared().read();
        const wchar_t* name = state.devices[index_].name;
        const std::size_t length = std::wcslen(name);
        // The caller frees the string, usually through PropVariantClear, so it has to come from
        // the COM task allocator.
        auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((length + 1) * sizeof(wchar_t)));
        if (!copy) {
            return E_OUTOFMEMORY;
        }
        std::wmemcpy(copy, name, length + 1);
        value->vt = VT_LPWSTR;
        value->pwszVal = copy;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE Commit() override { return STG_E_ACCESSDENIED; }

private:
    const int index_;
};

// Holds an index and no state: each call that depends on the state reads it afresh, so an object
// obtained earlier sees its device leave or return. Two lookups of one device give two objects; it
// is the id that tells whether they mean the same device.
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
        // One snapshot supplies both the state and the arrival count, so they belong together. A
        // volume object made at arrival 1 stays tied to 1 when the device comes back as arrival 2,
        // and the client has to activate again.
        const State state = shared().read();
        const Device& device = state.devices[index_];
        if (device.state != Active) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        *out = newEndpointVolume(index_, device.arrivals);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore** out) override {
        if (!out) {
            return E_POINTER;
        }
        *out = new PropertyStore(index_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* out) override {
        if (!out) {
            return E_POINTER;
        }
        // The caller frees this copy with CoTaskMemFree. GetDevice() takes the same string back
        // and finds the index in it.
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

// Turns a stored state into the bit that callers put in an enumeration mask. The stored number
// cannot serve as the bit itself: Unplugged is stored as 2, which in a Windows mask means
// disabled, while DEVICE_STATE_UNPLUGGED is 8.
DWORD stateMask(std::int32_t state) {
    switch (state) {
        case Active: return DEVICE_STATE_ACTIVE;
        case Unplugged: return DEVICE_STATE_UNPLUGGED;
        default: return DEVICE_STATE_NOTPRESENT;
    }
}

// The list of indices is fixed when the enumeration is made; later arrivals do not join it, though
// each device handed out still reports its present state. A position is not a device number: with
// devices 0 and 3 in the list, Item(1) gives device 3.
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
    // Starting here means the notifying thread is asked for before any client can register through
    // this object.
    Enumerator() { Notifier::instance().start(); }

    static HRESULT make(REFIID iid, void** out) {
        auto* enumerator = new Enumerator;
        // The new object starts with one reference and a successful query adds the caller's own.
        // The release then leaves just the caller's, or destroys the object when the interface is
        // not served.
        const HRESULT result = enumerator->QueryInterface(iid, out);
        enumerator->Release();
        return result;
    }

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
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** out) override {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        // activeDefault() answers -1 for a role out of range, for a role without a default and for
        // a default that is not active, so the three end alike in E_NOTFOUND.
        const int device = flow == eRender ? activeDefault(shared().read(), role) : -1;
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
        // The sign is tested first because the index is used on the array right after it. An
        // unplugged device is still found by its id; an absent one is not.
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
        // Looked at only when registering: unregistering ignores the flag, so a client taken
        // before it was set can still be removed.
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

// Made supplies a static make(iid, out) that creates the object and returns the requested
// interface with a reference for the caller. That lets one factory serve both classes.
template <typename Made>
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
        // Without a mapped view read() would return a default State, in which all ten devices are
        // active and nameless. Failing here keeps clients from being given objects that work on
        // that.
        if (!shared().opened()) {
            return E_FAIL;
        }
        return Made::make(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        // A lock counts like a live object, so DllCanUnloadNow() needs no second counter; each
        // lock needs its matching unlock.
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
    IClassFactory* factory = nullptr;
    if (clsid == __uuidof(MMDeviceEnumerator)) {
        factory = new stand_in::Factory<stand_in::Enumerator>;
    } else if (clsid == PolicyConfigClass) {
        factory = new stand_in::Factory<stand_in::PolicyConfigMaker>;
    } else {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    // As in Enumerator::make(), the query takes the caller's reference and the release drops the
    // first one, so a refused interface leaves no factory behind. A factory that the caller keeps
    // counts as a live object too.
    const HRESULT result = factory->QueryInterface(iid, out);
    factory->Release();
    return result;
}

// Once the notifying thread runs, its code must stay: the DLL is then never unloaded.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return stand_in::liveObjects == 0 && !stand_in::Notifier::instance().started() ? S_OK : S_FALSE;
}
