#include "adapters/posix/posix_settings_storage.h"

#include "adapters/posix/executable_path.h"
#include "ports/errors.h"
#include "support/ini/ini_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Any failure of a write; turned into the one message the user sees.
struct WriteFailed {};

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    void reset(int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, for the close errors that report a failed delayed write.
    bool close() {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

struct Contents {
    bool exists = false;
    struct stat status {};
    std::string bytes;
};

// The whole file; nullopt when it cannot be read. A missing file reads as empty.
// O_NONBLOCK keeps a FIFO in the settings' place from hanging the program.
std::optional<Contents> readFile(const char* path, int dirFd = AT_FDCWD) {
    Contents contents;
    Fd fd(::openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        if (errno == ENOENT) {
            return contents;
        }
        return std::nullopt;
    }
    if (::fstat(fd.get(), &contents.status) != 0 || !S_ISREG(contents.status.st_mode)) {
        return std::nullopt;
    }
    contents.exists = true;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count == 0) {
            return contents;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        contents.bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw WriteFailed{};
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

// The file a write must replace: a symbolic link is followed (and stays a link), a dangling one
// to the file it names.
std::filesystem::path resolveLinks(std::filesystem::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return path;
        }
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            throw WriteFailed{};
        }
        target.resize(static_cast<std::size_t>(length));
        path = path.parent_path() / target;  // an absolute target replaces the whole path
    }
    throw WriteFailed{};
}

// A fresh name beside the settings file; O_EXCL makes a clash (or a planted link) fail, not win.
std::string temporaryName(const std::string& base) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    return "." + base + ".tmp." + std::to_string(::getpid()) + "." +
           std::to_string(seed ^ counter.fetch_add(1));
}

// Waits for the lock on a folder every writer of a file in it holds.
void lockFolder(int dirFd) {
    while (::flock(dirFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw WriteFailed{};
        }
    }
}

// Every writer holds the folder's lock for as long as its temporary file exists, so one found
// while we hold it was left by a writer that was killed mid-way: nobody will ever rename it.
void removeLeftovers(int dirFd, const std::string& base) {
    const int scanFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scanFd < 0) {
        return;
    }
    DIR* dir = ::fdopendir(scanFd);
    if (!dir) {
        ::close(scanFd);
        return;
    }
    const std::string prefix = "." + base + ".tmp.";
    while (const dirent* entry = ::readdir(dir)) {
        if (std::string_view(entry->d_name).starts_with(prefix)) {
            ::unlinkat(dirFd, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

// An existing file we may write, opened for writing; the way the system decides (owner, mode,
// ACLs, a read-only mount, an immutable file), not from the mode bits alone. A file with no write
// bit for anyone is read-only as its user set it: refused to root as well, whom the system would
// let through.
void openForWriting(Fd& fd, int dirFd, const std::string& base, const struct stat& status) {
    if ((status.st_mode & 0222) == 0) {
        throw WriteFailed{};
    }
    fd.reset(::openat(dirFd, base.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat opened {};
    if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        throw WriteFailed{};
    }
}

// Where no temporary file can be made (a folder we may not write), the file itself is rewritten:
// from the first byte that changes, then cut to the new length. Not proof against a crash half-way
// as a rename is, but the only way to keep the settings in such a folder.
void rewriteInPlace(Fd& fd, std::string_view before, std::string_view after) {
    const std::size_t same = static_cast<std::size_t>(
        std::mismatch(before.begin(), before.end(), after.begin(), after.end()).first - before.begin());
    if (::lseek(fd.get(), static_cast<off_t>(same), SEEK_SET) < 0) {
        throw WriteFailed{};
    }
    writeAll(fd.get(), after.substr(same));
    if (::ftruncate(fd.get(), static_cast<off_t>(after.size())) != 0 || ::fsync(fd.get()) != 0 ||
        !fd.close()) {
        throw WriteFailed{};
    }
}

// Writes the new file beside the old one and renames it into place, all under an exclusive
// flock on the folder itself: the rename replaces the file's inode, so a lock on the file would
// not serialise anything, and a lock on the folder leaves no lock file behind. Names and value
// come in UTF-8, as the program hands them over. An existing file is only ever replaced when we
// may write to it; when the folder takes no temporary file, it is rewritten in place.
void replaceFile(const std::filesystem::path& target, std::string_view section, std::string_view key,
                 std::string_view value) {
    const std::string base = target.filename();
    if (base.empty() || base == "." || base == "..") {
        throw WriteFailed{};
    }
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";

    Fd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.valid()) {
        throw WriteFailed{};
    }
    lockFolder(dirFd.get());

    removeLeftovers(dirFd.get(), base);

    const std::optional<Contents> old = readFile(base.c_str(), dirFd.get());
    if (!old) {
        throw WriteFailed{};
    }
    const std::optional<std::string> text = ini::withUtf8Value(old->bytes, section, key, value);
    if (!text) {
        throw WriteFailed{};
    }
    Fd existing;
    if (old->exists) {
        openForWriting(existing, dirFd.get(), base, old->status);
    }

    std::string temporary;
    Fd fd;
    for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
        temporary = temporaryName(base);
        // 0644 less the umask for a new file; an existing file's bits are copied below.
        fd.reset(::openat(dirFd.get(), temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!fd.valid() && errno != EEXIST) {
            if (existing.valid() && (errno == EACCES || errno == EPERM)) {
                rewriteInPlace(existing, old->bytes, *text);
                return;
            }
            throw WriteFailed{};
        }
    }
    if (!fd.valid()) {
        throw WriteFailed{};
    }
    existing.reset(-1);

    try {
        if (old->exists) {
            if (::fchmod(fd.get(), old->status.st_mode & 07777) != 0) {
                throw WriteFailed{};
            }
            // Keep the owner when we may (a run under sudo must not take the file from its
            // user); when we may not, the file becomes ours like any file we create.
            if (old->status.st_uid != ::geteuid() || old->status.st_gid != ::getegid()) {
                if (::fchown(fd.get(), old->status.st_uid, old->status.st_gid) == 0) {
                    ::fchmod(fd.get(), old->status.st_mode & 07777);  // chown drops set-id bits
                }
            }
        }
        writeAll(fd.get(), *text);
        if (::fsync(fd.get()) != 0 || !fd.close()) {
            throw WriteFailed{};
        }
        if (::renameat(dirFd.get(), temporary.c_str(), dirFd.get(), base.c_str()) != 0) {
            throw WriteFailed{};
        }
    } catch (...) {
        ::unlinkat(dirFd.get(), temporary.c_str(), 0);
        throw;
    }
    // The rename is only durable once the folder is.
    if (::fsync(dirFd.get()) != 0) {
        throw WriteFailed{};
    }
}

// Whether a new file can be made in the folder: the proof is making one, under the name and the
// lock a writer's temporary file has, and removing it at once. Should we be killed in between,
// the next write in that folder sweeps it away with any other leftover.
bool canCreateIn(const std::filesystem::path& folder, const std::string& base) {
    Fd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.valid()) {
        return false;
    }
    lockFolder(dirFd.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string probe = temporaryName(base);
        Fd fd(::openat(dirFd.get(), probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       0600));
        if (fd.valid()) {
            ::unlinkat(dirFd.get(), probe.c_str(), 0);
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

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

PosixSettingsFile::PosixSettingsFile(std::string path) : path_(std::move(path)) {}

std::string PosixSettingsFile::read(std::string_view section, std::string_view key,
                                    std::string_view fallback) {
    try {
        const std::optional<Contents> contents = readFile(path_.c_str());
        if (!contents) {
            return std::string(fallback);
        }
        const std::optional<std::string> value = ini::readUtf8(contents->bytes, section, key);
        return value ? *value : std::string(fallback);
    } catch (...) {
        return std::string(fallback);
    }
}

void PosixSettingsFile::write(std::string_view section, std::string_view key, std::string_view value) {
    try {
        replaceFile(resolveLinks(path_), section, key, value);
    } catch (...) {
        throw PlatformError("Unable to write to " + path_);
    }
}

void PosixSettingsFile::flush() {}

std::unique_ptr<SettingsFile> PosixSettingsStorage::open(const std::string& path) {
    return std::make_unique<PosixSettingsFile>(path);
}

std::string PosixSettingsStorage::executablePath() {
    return currentExecutablePath();
}

// The file a write would replace, asked as the writer will ask: a link is followed; a file with no
// write permission for anyone is read-only by its owner's will (ours, or else not ours to keep);
// any other file is writable when the system lets us open it for writing (owner, mode, ACLs, a
// read-only mount); a missing one when a file can be made in its folder.
FileAccess PosixSettingsStorage::access(const std::string& path) {
    try {
        const std::filesystem::path target = resolveLinks(path);
        struct stat status {};
        if (::stat(target.c_str(), &status) != 0) {
            const bool missing = errno == ENOENT;
            const std::string base = target.filename();
            if (!missing || base.empty() || base == "." || base == "..") {
                return FileAccess::Closed;
            }
            return canCreateIn(target.has_parent_path() ? target.parent_path() : ".", base)
                       ? FileAccess::Writable
                       : FileAccess::Closed;
        }
        if (!S_ISREG(status.st_mode)) {
            return FileAccess::Closed;
        }
        if ((status.st_mode & 0222) == 0) {
            return status.st_uid == ::geteuid() ? FileAccess::ReadOnly : FileAccess::Closed;
        }
        const Fd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        return fd.valid() ? FileAccess::Writable : FileAccess::Closed;
    } catch (const WriteFailed&) {
        return FileAccess::Closed;
    }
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
