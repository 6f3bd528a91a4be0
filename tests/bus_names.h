#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

// The names on a session bus, sorted, as a new connection finds them (its own among them). Unique
// names count up from :1.0, so a connection that came and went still shows in the asker's.

// The dbus-send command that asks a bus for them.
inline std::string listNamesCommand(const std::string& bus) {
    return "dbus-send --bus='" + bus +
           "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames";
}

// The names in what that command printed.
inline std::vector<std::string> busNames(const std::string& printed) {
    std::istringstream reply(printed);
    std::vector<std::string> names;
    for (std::string line; std::getline(reply, line);) {
        const auto open = line.find("string \"");
        if (open != std::string::npos) {
            const auto start = open + 8;
            names.push_back(line.substr(start, line.rfind('"') - start));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}
