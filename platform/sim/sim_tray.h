#pragma once

#include <vector>

#include "platform/tray_service.h"

// A notification area that records what it was asked and can come and go.
class SimTray : public TrayService {
public:
    bool hostRunning = true;
    bool shown = false;
    std::vector<TrayIconRecord> added;
    std::vector<TrayIconRecord> removed;

    void add(const TrayIconRecord& icon) override {
        added.push_back(icon);
        shown = hostRunning;
    }
    void remove(const TrayIconRecord& icon) override {
        removed.push_back(icon);
        shown = false;
    }
    bool iconShown() override { return shown; }
};
