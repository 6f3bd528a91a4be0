// The stand-in's policy configuration: the switch of the default device of a role, as Windows'
// sound settings make it. The switch is announced like any change, from the notifying thread.
#include "adapters/win32/policy_config.h"
#include "tests/windows/endpoint/stand_in.h"

namespace stand_in {
namespace {

// Only SetDefaultEndpoint acts, and it works on the shared state; the other methods answer
// E_NOTIMPL.
class PolicyConfig final : public ComObject<IPolicyConfig> {
public:
    HRESULT STDMETHODCALLTYPE GetMixFormat(PCWSTR, WAVEFORMATEX**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeviceFormat(PCWSTR, INT, WAVEFORMATEX**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ResetDeviceFormat(PCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDeviceFormat(PCWSTR, WAVEFORMATEX*, WAVEFORMATEX*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetProcessingPeriod(PCWSTR, INT, LONGLONG*, LONGLONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetProcessingPeriod(PCWSTR, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetShareMode(PCWSTR, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetShareMode(PCWSTR, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PCWSTR, const PROPERTYKEY&, PROPVARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPropertyValue(PCWSTR, const PROPERTYKEY&, PROPVARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetDefaultEndpoint(PCWSTR id, ERole role) override {
        const int device = deviceIndex(id);
        // Both values index arrays in the change below, so they are checked before it.
        if (device < 0 || role < 0 || role >= Roles) {
            return E_INVALIDARG;
        }
        HRESULT result = S_OK;
        // The device is tested inside the change, so the state that is checked is the one that
        // gets the new default.
        shared().change([&](State& state) {
            // Refusal comes first: with refuseSwitches set, even an inactive device gives
            // E_ACCESSDENIED.
            if (state.refuseSwitches) {
                result = E_ACCESSDENIED;
            } else if (state.devices[device].state != Active) {
                result = E_INVALIDARG;
            } else {
                // Counts accepted switches, including one to the device that already was the
                // default; refused ones are left out.
                ++state.switches;
                state.defaults[role] = device;
            }
        });
        return result;
    }
    HRESULT STDMETHODCALLTYPE SetEndpointVisibility(PCWSTR, INT) override { return E_NOTIMPL; }
};

}  // namespace

HRESULT PolicyConfigMaker::make(REFIID iid, void** out) {
    *out = nullptr;
    // With policy off, creation fails as if the class were not registered, and the caller's
    // pointer is already null.
    if (!shared().read().policy) {
        return REGDB_E_CLASSNOTREG;
    }
    auto* policy = new PolicyConfig;
    const HRESULT result = policy->QueryInterface(iid, out);
    // Drops the creating reference. After a successful QueryInterface the caller's reference keeps
    // the object; after a failed one the object goes here.
    policy->Release();
    return result;
}

}  // namespace stand_in
