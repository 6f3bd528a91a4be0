/*
 * Reads the /proc/self/exe link into a growing buffer, then strips the kernel's deletion mark from
 * the result.
 */
#include "adapters/posix/executable_path.h"

#include "ports/errors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

std::string withoutDeletedMark(std::string linkTarget) {
    // lstat counts even a dangling link of that name as existing; an error such as EACCES proves
    // nothing, so the mark stays.
    constexpr std::string_view Mark = " (deleted)";
    struct stat status {};
    if (linkTarget.size() > Mark.size() && std::string_view(linkTarget).ends_with(Mark) &&
        ::lstat(linkTarget.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        linkTarget.resize(linkTarget.size() - Mark.size());
    }
    return linkTarget;
}

std::string currentExecutablePath() {
    // readlink does not say how long the target is: grow until it fits with room to spare.
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            throw PlatformError("Unable to find the path of the running program");
        }
        // readlink truncates silently: 256 bytes in a 256-byte buffer may be cut short, so it
        // retries with 512.
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            return withoutDeletedMark(std::move(path));
        }
        path.resize(path.size() * 2);
    }
}
