#include "platform/posix/profile_file_posix.h"

#include "platform/errors.h"
#include "platform/posix/executable_path.h"
#include "platform/posix/text_codec.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The longest value handed back, as with the Windows functions and a 2048-character buffer.
constexpr std::size_t MaxValueLength = 2047;

// Any failure of a write; turned into the one message the user sees.
struct WriteFailed {};

// ---- The text of the file (Windows-1251 bytes) ----

struct Line {
    std::size_t begin; // first byte
    std::size_t end;   // end of the content, before CR/LF
    std::size_t next;  // first byte of the next line
};

std::vector<Line> splitLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t newline = text.find('\n', begin);
        const std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
        std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        if (end > begin && text[end - 1] == '\r') {
            --end;
        }
        lines.push_back({begin, end, next});
        begin = next;
    }
    return lines;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (cp1251ToLower(a[i]) != cp1251ToLower(b[i])) {
            return false;
        }
    }
    return true;
}

// "[name]" with optional spaces around; anything after the first ']' is ignored.
std::optional<std::string_view> sectionName(std::string_view line)
{
    line = trim(line);
    if (line.empty() || line.front() != '[') {
        return std::nullopt;
    }
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return trim(line.substr(1, close - 1));
}

struct Entry {
    std::string_view key;
    std::string_view value;
};

std::optional<Entry> entryOf(std::string_view line)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return Entry{trim(line.substr(0, equals)), trim(line.substr(equals + 1))};
}

struct Found {
    std::optional<std::size_t> section;    // header line of the first matching section
    std::size_t sectionEnd = 0;            // one past its last line
    std::optional<std::size_t> key;        // first matching key line in it
};

Found find(std::string_view text, const std::vector<Line>& lines, std::string_view section,
           std::string_view key)
{
    Found found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view content = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
        if (const auto name = sectionName(content)) {
            if (found.section) {
                found.sectionEnd = i;
                return found;
            }
            if (sameName(*name, section)) {
                found.section = i;
            }
            continue;
        }
        if (found.section && !found.key) {
            if (const auto entry = entryOf(content); entry && sameName(entry->key, key)) {
                found.key = i;
            }
        }
    }
    found.sectionEnd = lines.size();
    return found;
}

std::optional<std::string> lookUp(std::string_view text, std::string_view section,
                                  std::string_view key)
{
    const std::vector<Line> lines = splitLines(text);
    const Found found = find(text, lines, section, key);
    if (!found.key) {
        return std::nullopt;
    }
    const Line& line = lines[*found.key];
    std::string_view value = entryOf(text.substr(line.begin, line.end - line.begin))->value;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value.substr(0, MaxValueLength));
}

// What ends the last line of text so that a new line can follow: nothing after a line break, only
// the LF after a lone CR (a CRLF split in two would read as part of the value), else a CRLF.
std::string_view lineBreakAfter(std::string_view text)
{
    if (text.empty() || text.back() == '\n') {
        return "";
    }
    return text.back() == '\r' ? "\n" : "\r\n";
}

// The file with section/key set to value; every byte the change does not need stays as it was.
std::string withValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value)
{
    const std::vector<Line> lines = splitLines(text);
    const Found found = find(text, lines, section, key);
    const std::string entry = std::string(key) + "=" + std::string(value) + "\r\n";

    std::string result;
    if (found.key) {
        const Line& line = lines[*found.key];
        result.append(text.substr(0, line.begin)).append(entry).append(text.substr(line.next));
    } else if (found.section) {
        // After the last non-blank line, so blank lines before the next section stay there.
        std::size_t last = *found.section;
        for (std::size_t i = last + 1; i < found.sectionEnd; ++i) {
            if (!trim(text.substr(lines[i].begin, lines[i].end - lines[i].begin)).empty()) {
                last = i;
            }
        }
        const Line& line = lines[last];
        result.append(text.substr(0, line.next));
        result.append(lineBreakAfter(result));
        result.append(entry).append(text.substr(line.next));
    } else {
        result.append(text);
        result.append(lineBreakAfter(result));
        result.append("[").append(section).append("]\r\n").append(entry);
    }
    return result;
}

// Names and values that would change the file's structure cannot be stored as they are.
bool storable(std::string_view section, std::string_view key, std::string_view value)
{
    const auto breaksLine = [](std::string_view s) {
        return s.find_first_of("\r\n") != std::string_view::npos;
    };
    // A key line that starts with "[" would read back as a section header.
    return !breaksLine(section) && !breaksLine(key) && !breaksLine(value)
        && section.find(']') == std::string_view::npos && key.find('=') == std::string_view::npos
        && !trim(key).starts_with('[');
}

// ---- The file on disk ----

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    void reset(int fd)
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, for the close errors that report a failed delayed write.
    bool close()
    {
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
std::optional<Contents> readFile(const char* path, int dirFd = AT_FDCWD)
{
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

void writeAll(int fd, std::string_view bytes)
{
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
std::filesystem::path resolveLinks(std::filesystem::path path)
{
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
        path = path.parent_path() / target; // an absolute target replaces the whole path
    }
    throw WriteFailed{};
}

// A fresh name beside the settings file; O_EXCL makes a clash (or a planted link) fail, not win.
std::string temporaryName(const std::string& base)
{
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    return "." + base + ".tmp." + std::to_string(::getpid()) + "."
        + std::to_string(seed ^ counter.fetch_add(1));
}

// Every writer holds the folder's lock for as long as its temporary file exists, so one found
// while we hold it was left by a writer that was killed mid-way: nobody will ever rename it.
void removeLeftovers(int dirFd, const std::string& base)
{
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

// Writes the new file beside the old one and renames it into place, all under an exclusive
// flock on the folder itself: the rename replaces the file's inode, so a lock on the file would
// not serialise anything, and a lock on the folder leaves no lock file behind.
void replaceFile(const std::filesystem::path& target, std::string_view section,
                 std::string_view key, std::string_view value)
{
    const std::string base = target.filename();
    if (base.empty() || base == "." || base == "..") {
        throw WriteFailed{};
    }
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";

    Fd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.valid()) {
        throw WriteFailed{};
    }
    while (::flock(dirFd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw WriteFailed{};
        }
    }

    removeLeftovers(dirFd.get(), base);

    const std::optional<Contents> old = readFile(base.c_str(), dirFd.get());
    if (!old) {
        throw WriteFailed{};
    }
    const std::string text = withValue(old->bytes, section, key, value);

    std::string temporary;
    Fd fd;
    for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
        temporary = temporaryName(base);
        // 0644 less the umask for a new file; an existing file's bits are copied below.
        fd.reset(::openat(dirFd.get(), temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!fd.valid() && errno != EEXIST) {
            throw WriteFailed{};
        }
    }
    if (!fd.valid()) {
        throw WriteFailed{};
    }

    try {
        if (old->exists) {
            if (::fchmod(fd.get(), old->status.st_mode & 07777) != 0) {
                throw WriteFailed{};
            }
            // Keep the owner when we may (a run under sudo must not take the file from its
            // user); when we may not, the file becomes ours like any file we create.
            if (old->status.st_uid != ::geteuid() || old->status.st_gid != ::getegid()) {
                if (::fchown(fd.get(), old->status.st_uid, old->status.st_gid) == 0) {
                    ::fchmod(fd.get(), old->status.st_mode & 07777); // chown drops set-id bits
                }
            }
        }
        writeAll(fd.get(), text);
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

} // namespace

PosixProfileFile::PosixProfileFile(std::string path) : path_(std::move(path)) {}

std::string PosixProfileFile::readString(std::string_view section, std::string_view key,
                                         std::string_view fallback)
{
    try {
        const std::optional<Contents> contents = readFile(path_.c_str());
        if (!contents) {
            return std::string(fallback);
        }
        const std::optional<std::string> value = lookUp(
            contents->bytes, utf8ToCp1251(trim(section)), utf8ToCp1251(trim(key)));
        return value ? cp1251ToUtf8(*value) : std::string(fallback);
    } catch (...) {
        return std::string(fallback);
    }
}

void PosixProfileFile::writeString(std::string_view section, std::string_view key,
                                   std::string_view value)
{
    try {
        section = trim(section);
        key = trim(key);
        if (!storable(section, key, value)) {
            throw WriteFailed{};
        }
        replaceFile(resolveLinks(path_), utf8ToCp1251(section), utf8ToCp1251(key),
                    utf8ToCp1251(value));
    } catch (...) {
        throw PlatformError("Unable to write to " + path_);
    }
}

void PosixProfileFile::flush() {}

std::unique_ptr<ProfileFile> PosixProfileService::open(const std::string& path)
{
    return std::make_unique<PosixProfileFile>(path);
}

std::string PosixProfileService::executablePath()
{
    return currentExecutablePath();
}
