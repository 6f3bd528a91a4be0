#pragma once

// What the settings file's tests and the helpers they start (settings_helper.cpp) agree on.

#include <string>
#include <vector>

namespace settings_test {

// The keys and values a helper saving keys one save at a time writes: writer's ith.
inline std::string keyName(int i) {
    return "k" + std::to_string(i);
}

inline std::string valueOf(int writer, int i) {
    return std::to_string(writer) + ":" + std::to_string(i);
}

}  // namespace settings_test

// What a helper does with its arguments (after --helper); its exit code:
//   save PATH TOP LEFT SNAP STOP   the program's own save of the three values into PATH, the
//                                  process killed at STOP: after-top, after-left, after-snap (after
//                                  that value is written), before-move (the new file whole on the
//                                  disk, not yet in place), or none
//   keys PATH WRITER COUNT         COUNT saves of one key each, in order (keyName, valueOf)
int runHelper(const std::vector<std::string>& arguments);
