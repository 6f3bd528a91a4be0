// The stand-in's endpoint volume: one object per Activate, bound to one arrival of its device. Once
// the device has gone (even if it has come back since), every call fails with
// AUDCLNT_E_DEVICE_INVALIDATED, as on Windows.
#include "tests/windows/endpoint/stand_in.h"

namespace stand_in {
namespace {

// The range a typical sound card's endpoint reports, in dB.
constexpr float MinimumDb = -65.25f;
// From -65.25 to 0 dB this makes 65.25 / 0.03125 = 2088 steps.
constexpr float StepDb = 0.03125f;

// Keeps no volume of its own: levels and mute are read from and written to the shared state, so
// all objects of one device agree.
class EndpointVolume final : public ComObject<IAudioEndpointVolume> {
public:
    EndpointVolume(int device, std::uint32_t arrival) : device_(device), arrival_(arrival) {}
    // Registrations are keyed by this object's address, so they must go before the address can be
    // used again.
    ~EndpointVolume() override { Notifier::instance().forgetOwner(this); }

    HRESULT STDMETHODCALLTYPE RegisterControlChangeNotify(IAudioEndpointVolumeCallback* callback) override {
        if (!callback) {
            return E_POINTER;
        }
        if (const HRESULT invalid = check(); FAILED(invalid)) {
            return invalid;
        }
        Notifier::instance().addVolumeCallback(this, device_, arrival_, callback);
        // Only the first start() in the process has an effect, so calling it at each registration
        // costs little.
        Notifier::instance().start();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* callback) override {
        if (!callback) {
            return E_POINTER;
        }
        // Does not ask whether the device is still there, so a client can unregister after it has
        // gone. A callback registered through another object gives E_INVALIDARG.
        return Notifier::instance().removeVolumeCallback(this, callback) ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* count) override {
        return read(count, [](const Device& device) { return static_cast<UINT>(device.channels); });
    }
    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(FLOAT, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(FLOAT level, LPCGUID context) override {
        // Written as a negated range so that NaN is refused too: both comparisons are false for
        // it. 0 and 1 themselves are accepted.
        if (!(level >= 0.0f && level <= 1.0f)) {
            return E_INVALIDARG;
        }
        HRESULT result = S_OK;
        shared().change([&](State& state) {
            Device& device = state.devices[device_];
            // Tested inside the change, so the device cannot go between the test and the write.
            if (!valid(state)) {
                result = AUDCLNT_E_DEVICE_INVALIDATED;
            } else if (state.refuseWrites) {
                ++state.refused;
                result = E_NOTIMPL;
            } else {
                // Writing the level the device already has counts as well, though the notifier
                // tells only a level that differs.
                ++state.writes;
                device.level = level;
                // A missing context is stored as GUID_NULL, so that the change is not taken for
                // one by the previous writer.
                device.context = context ? *context : GUID_NULL;
            }
        });
        return result;
    }
    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(FLOAT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(FLOAT* level) override {
        return read(level, [](const Device& device) { return device.level; });
    }
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT, FLOAT, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT, FLOAT, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT, FLOAT*) override { return E_NOTIMPL; }
    // The channels are kept balanced: each is at the master level.
    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT channel, FLOAT* level) override {
        const State state = shared().read();
        // Comes before the tests in read(), so a channel out of range gives E_INVALIDARG even when
        // the device has gone or the pointer is null. With two channels, 0 and 1 pass.
        if (channel >= state.devices[device_].channels) {
            return E_INVALIDARG;
        }
        return read(level, [](const Device& device) { return device.level; });
    }
    HRESULT STDMETHODCALLTYPE SetMute(WINBOOL mute, LPCGUID context) override {
        HRESULT result = S_OK;
        shared().change([&](State& state) {
            Device& device = state.devices[device_];
            if (!valid(state)) {
                result = AUDCLNT_E_DEVICE_INVALIDATED;
                return;
            }
            // Counted before the comparison, so requests answered S_FALSE are included; those on a
            // device that has gone are not.
            ++state.muteWrites;
            // Windows answers S_FALSE when the mute already was as asked.
            if ((device.muted != 0) == (mute != FALSE)) {
                // S_FALSE still passes SUCCEEDED. Mute and context stay as they were, and any
                // non-zero request counts as muted.
                result = S_FALSE;
                return;
            }
            device.muted = mute ? 1 : 0;
            device.context = context ? *context : GUID_NULL;
        });
        return result;
    }
    HRESULT STDMETHODCALLTYPE GetMute(WINBOOL* mute) override {
        return read(mute, [](const Device& device) { return device.muted ? TRUE : FALSE; });
    }
    HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT*, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* mask) override {
        if (!mask) {
            return E_POINTER;
        }
        *mask = 0;  // all in software
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVolumeRange(FLOAT* minimum, FLOAT* maximum, FLOAT* step) override {
        if (!minimum || !maximum || !step) {
            return E_POINTER;
        }
        *minimum = MinimumDb;
        *maximum = 0.0f;
        *step = StepDb;
        return S_OK;
    }

private:
    // Both tests are needed: the state rules out a device that is unplugged or gone, the arrival
    // one that went and came back.
    bool valid(const State& state) const {
        const Device& device = state.devices[device_];
        return device.state == Active && device.arrivals == arrival_;
    }
    // Holds only for the moment of the reading; writers call valid() inside their change instead.
    HRESULT check() const { return valid(shared().read()) ? S_OK : AUDCLNT_E_DEVICE_INVALIDATED; }

    // Shared by the getters: validity and value come from one reading, so they belong together. A
    // null pointer is reported before a lost device, and the output is left untouched on failure.
    template <typename Value, typename Get>
    HRESULT read(Value* out, Get get) const {
        if (!out) {
            return E_POINTER;
        }
        const State state = shared().read();
        if (!valid(state)) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        *out = get(state.devices[device_]);
        return S_OK;
    }

    const int device_;
    const std::uint32_t arrival_;
};

}  // namespace

// The device must be a valid index into the state's devices, as the methods use it unchecked. The
// caller owns the returned reference and has to release it.
IAudioEndpointVolume* newEndpointVolume(int device, std::uint32_t arrival) {
    return new EndpointVolume(device, arrival);
}

}  // namespace stand_in
