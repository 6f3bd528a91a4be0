#pragma once

#include <optional>
#include <string>

#include "ports/geometry.h"
#include "ports/settings_storage.h"

// What the strip keeps between runs: its place and the snap option, in the settings file beside
// the executable.
class StripSettings {
public:
    // What the file holds; a value that is missing or no number is nothing.
    struct Stored {
        std::optional<int> top;
        std::optional<int> left;
        std::optional<bool> snap;  // any number other than 0 is on
    };

    explicit StripSettings(SettingsStorage& storage) : storage_(storage) {}

    std::string path();
    // Reads Top, Left and Snap, in that order. Never fails: an unreadable file holds nothing.
    Stored load();
    // Writes Top, Left and Snap, in that order, then makes them durable. A failed write throws
    // PlatformError and leaves the values after it unwritten.
    void save(Point place, bool snap);

private:
    SettingsStorage& storage_;
};
