#pragma once

#include <string>
#include <vector>

#include "ports/notification_icon.h"

// A notification area that records what it was asked and can come and go.
class SimNotificationIcon : public NotificationIcon {
public:
    bool areaRunning = true;
    bool shown = false;
    std::vector<std::string> shows;  // the tooltip of every show
    int hides = 0;

    void show(const std::string& tooltip) override {
        shows.push_back(tooltip);
        shown = areaRunning;
    }
    void hide() override {
        ++hides;
        shown = false;
    }
    bool inArea() override { return shown; }
};
