/*
 * Runs commands through the shell with popen, and picks the package file from the environment or
 * the build folder.
 */
#include "tests/e2e/shell_command.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;

std::pair<int, std::string> runCommand(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        return {-1, "cannot run " + command};
    }
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), p)) {
        out += buffer.data();
    }
    // The output is read to its end first, so a command that writes a lot cannot block on a full
    // pipe while pclose waits for it.
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

bool onPath(const std::string& program) {
    return runCommand("command -v " + program).first == 0;
}

std::optional<fs::path> builtPackage() {
    // An empty variable counts as unset; a given path is returned without checking that it exists.
    if (const char* given = std::getenv("STRIP_DEB"); given != nullptr && *given != '\0') {
        return fs::path(given);
    }
    const fs::path folder = fs::path(STRIP_SOURCE_DIR) / "build-package";
    std::optional<fs::path> newest;
    std::error_code error;
    // With the error code, a missing folder gives an empty loop and no package instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("volume-strip_") && name.ends_with(".deb") &&
            (!newest || entry.last_write_time() > fs::last_write_time(*newest))) {
            newest = entry.path();
        }
    }
    return newest;
}
