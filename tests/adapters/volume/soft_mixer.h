#pragma once
// The state of the tests' software mixer (soft_mixer_plugin.cpp), kept in a small text file that
// the plugin and the tests both read and write:
//
//   MAXIMUM DB_MINIMUM DB_STEP SILENT_AT_MINIMUM HAS_DB
//   VOLUME ...      (one raw value per channel, 0 to MAXIMUM)
//   SWITCH ...      (one per channel, 1 on and 0 off)
//
// dB values are in hundredths of a dB. A write replaces the file whole (a rename), so that no
// reader sees half of one.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace soft_mixer {

struct State {
    long maximum = 100;
    long dbMinimum = -6400;
    long dbStep = 64;
    bool silentAtMinimum = true;
    bool hasDb = true;
    std::vector<long> volumes;
    std::vector<long> switches;
};

inline std::optional<State> read(const std::string& path) {
    std::ifstream file(path);
    State state;
    std::string line;
    if (!std::getline(file, line)) {
        return std::nullopt;
    }
    std::istringstream scale(line);
    int silent = 0;
    int hasDb = 0;
    if (!(scale >> state.maximum >> state.dbMinimum >> state.dbStep >> silent >> hasDb)) {
        return std::nullopt;
    }
    state.silentAtMinimum = silent != 0;
    state.hasDb = hasDb != 0;
    for (std::vector<long>* values : {&state.volumes, &state.switches}) {
        if (!std::getline(file, line)) {
            return std::nullopt;
        }
        std::istringstream numbers(line);
        for (long value = 0; numbers >> value;) {
            values->push_back(value);
        }
    }
    if (state.volumes.empty() || state.volumes.size() != state.switches.size()) {
        return std::nullopt;
    }
    return state;
}

inline bool write(const std::string& path, const State& state) {
    const std::string temporary = path + ".new-" + std::to_string(::getpid());
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << state.maximum << ' ' << state.dbMinimum << ' ' << state.dbStep << ' ' << state.silentAtMinimum
             << ' ' << state.hasDb << '\n';
        for (const std::vector<long>* values : {&state.volumes, &state.switches}) {
            for (std::size_t c = 0; c < values->size(); ++c) {
                file << (c ? " " : "") << (*values)[c];
            }
            file << '\n';
        }
        if (!file.flush()) {
            return false;
        }
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace soft_mixer
