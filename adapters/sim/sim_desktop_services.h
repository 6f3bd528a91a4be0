#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ports/desktop_services.h"
#include "ports/errors.h"
#include "ports/scheduler.h"

// The event loop's later calls, kept until a test runs them.
class SimScheduler : public Scheduler {
public:
    struct Call {
        std::chrono::milliseconds delay;
        std::function<void()> run;
    };
    std::vector<Call> calls;

    void post(std::function<void()> run) override {
        calls.push_back({std::chrono::milliseconds(0), std::move(run)});
    }
    void after(std::chrono::milliseconds delay, std::function<void()> run) override {
        calls.push_back({delay, std::move(run)});
    }
    // Runs every call waiting now, as the loop would once their time has come.
    void runAll() {
        std::vector<Call> now = std::move(calls);
        calls.clear();
        for (Call& c : now) {
            c.run();
        }
    }
};

class SimSoundSettings : public SoundSettings {
public:
    bool there = true;
    int opens = 0;
    bool available() override { return there; }
    void open() override { ++opens; }
};

class SimAutostart : public Autostart {
public:
    bool isOffered = true;
    bool on = false;
    bool refuse = false;  // the system refuses to change it
    bool offered() override { return isOffered; }
    bool enabled() override { return on; }
    void setEnabled(bool enable) override {
        if (refuse) {
            throw PlatformError("Unable to write to /sim/home/.config/autostart/volume-strip.desktop");
        }
        on = enable;
    }
};

class SimVolumeKeys : public VolumeKeys {
public:
    State now{Availability::Free, ""};
    bool held = false;
    std::vector<bool> takes;  // every take() asked, in order
    State state() override { return now; }
    bool take(bool on) override {
        takes.push_back(on);
        held = on && now.availability == Availability::Free;
        return on ? held : true;
    }
};
