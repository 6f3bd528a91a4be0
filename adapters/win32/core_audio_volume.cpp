#include "adapters/win32/core_audio_volume.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "adapters/win32/audio_outputs.h"
#include "adapters/win32/coalesced_post.h"
#include "adapters/win32/com_ref.h"
#include "adapters/win32/wide_text.h"
#include "support/volume_scale.h"

namespace {

// See the header: the device music and films play on.
constexpr ERole Role = eMultimedia;

// IUnknown for a callback object that Windows may keep and call on any thread.
template <typename Interface>
class Callback : public Interface {
public:
    Callback() = default;
    virtual ~Callback() = default;
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;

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

// The master level as shown. The endpoint's scalar is already the curve Windows' own slider uses.
Level shown(float scalar) {
    const double clamped = std::clamp(static_cast<double>(scalar), 0.0, 1.0);
    return static_cast<Level>(std::lround(clamped * volume_scale::Top));
}

float scalarOf(Level level) {
    return static_cast<float>(static_cast<double>(level) / volume_scale::Top);
}

}  // namespace

namespace {

// What the callback objects reach the volume through, from any thread. Shut by close(): after
// that, nothing touches the scheduler, which may be gone soon.
struct Gate {
    std::mutex mutex;
    Scheduler* scheduler = nullptr;
    std::weak_ptr<CoreAudioVolume::Session> session;

    // Windows' device notifications, in the order they came, until the loop takes them all.
    std::mutex devicesMutex;
    std::vector<std::pair<std::wstring, bool>> deviceStates;  // the device's id, and whether it is active
    PendingKind devicesPending;
    PendingKind defaultPending;
    PendingKind namesPending;

    // Runs the call on the loop, on the volume of the session that posted it, if it is still open;
    // unless one of its kind waits there already.
    void postOnce(PendingKind& kind, std::function<void(CoreAudioVolume&)> call);
    void shut() {
        std::lock_guard lock(mutex);
        scheduler = nullptr;
    }
};

}  // namespace

struct CoreAudioVolume::Session {
    CoreAudioVolume* volume = nullptr;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    ComRef<IMMDeviceEnumerator> enumerator;
    ComRef<IMMNotificationClient> deviceWatch;  // registered with the enumerator
    std::unique_ptr<AudioOutputs> outputs;      // once the enumerator is had
};

struct CoreAudioVolume::Endpoint {
    std::wstring id;
    std::uint64_t serial = 0;
    ComRef<IMMDevice> device;
    ComRef<IAudioEndpointVolume> volume;
    ComRef<IAudioEndpointVolumeCallback> levelWatch;  // registered with the volume
    VolumeChanged state;
};

void Gate::postOnce(PendingKind& kind, std::function<void(CoreAudioVolume&)> call) {
    std::lock_guard lock(mutex);
    if (!scheduler) {
        return;
    }
    kind.post(*scheduler, [weak = session, call = std::move(call)] {
        if (const auto open = weak.lock()) {
            call(*open->volume);
        }
    });
}

// Windows' device notifications, on a thread of its own.
class CoreAudioVolume::DeviceWatch final : public Callback<IMMNotificationClient> {
public:
    explicit DeviceWatch(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}

    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        // Windows tells each role apart; the one followed is enough. The new device is looked up
        // again on the loop, where its id may well be stale already.
        if (flow == eRender && role == Role) {
            gate_->postOnce(gate_->defaultPending, [](CoreAudioVolume& volume) { volume.follow(); });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD state) override {
        tell(id, state == DEVICE_STATE_ACTIVE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR id) override {
        tell(id, true);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR id) override {
        tell(id, false);
        return S_OK;
    }
    // A device renamed (in the system's sound settings) is listed again under its new name.
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY key) override {
        if (AudioOutputs::namesChangeWith(key)) {
            gate_->postOnce(gate_->namesPending, [](CoreAudioVolume& volume) { volume.namesChanged(); });
        }
        return S_OK;
    }

private:
    // Kept in order, every one of them: a device that went and came back must be let go of and
    // taken again, for the endpoint it had is no good any more.
    void tell(LPCWSTR id, bool active) {
        if (!id) {
            return;
        }
        {
            std::lock_guard lock(gate_->devicesMutex);
            gate_->deviceStates.emplace_back(id, active);
        }
        gate_->postOnce(gate_->devicesPending, [gate = gate_](CoreAudioVolume& volume) {
            std::vector<std::pair<std::wstring, bool>> states;
            {
                std::lock_guard lock(gate->devicesMutex);
                states.swap(gate->deviceStates);
            }
            for (const auto& [id, active] : states) {
                volume.deviceStateChanged(id, active);
            }
        });
    }

    const std::shared_ptr<Gate> gate_;
};

// The endpoint's change callback, on a thread of Windows' own. The values it carries are not
// taken: the loop reads the endpoint as it is by then, so that a notification of an older level
// cannot undo a write of ours made since.
class CoreAudioVolume::LevelWatch final : public Callback<IAudioEndpointVolumeCallback> {
public:
    LevelWatch(std::shared_ptr<Gate> gate, std::uint64_t serial) : gate_(std::move(gate)), serial_(serial) {}

    HRESULT STDMETHODCALLTYPE OnNotify(AUDIO_VOLUME_NOTIFICATION_DATA*) override {
        gate_->postOnce(pending_,
                        [serial = serial_](CoreAudioVolume& volume) { volume.levelNotified(serial); });
        return S_OK;
    }

private:
    const std::shared_ptr<Gate> gate_;
    const std::uint64_t serial_;
    PendingKind pending_;
};

CoreAudioVolume::CoreAudioVolume(Scheduler& scheduler)
    : scheduler_(scheduler),
      reconnection_(
          scheduler,
          [this] {
              if (!session_) {
                  return false;
              }
              if (enumerate() && attachDefault()) {
                  return true;
              }
              // Opened without a device: once Windows can tell when one comes, nothing more is
              // looked for.
              return waiting_ && session_->deviceWatch;
          },
          [this] { report(); }) {}

CoreAudioVolume::~CoreAudioVolume() {
    close();
}

bool CoreAudioVolume::open(Listener listener) {
    close();
    const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    inCom_ = SUCCEEDED(entered);  // S_FALSE too: already in this apartment, and counted again
    auto session = std::make_shared<Session>();
    session->volume = this;
    session->gate->scheduler = &scheduler_;
    session->gate->session = session;
    session_ = session;
    waiting_ = true;
    moved_ = false;
    retell_ = false;
    listener_ = listener;
    const bool found = enumerate() && attachDefault();
    // The listener reads them itself.
    toldOutputs_ = outputs();
    if (found) {
        reports_.start(std::move(listener), current());
        return true;
    }
    // No output now. The device that comes is followed as if it had been here, and its level is
    // told as the volume's return: Windows tells when one comes (a device added, a new default);
    // where it cannot, the default device is looked for once a second.
    reports_.start(std::move(listener), std::nullopt);
    if (!session_->deviceWatch) {
        reconnection_.lose();
    }
    return false;
}

// The device enumerator, and Windows' device notifications through it, where they are not had yet.
// False without an enumerator.
bool CoreAudioVolume::enumerate() {
    Session& session = *session_;
    if (!session.enumerator &&
        FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IMMDeviceEnumerator), session.enumerator.putVoid()))) {
        return false;
    }
    if (!session.outputs) {
        session.outputs = std::make_unique<AudioOutputs>(session.enumerator.get());
    }
    if (!session.deviceWatch) {
        // Watched before the default device is asked for, so that a change in between is not missed.
        ComRef<IMMNotificationClient> watch(new DeviceWatch(session.gate));
        if (SUCCEEDED(session.enumerator->RegisterEndpointNotificationCallback(watch.get()))) {
            session.deviceWatch = std::move(watch);
        }
    }
    return true;
}

// The master scalar keeps the channels' balance by itself.
void CoreAudioVolume::setLevel(Level level) {
    const auto now = current();
    if (!now || level < 0 || level > volume_scale::Top) {
        return;
    }
    if (level != now->level) {
        if (SUCCEEDED(endpoint_->volume->SetMasterVolumeLevelScalar(scalarOf(level), nullptr))) {
            endpoint_->state.level = level;
            postReport();
        } else {
            writeFailed();
        }
    }
    // Even where the level was refused: the user asked to hear it. Nothing, if the write found the
    // device gone.
    unmute();
}

void CoreAudioVolume::unmute() {
    writeMute(false);
}

void CoreAudioVolume::mute() {
    writeMute(true);
}

// The mute as asked, where it is not so already.
void CoreAudioVolume::writeMute(bool muted) {
    const auto now = current();
    if (!now || now->muted == muted) {
        return;
    }
    if (SUCCEEDED(endpoint_->volume->SetMute(muted ? TRUE : FALSE, nullptr))) {
        endpoint_->state.muted = muted;
        postReport();
    } else {
        writeFailed();
    }
}

Outputs CoreAudioVolume::outputs() const {
    Outputs outputs;
    if (!session_ || !session_->outputs) {
        return outputs;
    }
    outputs.list = session_->outputs->list();
    outputs.switchable = session_->outputs->switchable();
    // None while the output followed is lost.
    if (current()) {
        outputs.current = toUtf8(endpoint_->id);
    }
    return outputs;
}

// Windows tells of the new default as of any other; a look is posted as well, so that the switch is
// followed even where Windows takes no notification client.
void CoreAudioVolume::chooseOutput(const std::string& id) {
    if (session_ && session_->outputs && session_->outputs->choose(id)) {
        session_->gate->postOnce(session_->gate->defaultPending,
                                 [](CoreAudioVolume& volume) { volume.follow(); });
    }
}

void CoreAudioVolume::writeFailed() {
    if (refresh()) {
        // The strip has shown what it asked for already: what the endpoint keeps is told again.
        retell_ = true;
    } else {
        lose();
    }
    postReport();
}

void CoreAudioVolume::close() {
    waiting_ = false;
    reports_.stop();
    listener_ = nullptr;
    toldOutputs_ = Outputs{};
    reconnection_.forget();
    if (const auto session = std::exchange(session_, nullptr)) {
        session->gate->shut();
        if (session->deviceWatch) {
            session->enumerator->UnregisterEndpointNotificationCallback(session->deviceWatch.get());
        }
        detach();
        session->outputs.reset();
        session->deviceWatch.reset();
        session->enumerator.reset();
    }
    leaveCom();
}

std::optional<VolumeChanged> CoreAudioVolume::current() const {
    if (!session_ || reconnection_.lost() || !endpoint_) {
        return std::nullopt;
    }
    return endpoint_->state;
}

// The default device may be another one now, or none. Opened without a device, the volume goes on
// waiting for one, as it did, until one is had.
void CoreAudioVolume::follow() {
    if (!session_ || !session_->enumerator) {
        return;
    }
    session_->outputs->relist();
    ComRef<IMMDevice> device;
    if (FAILED(session_->enumerator->GetDefaultAudioEndpoint(eRender, Role, device.put()))) {
        if (!waiting_ && !reconnection_.lost()) {
            lose();
        }
        report();
        return;
    }
    if (endpoint_ && endpoint_->id == endpointId(device.get())) {
        if (!refresh()) {
            lose();
        }
        report();
        return;
    }
    const bool hadOne = endpoint_ != nullptr;
    if (!attach(device.get())) {
        if (!waiting_ && !reconnection_.lost()) {
            lose();
        }
        report();
        return;
    }
    // Found without the retry's help: it has nothing more to look for.
    reconnection_.forget();
    moved_ = moved_ || hadOne;
    report();
}

void CoreAudioVolume::levelNotified(std::uint64_t serial) {
    if (!endpoint_ || endpoint_->serial != serial) {
        return;  // from a device left since
    }
    if (!refresh()) {
        lose();
    }
    report();
}

void CoreAudioVolume::deviceStateChanged(const std::wstring& id, bool active) {
    if (!session_) {
        return;
    }
    if (session_->outputs) {
        session_->outputs->relist();
    }
    if (!active && endpoint_ && endpoint_->id == id) {
        lose();
        report();
    } else if (active && (reconnection_.lost() || waiting_)) {
        // Windows tells of the new default device too; looking now does no harm.
        follow();
    } else {
        report();
    }
}

void CoreAudioVolume::namesChanged() {
    if (session_ && session_->outputs) {
        session_->outputs->relist();
        report();
    }
}

// The outputs are listed anew on the way: whatever came or went while nobody told is found too.
bool CoreAudioVolume::attachDefault() {
    if (session_ && session_->outputs) {
        session_->outputs->relist();
    }
    ComRef<IMMDevice> device;
    return session_ && session_->enumerator &&
           SUCCEEDED(session_->enumerator->GetDefaultAudioEndpoint(eRender, Role, device.put())) &&
           attach(device.get());
}

// Makes the device the one followed, in place of the one before. False, with none followed, when
// its endpoint volume cannot be had or read.
bool CoreAudioVolume::attach(IMMDevice* device) {
    detach();
    auto endpoint = std::make_unique<Endpoint>();
    device->AddRef();
    endpoint->device = ComRef<IMMDevice>(device);
    endpoint->id = endpointId(device);
    endpoint->serial = ++serial_;
    if (FAILED(device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_INPROC_SERVER, nullptr,
                                endpoint->volume.putVoid()))) {
        return false;
    }
    ComRef<IAudioEndpointVolumeCallback> watch(new LevelWatch(session_->gate, endpoint->serial));
    // Registered before the first read, so that no change falls in between.
    if (SUCCEEDED(endpoint->volume->RegisterControlChangeNotify(watch.get()))) {
        endpoint->levelWatch = std::move(watch);
    }
    endpoint_ = std::move(endpoint);
    if (!refresh()) {
        detach();
        return false;
    }
    waiting_ = false;
    return true;
}

void CoreAudioVolume::detach() {
    if (const auto endpoint = std::move(endpoint_)) {
        if (endpoint->levelWatch) {
            // Fails for a device that has gone, which keeps no callback anyway.
            endpoint->volume->UnregisterControlChangeNotify(endpoint->levelWatch.get());
        }
    }
}

// Reads the endpoint's level and mute into the kept state. False when the device has gone.
bool CoreAudioVolume::refresh() {
    float scalar = 0.0f;
    BOOL muted = FALSE;
    if (!endpoint_ || FAILED(endpoint_->volume->GetMasterVolumeLevelScalar(&scalar)) ||
        FAILED(endpoint_->volume->GetMute(&muted))) {
        return false;
    }
    endpoint_->state = VolumeChanged{shown(scalar), muted != FALSE};
    return true;
}

// The device has gone: none is followed, and the next default is looked for.
void CoreAudioVolume::lose() {
    detach();
    reconnection_.lose();
}

// Tells the listener what has changed since it was last told. The listener may close this volume:
// nothing is touched after it.
void CoreAudioVolume::report() {
    const bool moved = std::exchange(moved_, false);
    const bool refused = std::exchange(retell_, false);
    const std::shared_ptr<Session> open = session_;
    Outputs now = outputs();
    const bool outputsMoved = now != toldOutputs_;
    toldOutputs_ = std::move(now);
    reports_.tell(current(), moved || refused);
    // Unless the listener closed the volume meanwhile.
    if (outputsMoved && open && session_ == open && listener_) {
        const Listener listener = listener_;
        listener(OutputsChanged{});
    }
}

// One report waits at a time: it tells whatever has changed by the time it runs.
void CoreAudioVolume::postReport() {
    reportPending_.post(scheduler_, [weak = std::weak_ptr<CoreAudioVolume*>(self_)] {
        if (const auto self = weak.lock()) {
            (*self)->report();
        }
    });
}

void CoreAudioVolume::leaveCom() {
    if (std::exchange(inCom_, false)) {
        CoUninitialize();
    }
}
