#include "adapters/posix/executable_path.h"

#include "ports/errors.h"

#include <unistd.h>

std::string currentExecutablePath() {
    // readlink does not say how long the target is: grow until it fits with room to spare.
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            throw PlatformError("Unable to find the path of the running program");
        }
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}
