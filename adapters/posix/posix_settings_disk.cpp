#include "adapters/posix/posix_settings_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <random>
#include <string_view>
#include <utility>

using settings::FileBytes;
using settings::FileStatus;
using settings::Made;

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, for the close errors that report a failed delayed write.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// At most limit bytes of the file; nullopt when it cannot be read or is no regular file. A missing
// file reads as empty. O_NONBLOCK keeps a FIFO in the settings' place from hanging the program.
std::optional<FileBytes> readFile(const char* path, int dirFd, std::size_t limit, struct stat& status) {
    FileBytes file;
    Fd fd(::openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        if (errno == ENOENT) {
            return file;
        }
        return std::nullopt;
    }
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    file.exists = true;
    file.readOnly = (status.st_mode & 0222) == 0;
    // One byte past the limit tells a file that is larger, however it grows meanwhile.
    const std::size_t wanted = limit + 1;
    const auto expected = static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 0);
    file.bytes.resize(expected < wanted ? expected + 1 : wanted);
    std::size_t have = 0;
    for (;;) {
        if (have == file.bytes.size() && have < wanted) {
            file.bytes.resize(std::min(wanted, have * 2 + 4096));
        }
        if (have == wanted) {
            break;
        }
        const ssize_t count = ::read(fd.get(), file.bytes.data() + have, file.bytes.size() - have);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        have += static_cast<std::size_t>(count);
    }
    file.whole = have <= limit;
    file.bytes.resize(file.whole ? have : limit);
    return file;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// The file a write must replace: a symbolic link is followed (and stays a link), a dangling one to
// the file it names. nullopt for a link that cannot be read or a loop.
std::optional<std::filesystem::path> resolveLinks(std::filesystem::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return path;
        }
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(length));
        path = path.parent_path() / target;  // an absolute target replaces the whole path
    }
    return std::nullopt;
}

bool isFileName(const std::string& base) {
    return !base.empty() && base != "." && base != "..";
}

std::string temporaryPrefix(const std::string& base) {
    return "." + base + ".tmp.";
}

// A fresh name beside the settings file.
std::string temporaryName(const std::string& base) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    return temporaryPrefix(base) + std::to_string(::getpid()) + "." +
           std::to_string(seed ^ counter.fetch_add(1));
}

class PosixTurn : public settings::SettingsTurn {
public:
    PosixTurn(int dirFd, std::string base) : dirFd_(dirFd), base_(std::move(base)) {}
    ~PosixTurn() override { discardTemporary(); }

    void removeLeftovers() override {
        const int scanFd = ::openat(dirFd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (scanFd < 0) {
            return;
        }
        DIR* dir = ::fdopendir(scanFd);
        if (!dir) {
            ::close(scanFd);
            return;
        }
        const std::string prefix = temporaryPrefix(base_);
        while (const dirent* entry = ::readdir(dir)) {
            if (std::string_view(entry->d_name).starts_with(prefix)) {
                ::unlinkat(dirFd_.get(), entry->d_name, 0);
            }
        }
        ::closedir(dir);
    }

    std::optional<FileBytes> read(std::size_t limit) override {
        struct stat status {};
        std::optional<FileBytes> file = readFile(base_.c_str(), dirFd_.get(), limit, status);
        old_ = file && file->exists ? std::optional(status) : std::nullopt;
        return file;
    }

    // The way the system decides (owner, mode, ACLs, a read-only mount, an immutable file), not the
    // mode bits alone.
    bool openExisting() override {
        existing_.reset(
            ::openat(dirFd_.get(), base_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat opened {};
        return existing_.valid() && ::fstat(existing_.get(), &opened) == 0 && S_ISREG(opened.st_mode);
    }

    bool rewriteExisting(std::size_t offset, std::string_view bytes, std::size_t size) override {
        return ::lseek(existing_.get(), static_cast<off_t>(offset), SEEK_SET) >= 0 &&
               writeAll(existing_.get(), bytes) &&
               ::ftruncate(existing_.get(), static_cast<off_t>(size)) == 0 && ::fsync(existing_.get()) == 0 &&
               existing_.close();
    }

    void closeExisting() override { existing_.reset(); }

    Made makeTemporary() override {
        for (int attempt = 0; attempt < 100 && !temporary_.valid(); ++attempt) {
            temporaryName_ = temporaryName(base_);
            // 0644 less the umask for a new file; an existing file's bits are copied below, before
            // a byte of it is written.
            temporary_.reset(::openat(dirFd_.get(), temporaryName_.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
            if (!temporary_.valid() && errno != EEXIST) {
                const bool noRoom = errno == EACCES || errno == EPERM;
                temporaryName_.clear();
                return noRoom ? Made::NoRoom : Made::No;
            }
        }
        if (!temporary_.valid()) {
            temporaryName_.clear();
            return Made::No;
        }
        if (old_) {
            if (::fchmod(temporary_.get(), old_->st_mode & 07777) != 0) {
                discardTemporary();
                return Made::No;
            }
            // Keep the owner when we may (a run under sudo must not take the file from its user);
            // when we may not, the file becomes ours like any file we create.
            if (old_->st_uid != ::geteuid() || old_->st_gid != ::getegid()) {
                if (::fchown(temporary_.get(), old_->st_uid, old_->st_gid) == 0) {
                    ::fchmod(temporary_.get(), old_->st_mode & 07777);  // chown drops set-id bits
                }
            }
        }
        return Made::Yes;
    }

    bool writeTemporary(std::string_view bytes) override { return writeAll(temporary_.get(), bytes); }

    bool flushTemporary() override { return ::fsync(temporary_.get()) == 0; }

    bool moveTemporaryIntoPlace() override {
        if (!temporary_.close() ||
            ::renameat(dirFd_.get(), temporaryName_.c_str(), dirFd_.get(), base_.c_str()) != 0) {
            return false;
        }
        temporaryName_.clear();
        // The rename is only durable once the folder is.
        return ::fsync(dirFd_.get()) == 0;
    }

    void discardTemporary() override {
        temporary_.reset();
        if (!temporaryName_.empty()) {
            ::unlinkat(dirFd_.get(), std::exchange(temporaryName_, {}).c_str(), 0);
        }
    }

private:
    Fd dirFd_;  // the folder, locked
    std::string base_;
    std::optional<struct stat> old_;  // the file as read, when there was one
    Fd existing_;
    Fd temporary_;
    std::string temporaryName_;  // while a temporary file of ours is there under it
};

}  // namespace

PosixSettingsDisk::PosixSettingsDisk(std::string path) : path_(std::move(path)) {}

std::optional<FileBytes> PosixSettingsDisk::read(std::size_t limit) {
    struct stat status {};
    return readFile(path_.c_str(), AT_FDCWD, limit, status);
}

FileStatus PosixSettingsDisk::status() {
    FileStatus status;
    const std::optional<std::filesystem::path> target = resolveLinks(path_);
    if (!target) {
        return status;
    }
    struct stat found {};
    if (::stat(target->c_str(), &found) != 0) {
        if (errno == ENOENT && isFileName(target->filename())) {
            status.kind = FileStatus::Kind::Missing;
        }
        return status;
    }
    if (S_ISREG(found.st_mode)) {
        status.kind = FileStatus::Kind::File;
        status.readOnly = (found.st_mode & 0222) == 0;
        status.ours = found.st_uid == ::geteuid();
        status.size = static_cast<std::uint64_t>(found.st_size);
    }
    return status;
}

bool PosixSettingsDisk::mayWrite() {
    const std::optional<std::filesystem::path> target = resolveLinks(path_);
    return target && Fd(::open(target->c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)).valid();
}

std::unique_ptr<settings::SettingsTurn> PosixSettingsDisk::takeTurn() {
    const std::optional<std::filesystem::path> target = resolveLinks(path_);
    if (!target || !isFileName(target->filename())) {
        return nullptr;
    }
    const std::filesystem::path folder = target->has_parent_path() ? target->parent_path() : ".";
    Fd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.valid()) {
        return nullptr;
    }
    while (::flock(dirFd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return nullptr;
        }
    }
    return std::make_unique<PosixTurn>(dirFd.release(), target->filename());
}
