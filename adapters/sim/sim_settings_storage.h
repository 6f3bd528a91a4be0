#pragma once

#include <string>

#include "platform/posix/profile_file_posix.h"

// Real profile files, for an executable that tests place in a folder of their own.
class SimProfiles : public PosixProfileService {
public:
    explicit SimProfiles(std::string exePath) : exePath_(std::move(exePath)) {}
    std::string executablePath() override { return exePath_; }
    void setExecutablePath(std::string path) { exePath_ = std::move(path); }

private:
    std::string exePath_;
};
