/*
 * Lists the active render endpoints and switches the default output among them. relist() builds a
 * fresh list from the enumerator and keeps it when it differs from the last; choose() accepts only
 * ids found in that list, so relist() must have run first. Ids and names are held as UTF-8, and an
 * id is turned back to wide text for the policy object that the constructor asks for.
 */
#include "adapters/win32/audio_outputs.h"

#include <windows.h>

#include <mmdeviceapi.h>

#include "adapters/win32/policy_config.h"
#include "adapters/win32/wide_text.h"
#include "ports/errors.h"

// The device property keys, defined here and nowhere else: no library of the toolchain holds them.
#include <initguid.h>

#include <functiondiscoverykeys_devpkey.h>

namespace {

std::wstring textProperty(IPropertyStore* store, const PROPERTYKEY& key) {
    PROPVARIANT value;
    PropVariantInit(&value);
    std::wstring text;
    // A property the store does not hold can come back as a success with VT_EMPTY, so the type is
    // tested as well.
    if (SUCCEEDED(store->GetValue(key, &value)) && value.vt == VT_LPWSTR && value.pwszVal) {
        text = value.pwszVal;
    }
    PropVariantClear(&value);
    return text;
}

}  // namespace

std::wstring endpointId(IMMDevice* device) {
    LPWSTR id = nullptr;
    if (FAILED(device->GetId(&id)) || !id) {
        return std::wstring();
    }
    std::wstring copy(id);
    // GetId allocates the string for its caller, who must free it once it is copied.
    CoTaskMemFree(id);
    return copy;
}

AudioOutputs::AudioOutputs(IMMDeviceEnumerator* enumerator) : enumerator_(enumerator) {
    // Missing (before Windows 7, or a system that has dropped it), the list shows all the same.
    if (FAILED(CoCreateInstance(PolicyConfigClass, nullptr, CLSCTX_ALL, __uuidof(IPolicyConfig),
                                policy_.putVoid()))) {
        policy_.reset();
    }
}

AudioOutputs::~AudioOutputs() = default;

bool AudioOutputs::relist() {
    std::vector<Output> now;
    ComRef<IMMDeviceCollection> devices;
    UINT count = 0;
    if (enumerator_ &&
        SUCCEEDED(enumerator_->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, devices.put())) &&
        SUCCEEDED(devices->GetCount(&count))) {
        for (UINT i = 0; i < count; ++i) {
            ComRef<IMMDevice> device;
            if (FAILED(devices->Item(i, device.put()))) {
                // One device that cannot be had is left out, and the rest are still listed.
                continue;
            }
            const std::wstring id = endpointId(device.get());
            if (id.empty()) {
                continue;
            }
            std::wstring name;
            ComRef<IPropertyStore> properties;
            if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, properties.put()))) {
                name = textProperty(properties.get(), PKEY_Device_FriendlyName);
                if (name.empty()) {
                    name = textProperty(properties.get(), PKEY_Device_DeviceDesc);
                }
            }
            // A device that tells no name is still one the user may want: it goes by its id.
            now.push_back(Output{toUtf8(id), toUtf8(name.empty() ? id : name)});
        }
    }
    // A failed enumeration leaves the new list empty: after a list of two outputs, that counts as
    // a change and returns true.
    if (now == list_) {
        return false;
    }
    list_ = std::move(now);
    return true;
}

bool AudioOutputs::choose(const std::string& id) {
    if (!policy_) {
        return false;
    }
    const Output* chosen = nullptr;
    for (const Output& output : list_) {
        if (output.id == id) {
            chosen = &output;
        }
    }
    if (!chosen) {
        return false;
    }
    const std::wstring device = toWide(id);
    // A refusal throws at once: if eMultimedia is refused, eConsole is already set and
    // eCommunications is not tried.
    for (const ERole role : {eConsole, eMultimedia, eCommunications}) {
        if (FAILED(policy_->SetDefaultEndpoint(device.c_str(), role))) {
            throw PlatformError("Unable to make " + chosen->name + " the default output");
        }
    }
    return true;
}

bool AudioOutputs::namesChangeWith(const PROPERTYKEY& key) {
    for (const PROPERTYKEY& names : {PKEY_Device_FriendlyName, PKEY_Device_DeviceDesc}) {
        // Both parts must match, since the properties of one set share fmtid and differ in pid.
        if (key.fmtid == names.fmtid && key.pid == names.pid) {
            return true;
        }
    }
    return false;
}
