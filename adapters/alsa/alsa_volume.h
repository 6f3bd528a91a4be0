#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapters/alsa/card_removal_watch.h"
#include "ports/scheduler.h"
#include "ports/volume.h"
#include "support/posix/entry_watch.h"
#include "support/posix/fd_watcher.h"
#include "support/posix/loop_signal.h"
#include "support/reconnection.h"
#include "support/scaled_volume.h"
#include "support/volume_reports.h"
#include "support/posix/watched_descriptors.h"

// ALSA's own types (snd_mixer_t, snd_mixer_elem_t), so that users need no ALSA headers.
struct _snd_mixer;
struct _snd_mixer_elem;

// The master volume on ALSA's simple mixer interface: of the "default" control device, the element
// "Master", or where a card has none, its first element with a playback volume, as tray mixers
// take it too. Shown as 0..65535, in dB as alsamixer shows it where the element has a dB scale,
// else linear on its raw steps. Changes come through the FdWatcher, never from a thread or a
// timer; a card that has gone is looked for again once a second.
//
// Where "default" is the sound server's, through ALSA's PulseAudio plugin, it is no way to the
// volume at all: the program speaks to a server that answers by itself (PulseVolume), and the
// plugin, opened on a server that has stopped answering, waits for it without limit. Which device
// "default" is comes from ALSA's configuration, read without opening the device.
//
// Where "default" does not open (no card yet, at start), a card that comes later is waited for:
// the kernel tells when a control device appears in the devices' folder, or udev gives it its
// permissions (EntryWatch), and "default" is opened again then; ALSA reads its configuration
// files again by itself where they changed since. Nothing runs while it waits.
//
// The outputs are the cards with a playback volume, and the control devices ALSA's configuration
// describes (alsa_outputs::list), listed again whenever a card's control device comes or goes.
// ALSA has no default output to set: a choice is the program's own (Outputs::kept), and the mixer
// of the output chosen is the one followed from then on. An output chosen that cannot be opened
// (a card unplugged) leaves the volume on "default" until it can.
class AlsaVolume : public ScaledVolume {
public:
    // Allow is for the adapter's own tests: a machine without a sound card has no other mixer.
    enum class ThroughSoundServer { Refuse, Allow };

    // devices: where the cards' control devices appear (controlC0, ...); another folder only in
    // the adapter's own tests.
    AlsaVolume(Scheduler& scheduler, FdWatcher& watcher,
               ThroughSoundServer throughSoundServer = ThroughSoundServer::Refuse,
               std::string devices = "/dev/snd");
    ~AlsaVolume() override;
    AlsaVolume(const AlsaVolume&) = delete;
    AlsaVolume& operator=(const AlsaVolume&) = delete;

    // False when the device is the sound server's: no way to the volume, now or later. False too
    // when the device cannot be opened or has no playback volume: a card is then waited for until
    // close(), and its level comes as VolumeBack.
    bool open(Listener listener) override;
    // Writes each channel: the loudest takes the level, the others keep their balance to it (in dB
    // where the element has a dB scale). Levels above the top of the scale are ignored, as is any
    // write while the volume is lost.
    void setLevel(Level level) override;
    void unmute() override;
    void mute() override;
    Outputs outputs() const override;
    // Opens that output's mixer at once; its level is reported from the loop, as the volume of
    // another device. One that does not open leaves the volume where it was.
    void chooseOutput(const std::string& id) override;
    void close() override;

private:
    // Our own last write, and the raw values it left on the element.
    struct Written {
        Level level = 0;
        std::vector<long> raws;
    };

    // Muted when the element has a playback switch and every channel of it is off.
    std::optional<VolumeChanged> current() const override;
    bool refused() const;
    bool connect();
    bool listed(const std::string& id) const;
    void relist();
    void watchCards();
    void onCard();
    void onCardRemoved();
    void watchDescriptors();
    _snd_mixer_elem* element();
    bool read();
    void onReady(int fd, short revents);
    void onOwnWrite();
    bool handleEvents();
    void release();
    void markLost();
    bool failed(int err);
    void wrote();
    void report();

    Scheduler& scheduler_;
    ThroughSoundServer throughSoundServer_;
    _snd_mixer* alsa_ = nullptr;
    std::string elementName_;  // the element followed, by name and index, which survive reloads
    unsigned elementIndex_ = 0;
    std::optional<Written> written_;
    std::optional<VolumeChanged> state_;  // as last read; nothing without an element
    bool open_ = false;
    std::string chosen_;  // the output chosen; "" for ALSA's default
    std::string device_;  // the control device open now
    bool moved_ = false;  // another device since the last report
    std::vector<Output> outputs_;
    std::string current_;  // the output the device open is, "" where none listed is
    Listener listener_;    // for the outputs' news; the level's go through reports_
    Outputs toldOutputs_;  // as the listener last heard of them
    WatchedDescriptors descriptors_;
    LoopSignal ownWrites_;  // raised by a write whose news the loop is to report
    VolumeReports reports_;
    Reconnection reconnection_;
    std::string devices_;
    EntryWatch cardWatch_;           // a card's control device that comes, while open
    CardRemovalWatch cardRemovals_;  // and one that goes
    // Alive as long as this volume; a call from the loop that comes after it has gone does nothing.
    std::shared_ptr<AlsaVolume*> self_ = std::make_shared<AlsaVolume*>(this);
};
