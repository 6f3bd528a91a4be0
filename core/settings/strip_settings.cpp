#include "core/settings/strip_settings.h"

#include "core/settings/settings_file.h"

const std::string& StripSettings::path() {
    if (!path_) {
        path_ = settingsPathFor(storage_.executablePath());
    }
    return *path_;
}

StripSettings::Stored StripSettings::load() {
    const auto file = storage_.open(path());
    const auto number = [&](std::string_view section, std::string_view key) {
        return readInteger(file->read(section, key, ""));
    };
    Stored stored;
    stored.top = number(PlacementSection, "Top");
    stored.left = number(PlacementSection, "Left");
    if (const auto snap = number(StateSection, "Snap")) {
        stored.snap = *snap != 0;
    }
    return stored;
}

void StripSettings::save(Point place, bool snap) {
    const auto file = storage_.open(path());
    file->write(PlacementSection, "Top", std::to_string(place.y));
    file->write(PlacementSection, "Left", std::to_string(place.x));
    file->write(StateSection, "Snap", snap ? "1" : "0");
    file->flush();
}
