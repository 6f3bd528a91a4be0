#include "adapters/alsa/alsa_outputs.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace alsa_outputs {

namespace {

// A string ALSA allocated, freed with free().
bool listed(const std::vector<Output>& outputs, const std::string& id) {
    return std::any_of(outputs.begin(), outputs.end(), [&](const Output& o) { return o.id == id; });
}

bool withPlaybackVolume(const std::string& device) {
    snd_mixer_t* mixer = openMixer(device);
    const bool found = mixer && hasPlaybackVolume(mixer);
    if (mixer) {
        snd_mixer_close(mixer);
    }
    return found;
}

std::string cardDevice(const char* id) {
    return std::string("hw:CARD=") + id;
}

// The kernel's cards, in its order.
void addCards(std::vector<Output>& outputs) {
    for (int card = -1; snd_card_next(&card) == 0 && card >= 0;) {
        snd_ctl_t* ctl = nullptr;
        if (snd_ctl_open(&ctl, ("hw:" + std::to_string(card)).c_str(), SND_CTL_NONBLOCK) < 0) {
            continue;
        }
        snd_ctl_card_info_t* info = nullptr;
        snd_ctl_card_info_alloca(&info);
        std::string device;
        std::string name;
        if (snd_ctl_card_info(ctl, info) >= 0) {
            device = cardDevice(snd_ctl_card_info_get_id(info));
            name = snd_ctl_card_info_get_name(info);
        }
        snd_ctl_close(ctl);
        if (!device.empty() && withPlaybackVolume(device)) {
            outputs.push_back(Output{device, name.empty() ? device : name});
        }
    }
}

// The files of the user's own configuration, as ALSA reads them: those ALSA_CONFIG_PATH names
// where it replaces ALSA's whole configuration, else the system's and the user's asoundrc. ALSA's
// own files, and those its packages add (alsa.conf.d), are not the user's: they define devices of
// every kind (an amplifier on a serial port, the sound server), which are not opened to look.
std::vector<std::string> ownFiles() {
    std::vector<std::string> files;
    if (const char* path = std::getenv("ALSA_CONFIG_PATH"); path && *path) {
        std::string paths = path;
        for (std::size_t at = 0; at <= paths.size();) {
            const std::size_t end = std::min(paths.find(':', at), paths.size());
            if (end > at) {
                files.push_back(paths.substr(at, end - at));
            }
            at = end + 1;
        }
        return files;
    }
    files.push_back("/etc/asound.conf");
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (home && *home) {
        files.push_back(std::string(home) + "/.asoundrc");
    }
    if (config && *config) {
        files.push_back(std::string(config) + "/alsa/asoundrc");
    } else if (home && *home) {
        files.push_back(std::string(home) + "/.config/alsa/asoundrc");
    }
    return files;
}

// The control devices a file defines with a description, by name, with the description's first
// line; in the file's order. Read as written: nothing in it runs.
void addDescribedIn(const std::string& file, std::vector<Output>& found) {
    snd_input_t* input = nullptr;
    if (snd_input_stdio_open(&input, file.c_str(), "r") < 0) {
        return;
    }
    snd_config_t* top = nullptr;
    if (snd_config_top(&top) < 0) {
        snd_input_close(input);
        return;
    }
    snd_config_t* devices = nullptr;
    if (snd_config_load(top, input) >= 0 && snd_config_search(top, "ctl", &devices) >= 0 &&
        snd_config_get_type(devices) == SND_CONFIG_TYPE_COMPOUND) {
        snd_config_iterator_t i, next;
        snd_config_for_each(i, next, devices) {
            snd_config_t* device = snd_config_iterator_entry(i);
            const char* name = nullptr;
            snd_config_t* node = nullptr;
            const char* description = nullptr;
            if (snd_config_get_id(device, &name) < 0 ||
                snd_config_search(device, "hint.description", &node) < 0 ||
                snd_config_get_string(node, &description) < 0) {
                continue;
            }
            // Hidden by its own hint.
            char* show = nullptr;
            if (snd_config_search(device, "hint.show", &node) >= 0 &&
                snd_config_get_ascii(node, &show) >= 0) {
                const bool off = std::strcmp(show, "off") == 0 || std::strcmp(show, "false") == 0 ||
                                 std::strcmp(show, "no") == 0 || std::strcmp(show, "0") == 0;
                std::free(show);
                if (off) {
                    continue;
                }
            }
            std::string shown = description;
            shown = shown.substr(0, shown.find('\n'));
            found.push_back(Output{name, shown.empty() ? name : shown});
        }
    }
    snd_config_delete(top);
    snd_input_close(input);
}

// The control devices the user's own configuration describes, other than ALSA's generic ones,
// which stand for the cards listed already.
void addDescribed(std::vector<Output>& outputs,
                  const std::function<bool(const std::string&)>& throughServer) {
    std::vector<Output> described;
    for (const std::string& file : ownFiles()) {
        addDescribedIn(file, described);
    }
    for (const Output& device : described) {
        if (device.id == DefaultDevice || device.id == "sysdefault" || device.id == "hw" ||
            listed(outputs, device.id) || throughServer(device.id) || !withPlaybackVolume(device.id)) {
            continue;
        }
        outputs.push_back(device);
    }
}

// The card a "type hw" definition opens, as listed: "hw:CARD=<its id>".
std::string cardOf(snd_config_t* definition) {
    snd_config_t* node = nullptr;
    int index = 0;
    const char* text = nullptr;
    if (snd_config_search(definition, "card", &node) >= 0) {
        long number = 0;
        if (snd_config_get_string(node, &text) >= 0) {
            index = snd_card_get_index(text);
        } else if (snd_config_get_integer(node, &number) >= 0) {
            index = static_cast<int>(number);
        }
    }
    snd_ctl_t* ctl = nullptr;
    if (index < 0 || snd_ctl_open(&ctl, ("hw:" + std::to_string(index)).c_str(), SND_CTL_NONBLOCK) < 0) {
        return "";
    }
    snd_ctl_card_info_t* info = nullptr;
    snd_ctl_card_info_alloca(&info);
    const std::string device =
        snd_ctl_card_info(ctl, info) >= 0 ? cardDevice(snd_ctl_card_info_get_id(info)) : "";
    snd_ctl_close(ctl);
    return device;
}

std::string outputOfDevice(snd_config_t* top, const std::string& name, const std::vector<Output>& outputs,
                           int depth);

// The output a definition opens: another device by its name, a card, or what a wrapper (remap,
// ALSA's own "empty" default) wraps.
std::string outputOfDefinition(snd_config_t* top, snd_config_t* definition,
                               const std::vector<Output>& outputs, int depth) {
    const char* text = nullptr;
    if (depth >= 8) {
        return "";
    }
    if (snd_config_get_string(definition, &text) >= 0) {
        return outputOfDevice(top, text, outputs, depth + 1);
    }
    snd_config_t* node = nullptr;
    if (snd_config_search(definition, "type", &node) >= 0 && snd_config_get_string(node, &text) >= 0 &&
        std::strcmp(text, "hw") == 0) {
        return cardOf(definition);
    }
    return snd_config_search(definition, "child", &node) >= 0
               ? outputOfDefinition(top, node, outputs, depth + 1)
               : "";
}

std::string outputOfDevice(snd_config_t* top, const std::string& name, const std::vector<Output>& outputs,
                           int depth) {
    if (listed(outputs, name)) {
        return name;
    }
    // A name given to a listed device ("default" "speakers") is read as written, before ALSA
    // follows it to the definition it names.
    snd_config_t* node = nullptr;
    const char* text = nullptr;
    if (snd_config_search(top, ("ctl." + name).c_str(), &node) >= 0 &&
        snd_config_get_string(node, &text) >= 0 && !std::strchr(text, '.') && depth < 8) {
        return outputOfDevice(top, text, outputs, depth + 1);
    }
    snd_config_t* definition = nullptr;
    if (depth >= 8 || snd_config_search_definition(top, "ctl", name.c_str(), &definition) < 0) {
        return "";
    }
    std::string found = outputOfDefinition(top, definition, outputs, depth);
    snd_config_delete(definition);
    return found;
}

}  // namespace

snd_mixer_t* openMixer(const std::string& device) {
    snd_mixer_t* alsa = nullptr;
    if (snd_mixer_open(&alsa, 0) < 0) {
        return nullptr;
    }
    if (snd_mixer_attach(alsa, device.c_str()) < 0 || snd_mixer_selem_register(alsa, nullptr, nullptr) < 0 ||
        snd_mixer_load(alsa) < 0) {
        snd_mixer_close(alsa);
        return nullptr;
    }
    return alsa;
}

bool hasPlaybackVolume(snd_mixer_t* mixer) {
    for (snd_mixer_elem_t* elem = snd_mixer_first_elem(mixer); elem; elem = snd_mixer_elem_next(elem)) {
        if (snd_mixer_selem_has_playback_volume(elem)) {
            return true;
        }
    }
    return false;
}

std::vector<Output> list(const std::function<bool(const std::string&)>& throughServer) {
    std::vector<Output> outputs;
    addCards(outputs);
    addDescribed(outputs, throughServer);
    return outputs;
}

std::string defaultOutput(const std::vector<Output>& outputs) {
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0) {
        return "";
    }
    std::string found = outputOfDevice(top, DefaultDevice, outputs, 0);
    snd_config_unref(top);
    return listed(outputs, found) ? found : "";
}

}  // namespace alsa_outputs
