#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "adapters/sim/sim_desktop_services.h"
#include "adapters/sim/sim_notification_icon.h"
#include "adapters/sim/sim_settings_storage.h"
#include "adapters/sim/sim_volume.h"
#include "adapters/sim/sim_window_system.h"
#include "core/strip/strip.h"
#include "support/ini/cp1251.h"

// The program on the simulated platform, its executable at /sim/volume-strip.
class SimStrip {
public:
    SimWindowSystem window;
    SimVolume volume = SimVolume::at(0, 65535, 0);
    SimSettingsStorage settings{"/sim/volume-strip"};
    SimNotificationIcon icon;
    SimScheduler scheduler;
    SimSoundSettings soundSettings;
    SimAutostart autostart;
    SimVolumeKeys volumeKeys;
    std::unique_ptr<Strip> strip;

    Ports ports() {
        return Ports{window, volume, settings, icon, scheduler, soundSettings, autostart, volumeKeys};
    }

    static constexpr const char* SettingsFile = "/sim/volume-strip.ini";
    // The settings file as the program keeps it, in Windows-1251; given and read here as UTF-8.
    void writeSettings(const std::string& text) { settings.files[SettingsFile] = utf8ToCp1251(text); }
    bool hasSettings() const { return settings.files.contains(SettingsFile); }
    std::string storedSettings() const {
        const auto it = settings.files.find(SettingsFile);
        return it == settings.files.end() ? std::string() : cp1251ToUtf8(it->second);
    }

    Strip& start() {
        strip = std::make_unique<Strip>(ports());
        strip->create();
        strip->show();
        return *strip;
    }

    // A click at a point of the strip: press and release there.
    void click(Point at, MouseButton button = MouseButton::Left) {
        strip->dispatch(MousePress{at, button, false});
        strip->dispatch(MouseRelease{at, button});
    }
    // Centre of a control, in the strip's coordinates.
    Point centre(ControlId id) const {
        const Rect& b = strip->layout().control(id).bounds;
        return Point{(b.left + b.right) / 2, (b.top + std::min(b.bottom, 22)) / 2};
    }
    void choose(MenuItemId item) { strip->dispatch(MenuChoice{item, {}}); }
    void onIcon(IconGesture gesture, MouseButton button = MouseButton::Left) {
        strip->dispatch(IconInput{gesture, button});
    }
};
