/*
 * Resolves the place of the settings once and uses it for both loading and saving. A load takes
 * from the defaults file only the keys the main file lacks; a save writes to the main file alone.
 */
#include "core/settings/strip_settings.h"

const SettingsPlace& StripSettings::place() {
    if (!place_) {
        place_ = settingsPlaceFor(storage_);
    }
    return *place_;
}

StripSettings::Stored StripSettings::load() {
    const SettingsPlace& where = place();
    const auto file = storage_.open(where.file);
    const auto defaults = where.defaults.empty() ? nullptr : storage_.open(where.defaults);
    const auto number = [&](std::string_view section, std::string_view key) {
        // The default is passed as text, before parsing: a key the file holds with something that
        // is no number gives nothing, not the default's value.
        return readInteger(file->read(section, key, defaults ? defaults->read(section, key, "") : ""));
    };
    Stored stored;
    stored.top = number(PlacementSection, "Top");
    stored.left = number(PlacementSection, "Left");
    if (const auto snap = number(StateSection, "Snap")) {
        stored.snap = *snap != 0;
    }
    if (const auto keys = number(StateSection, "VolumeKeys")) {
        stored.volumeKeys = *keys != 0;
    }
    // No value holds a line's end: that fallback stands for a key that is not there.
    constexpr std::string_view Missing = "\n";
    std::string output = file->read(StateSection, "Output", Missing);
    if (output == Missing && defaults) {
        output = defaults->read(StateSection, "Output", Missing);
    }
    // An output stored as empty text still counts as stored; only a key absent from both files
    // leaves this unset.
    if (output != Missing) {
        stored.output = output;
    }
    return stored;
}

void StripSettings::save(Point place, bool snap, const Choices& choices) {
    const SettingsPlace& where = this->place();
    if (!where.folder.empty()) {
        // The folder has to exist before the file in it is written, and on a first save it may
        // not.
        storage_.makeFolder(where.folder);
    }
    const auto file = storage_.open(where.file);
    file->write(PlacementSection, "Top", std::to_string(place.y));
    file->write(PlacementSection, "Left", std::to_string(place.x));
    file->write(StateSection, "Snap", snap ? "1" : "0");
    if (choices.volumeKeys) {
        file->write(StateSection, "VolumeKeys", *choices.volumeKeys ? "1" : "0");
    }
    if (choices.output) {
        file->write(StateSection, "Output", *choices.output);
    }
    file->flush();
}
