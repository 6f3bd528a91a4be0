#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/desktop.h"

// A sound server of one test's own (scripts/sound-server.sh) in the folder given, started at once
// and stopped with this object; pactl on it.
class OwnSoundServer {
public:
    explicit OwnSoundServer(const std::filesystem::path& folder) : folder_(folder.string()) {
        started_ = std::system((Script + " start " + folder_ + " >/dev/null").c_str()) == 0;
    }
    ~OwnSoundServer() { std::system((Script + " stop " + folder_ + " >/dev/null 2>&1").c_str()); }
    OwnSoundServer(const OwnSoundServer&) = delete;
    OwnSoundServer& operator=(const OwnSoundServer&) = delete;

    bool started() const { return started_; }
    std::string address() const { return "unix:" + folder_ + "/pulse/native"; }
    // What the strip needs to find it.
    std::vector<std::pair<std::string, std::string>> environment() const { return {{"PULSE_SERVER", address()}}; }

    // pactl on this server; what it printed, empty when it failed.
    std::string pactl(const std::string& arguments) const {
        return outputOf("PULSE_SERVER=" + address() + " pactl " + arguments);
    }
    bool pactlDid(const std::string& arguments) const {
        return std::system(
                   ("PULSE_SERVER=" + address() + " pactl " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }

private:
    inline static const std::string Script = std::string(STRIP_SOURCE_DIR) + "/scripts/sound-server.sh";
    std::string folder_;
    bool started_ = false;
};
