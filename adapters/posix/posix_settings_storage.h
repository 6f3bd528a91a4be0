#pragma once

#include "platform/profile_file.h"

#include <memory>
#include <string>
#include <string_view>

// A profile file kept the way the Windows profile functions keep one: Windows-1251 INI text,
// names matched without regard to case. Every read goes to the file as it is now; every write is
// a locked read-modify-replace that leaves either the old file or the new one on disk.
class PosixProfileFile : public ProfileFile {
public:
    explicit PosixProfileFile(std::string path);

    std::string readString(std::string_view section, std::string_view key,
                           std::string_view fallback) override;
    void writeString(std::string_view section, std::string_view key,
                     std::string_view value) override;
    // Every write is already on disk when writeString returns.
    void flush() override;

private:
    std::string path_;
};

class PosixProfileService : public ProfileService {
public:
    std::unique_ptr<ProfileFile> open(const std::string& path) override;
    std::string executablePath() override;
};
