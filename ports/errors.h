#pragma once

#include <stdexcept>
#include <string>

// An error raised by a platform service inside an event handler. The strip's dispatch catches it
// and shows its message in the error box; the program goes on.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const std::string& message) : std::runtime_error(message) {}
};
