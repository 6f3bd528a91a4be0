#pragma once

#include <optional>
#include <string>

#include "core/settings/settings_file.h"
#include "ports/geometry.h"
#include "ports/settings_storage.h"

// What the strip keeps between runs: its place and the snap option, in the settings file beside
// the executable or, where that cannot be, in the user's configuration folder (settingsPlaceFor).
class StripSettings {
public:
    // What the file holds; a value that is missing or no number is nothing.
    struct Stored {
        std::optional<int> top;
        std::optional<int> left;
        std::optional<bool> snap;           // any number other than 0 is on
        std::optional<bool> volumeKeys;     // as snap
        std::optional<std::string> output;  // the output chosen, where the program keeps it
    };
    // What a save writes beside the place and the snap option: only what the user set, or what the
    // file held already, so that a file never gains a key the user did not ask for.
    struct Choices {
        std::optional<bool> volumeKeys;
        std::optional<std::string> output;
    };

    explicit StripSettings(SettingsStorage& storage) : storage_(storage) {}

    // Reads Top, Left and Snap, in that order, then VolumeKeys and Output; a value the file lacks
    // comes from the place's defaults. Never fails: an unreadable file holds nothing.
    Stored load();
    // Makes the place's folder when it has one, then writes Top, Left and Snap, in that order, and
    // the choices given, in one replace of the file (the flush). A failed save throws PlatformError
    // and leaves the file as it was.
    void save(Point place, bool snap, const Choices& choices = {});

private:
    // Where the settings are kept, settled the first time it is asked for (the first load) and
    // the same ever after: a program replaced on disk while it runs (a rebuild, an upgrade) still
    // saves where it loaded from.
    const SettingsPlace& place();

    SettingsStorage& storage_;
    std::optional<SettingsPlace> place_;
};
