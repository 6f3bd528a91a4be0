#include "adapters/posix/posix_settings_storage.h"

#include "adapters/posix/executable_path.h"
#include "adapters/posix/posix_settings_disk.h"
#include "support/settings/settings_writer.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// The home folder: $HOME when it names one, else the user's entry in the password database.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    std::string buffer(16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

}  // namespace

PosixSettingsFile::PosixSettingsFile(std::string path)
    : DiskSettingsFile(path, std::make_unique<PosixSettingsDisk>(path)) {}

std::unique_ptr<SettingsFile> PosixSettingsStorage::open(const std::string& path) {
    return std::make_unique<PosixSettingsFile>(path);
}

std::string PosixSettingsStorage::executablePath() {
    return currentExecutablePath();
}

// The file a write would replace, asked as the writer will ask: a link is followed.
FileAccess PosixSettingsStorage::access(const std::string& path) {
    PosixSettingsDisk disk(path);
    return settings::accessOf(disk);
}

// As the XDG base directory rules have it: $XDG_CONFIG_HOME when it is an absolute path (a
// relative one is ignored), else .config in the home folder.
std::string PosixSettingsStorage::userConfigFolder() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == '/') {
        return configHome;
    }
    std::string home = homeFolder();
    if (home.empty()) {
        return {};
    }
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    return home + (home == "/" ? ".config" : "/.config");
}

// As mkdir -p, each folder it makes 0700, as the XDG rules ask of a configuration folder.
void PosixSettingsStorage::makeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno != ENOENT) {
        return;
    }
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/') {
        parent.pop_back();
    }
    const auto slash = parent.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return;
    }
    parent.resize(slash);
    makeFolder(parent);
    ::mkdir(path.c_str(), 0700);
}
