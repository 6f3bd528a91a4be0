// A control device in software for the ALSA adapter's tests, where a machine has no sound card: an
// ALSA external control plugin with one element, "Master", whose playback volume has as many
// channels as its state says and a dB scale, and a playback switch per channel. Its state is a
// file (soft_mixer.h), so that every process that opens the device sees one mixer: the test, and
// amixer run beside it. A change of the file, by any of them, is an event on each open device
// (inotify on its folder), as a card's driver tells its clients of a change.
//
// Configured as ALSA's configuration names it:
//   ctl_type.strip_soft { lib "/path/to/libasound_module_ctl_strip_soft.so" }
//   ctl.!default { type strip_soft state "/path/to/mixer.state" }
// with a hint { description "..." } where it is to be listed among the outputs, as a device
// ALSA's configuration describes.
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/adapters/volume/soft_mixer.h"

namespace {

enum Key : snd_ctl_ext_key_t { VolumeKey = 0, SwitchKey = 1 };

struct SoftMixer {
    snd_ctl_ext_t ext{};
    std::string path;
    soft_mixer::State opened;  // its scale and channels, as the device was opened
    int pending = 0;           // element events still to hand out after a change of the file
};

SoftMixer& mixerOf(snd_ctl_ext_t* ext) {
    return *static_cast<SoftMixer*>(ext->private_data);
}

void closeMixer(snd_ctl_ext_t* ext) {
    SoftMixer* mixer = &mixerOf(ext);
    ::close(ext->poll_fd);
    delete mixer;
}

int elemCount(snd_ctl_ext_t*) {
    return 2;
}

int elemList(snd_ctl_ext_t*, unsigned int offset, snd_ctl_elem_id_t* id) {
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, offset == VolumeKey ? "Master Playback Volume" : "Master Playback Switch");
    return 0;
}

snd_ctl_ext_key_t findElem(snd_ctl_ext_t*, const snd_ctl_elem_id_t* id) {
    const char* name = snd_ctl_elem_id_get_name(id);
    if (std::strcmp(name, "Master Playback Volume") == 0) {
        return VolumeKey;
    }
    if (std::strcmp(name, "Master Playback Switch") == 0) {
        return SwitchKey;
    }
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

int getAttribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int* type, unsigned int* access,
                 unsigned int* count) {
    *count = static_cast<unsigned int>(mixerOf(ext).opened.volumes.size());
    if (key == VolumeKey) {
        *type = SND_CTL_ELEM_TYPE_INTEGER;
        *access =
            SND_CTL_EXT_ACCESS_READWRITE | SND_CTL_EXT_ACCESS_TLV_READ | SND_CTL_EXT_ACCESS_TLV_CALLBACK;
    } else {
        *type = SND_CTL_ELEM_TYPE_BOOLEAN;
        *access = SND_CTL_EXT_ACCESS_READWRITE;
    }
    return 0;
}

int getIntegerInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* minimum, long* maximum, long* step) {
    *minimum = 0;
    *maximum = key == VolumeKey ? mixerOf(ext).opened.maximum : 1;
    *step = 0;
    return 0;
}

// The dB scale of the volume: a step of so many hundredths of a dB from the lowest, which is
// silence when the state says so.
int readTlv(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int write, unsigned int, unsigned int* tlv,
            unsigned int size) {
    const soft_mixer::State& state = mixerOf(ext).opened;
    if (write || key != VolumeKey || !state.hasDb) {
        return -ENXIO;
    }
    if (size < 4 * sizeof(unsigned int)) {
        return -ENOMEM;
    }
    tlv[0] = SND_CTL_TLVT_DB_SCALE;
    tlv[1] = 2 * sizeof(unsigned int);
    tlv[2] = static_cast<unsigned int>(state.dbMinimum);
    tlv[3] = static_cast<unsigned int>(state.dbStep) | (state.silentAtMinimum ? 0x10000u : 0u);
    return 0;
}

int readInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
    const auto state = soft_mixer::read(mixerOf(ext).path);
    if (!state || state->volumes.size() != mixerOf(ext).opened.volumes.size()) {
        return -EIO;
    }
    for (std::size_t c = 0; c < state->volumes.size(); ++c) {
        value[c] = key == VolumeKey ? state->volumes[c] : state->switches[c];
    }
    return 0;
}

// Returns 1 when the values changed, as a driver does.
int writeInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
    auto state = soft_mixer::read(mixerOf(ext).path);
    if (!state || state->volumes.size() != mixerOf(ext).opened.volumes.size()) {
        return -EIO;
    }
    bool changed = false;
    for (std::size_t c = 0; c < state->volumes.size(); ++c) {
        long& kept = key == VolumeKey ? state->volumes[c] : state->switches[c];
        const long bounded = key == VolumeKey ? std::clamp(value[c], 0L, state->maximum) : (value[c] ? 1 : 0);
        changed = changed || kept != bounded;
        kept = bounded;
    }
    if (changed && !soft_mixer::write(mixerOf(ext).path, *state)) {
        return -EIO;
    }
    return changed ? 1 : 0;
}

void subscribeEvents(snd_ctl_ext_t*, int) {}

// One event per element for each change of the file that the folder's watch tells of.
int readEvent(snd_ctl_ext_t* ext, snd_ctl_elem_id_t* id, unsigned int* mask) {
    SoftMixer& mixer = mixerOf(ext);
    if (mixer.pending == 0) {
        alignas(inotify_event) char buffer[4096];
        const std::string name = std::filesystem::path(mixer.path).filename().string();
        for (ssize_t got; (got = ::read(ext->poll_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name == event->name) {
                    mixer.pending = 2;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
    if (mixer.pending == 0 || !ext->subscribed) {
        mixer.pending = 0;
        return -EAGAIN;
    }
    --mixer.pending;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, mixer.pending == 1 ? "Master Playback Volume" : "Master Playback Switch");
    *mask = SND_CTL_EVENT_MASK_VALUE;
    return 1;
}

snd_ctl_ext_callback_t callbacks() {
    snd_ctl_ext_callback_t table{};
    table.close = closeMixer;
    table.elem_count = elemCount;
    table.elem_list = elemList;
    table.find_elem = findElem;
    table.get_attribute = getAttribute;
    table.get_integer_info = getIntegerInfo;
    table.read_integer = readInteger;
    table.write_integer = writeInteger;
    table.subscribe_events = subscribeEvents;
    table.read_event = readEvent;
    return table;
}

const snd_ctl_ext_callback_t Callbacks = callbacks();

}  // namespace

extern "C" SND_CTL_PLUGIN_DEFINE_FUNC(strip_soft) {
    (void)root;
    const char* statePath = nullptr;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* node = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(node, &id) < 0 || std::strcmp(id, "comment") == 0 ||
            std::strcmp(id, "type") == 0 || std::strcmp(id, "hint") == 0) {
            continue;
        }
        if (std::strcmp(id, "state") == 0 && snd_config_get_string(node, &statePath) >= 0) {
            continue;
        }
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    if (!statePath) {
        SNDERR("strip_soft needs a state file");
        return -EINVAL;
    }
    auto state = soft_mixer::read(statePath);
    if (!state) {
        return -ENODEV;
    }
    auto* mixer = new SoftMixer;
    mixer->path = statePath;
    mixer->opened = *state;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const std::string folder = std::filesystem::path(statePath).parent_path().string();
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        if (watch >= 0) {
            ::close(watch);
        }
        delete mixer;
        return -ENODEV;
    }
    snd_ctl_ext_t& ext = mixer->ext;
    ext.version = SND_CTL_EXT_VERSION;
    ext.card_idx = 0;
    std::strcpy(ext.id, "StripSoft");
    std::strcpy(ext.driver, "strip soft mixer");
    std::strcpy(ext.name, "Strip soft mixer");
    std::strcpy(ext.longname, "A mixer in software for tests");
    std::strcpy(ext.mixername, "Strip soft mixer");
    ext.poll_fd = watch;
    ext.callback = &Callbacks;
    ext.private_data = mixer;
    ext.tlv.c = readTlv;
    const int err = snd_ctl_ext_create(&ext, name, mode);
    if (err < 0) {
        ::close(watch);
        delete mixer;
        return err;
    }
    *handlep = ext.handle;
    return 0;
}
SND_CTL_PLUGIN_SYMBOL(strip_soft);
