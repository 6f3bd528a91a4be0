#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ports/volume.h"

// ALSA's own type (snd_mixer_t), so that users need no ALSA headers.
struct _snd_mixer;

// The control devices whose mixer the strip can be the volume of, without a sound server.
namespace alsa_outputs {

// ALSA's default control device, opened when nothing else is chosen.
inline constexpr const char* DefaultDevice = "default";

// Opens a control device's mixer with its simple elements; nothing when it does not open.
_snd_mixer* openMixer(const std::string& device);
// Whether the mixer has a playback volume the strip can show.
bool hasPlaybackVolume(_snd_mixer* mixer);

// The outputs, each by the device name ALSA opens it by and the name people know it by: every card
// the kernel has, as "hw:CARD=<its id>" and by its name ("HDA Intel PCH"), and every control device
// the user's own configuration (/etc/asound.conf, ~/.asoundrc, ~/.config/alsa/asoundrc, or the
// files ALSA_CONFIG_PATH names instead of ALSA's own) defines with a description, by the
// description's first line: a Bluetooth hub's, a card's mixer remapped. Of them only those with a
// playback volume, and none that reaches its mixer through the sound server (throughServer says
// which). ALSA's generic devices ("default", "hw" with no card) are not listed: they stand for one of
// the others. The devices ALSA's packages define are not opened to look (one of them is an amplifier
// on a serial port).
std::vector<Output> list(const std::function<bool(const std::string&)>& throughServer);

// The listed output that "default" stands for, as ALSA's configuration defines it: a card, or a
// device it names; "" when it is neither (a device defined in place).
std::string defaultOutput(const std::vector<Output>& outputs);

}  // namespace alsa_outputs
