#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "adapters/win32/coalesced_post.h"
#include "ports/events.h"
#include "ports/scheduler.h"
#include "ports/volume.h"
#include "support/reconnection.h"
#include "support/scaled_volume.h"
#include "support/volume_reports.h"

// Core Audio's own type, so that users need no Core Audio headers.
struct IMMDevice;
class AudioOutputs;

// The master volume of Windows' default output through Core Audio: the default render endpoint of
// the multimedia role, the device music and films play on, which is what the user means by "the
// speakers" (Windows makes one device the default for the console and multimedia roles together;
// communications may have its own). Its IAudioEndpointVolume's master level, a scalar that Windows'
// own volume slider shows, is presented as 0..65535 (1.0 is 65535); its mute is part of the state.
// The master level scales every channel together, so a write keeps the balance.
//
// Windows calls back on threads of its own: the endpoint's change callback (OnNotify) and the
// device notifications (default device changed, a device removed or unplugged). Each callback only
// posts to the program's loop through the scheduler, whose post() must therefore be thread-safe
// (Win32EventLoop's is), and only where no message of its kind waits there already, so that a burst
// of callbacks fills no queue; the kept state is updated and reported there. A level change is taken by
// reading the endpoint again from the loop, so that a notification older than our own last write
// cannot undo it. A device that goes leaves the volume lost; it comes back with the next default
// device, told by Windows, and is also looked for once a second while lost (otherwise only where
// Windows cannot tell when a device comes: see open()).
// The endpoint's own calls (a read, a write) are made on the UI thread: Core Audio has no
// asynchronous ones, and they answer at once from the state the audio service keeps.
//
// COM: open() enters a single-threaded apartment on the calling thread, the UI thread, and close()
// leaves it (a thread already in COM keeps its apartment, either kind). So the program's main need
// not initialise COM for this volume; it must run the UI thread's message loop, which it does anyway.
//
// The outputs are the active render endpoints by their friendly names (AudioOutputs), listed again
// on the loop whenever Windows tells of a device that comes, goes or is renamed, or of a new
// default; a change is told as OutputsChanged, after the level's report. Choosing one makes it the
// default for every role, where the system has the policy configuration for it (switchable): the
// volume then follows the new default as it follows any.
//
// The callback objects may be held by Windows after close(): they reach this volume only through a
// gate that close() shuts, and whatever they posted before finds the volume closed and does nothing.
class CoreAudioVolume : public ScaledVolume {
public:
    explicit CoreAudioVolume(Scheduler& scheduler);
    ~CoreAudioVolume() override;
    CoreAudioVolume(const CoreAudioVolume&) = delete;
    CoreAudioVolume& operator=(const CoreAudioVolume&) = delete;

    // False when COM has no device enumerator or there is no default output device at all
    // (E_NOTFOUND), or its endpoint volume cannot be had. The volume then waits for one until
    // close(): told by Windows of a device added or a new default device, nothing runs meanwhile;
    // where Windows takes no notification client (or there is no enumerator yet), the default
    // device is looked for once a second. The device found is followed as if open() had found it,
    // and its level is told as VolumeBack.
    bool open(Listener listener) override;
    // Writes the master level, then unmutes a muted endpoint, even one that refused the level. A
    // level beyond the scale is ignored, as is any write while the volume is lost; the level
    // already kept is not written again. A write the endpoint refuses (Wine's own answers
    // E_NOTIMPL) re-reads the level, which is then told again.
    void setLevel(Level level) override;
    void unmute() override;
    void mute() override;
    // Empty until open() has found the device enumerator.
    Outputs outputs() const override;
    // Throws PlatformError when the system refuses the switch.
    void chooseOutput(const std::string& id) override;
    void close() override;

    // Defined with the callbacks; nested, so that they may call the handlers below.
    struct Session;
    struct Endpoint;
    class DeviceWatch;
    class LevelWatch;

private:
    void writeFailed();
    void writeMute(bool muted);
    std::optional<VolumeChanged> current() const override;

    // Handlers, all on the loop.
    void follow();
    void levelNotified(std::uint64_t serial);
    void deviceStateChanged(const std::wstring& id, bool active);
    void namesChanged();

    bool enumerate();
    bool attachDefault();
    bool attach(IMMDevice* device);
    void detach();
    bool refresh();
    void lose();
    void report();
    void postReport();
    void leaveCom();

    Scheduler& scheduler_;
    std::shared_ptr<Session> session_;    // from open() to close()
    std::unique_ptr<Endpoint> endpoint_;  // the default device, while it is there
    std::uint64_t serial_ = 0;            // of the endpoints attached so far
    bool inCom_ = false;
    bool waiting_ = false;  // opened, and no device found since
    bool moved_ = false;    // another device became the default since the last report
    bool retell_ = false;   // a write was refused: the level is told even if it did not change
    VolumeReports reports_;
    Listener listener_;    // for the outputs' reports; the level's go through reports_
    Outputs toldOutputs_;  // as the listener last knew them
    Reconnection reconnection_;
    // Alive as long as this volume; a report posted by a write that comes after it has gone does nothing.
    std::shared_ptr<CoreAudioVolume*> self_ = std::make_shared<CoreAudioVolume*>(this);
    PendingKind reportPending_;  // a report waits in the loop's queue
};
