#include "adapters/win32/win32_settings_disk.h"

#include <windows.h>

#include <atomic>
#include <string_view>
#include <utility>

#include "adapters/win32/settings_file_lock.h"
#include "adapters/win32/wide_text.h"

using settings::FileBytes;
using settings::FileStatus;
using settings::Made;

namespace {

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (valid()) {
            CloseHandle(h_);
        }
        h_ = h;
    }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    // Closes now, so that a failure to close (a delayed write that failed) is seen.
    bool close() { return CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE)) != 0; }

private:
    HANDLE h_;
};

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// At most limit bytes of the file; nullopt when it cannot be read. A missing file (or folder)
// reads as empty. Anything but a file on a disk (a pipe or a device in its place) is no settings
// file.
std::optional<FileBytes> readFile(const std::wstring& path, std::size_t limit, DWORD& attributes) {
    FileBytes file;
    Handle handle(CreateFileW(path.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return file;
        }
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::nullopt;
    }
    file.exists = true;
    file.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    attributes = info.dwFileAttributes;
    // One byte past the limit tells a file that is larger, however it grows meanwhile.
    const std::size_t wanted = limit + 1;
    const ULONGLONG expected = (ULONGLONG{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    file.bytes.resize(expected < wanted ? static_cast<std::size_t>(expected) + 1 : wanted);
    std::size_t have = 0;
    while (have < wanted) {
        if (have == file.bytes.size()) {
            file.bytes.resize(have * 2 + 4096 < wanted ? have * 2 + 4096 : wanted);
        }
        const std::size_t room = file.bytes.size() - have;
        DWORD count = 0;
        if (!ReadFile(handle.get(), file.bytes.data() + have,
                      room > (1u << 30) ? (1u << 30) : static_cast<DWORD>(room), &count, nullptr)) {
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        have += count;
    }
    file.whole = have <= limit;
    file.bytes.resize(file.whole ? have : limit);
    return file;
}

bool writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

std::optional<std::wstring> fullPathOf(const std::wstring& path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) {
        return std::nullopt;
    }
    full.resize(length);
    return full;
}

// Temporary files are named "<file>.~<process>-<count>.tmp" beside the file, the file's name as
// its folder holds it (see SettingsFileLock::path).
std::wstring temporaryName(const std::wstring& path) {
    static std::atomic<unsigned> counter{0};
    return path + L".~" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter.fetch_add(1)) + L".tmp";
}

// The attributes a replaced file keeps (hidden, archive and the like); never read-only, which
// would have refused the write.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A program that reads the file without letting others delete it meanwhile (most do, for a moment:
// a scanner, an editor loading it) keeps it from being replaced: a few short tries, then the write
// fails.
bool moveIntoPlace(const std::wstring& temporary, const std::wstring& target) {
    for (DWORD attempt = 1;; ++attempt) {
        if (MoveFileExW(temporary.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = GetLastError();
        if (attempt == 5 || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) {
            return false;
        }
        Sleep(10 * attempt);
    }
}

class Win32Turn : public settings::SettingsTurn {
public:
    Win32Turn(std::unique_ptr<SettingsFileLock> lock, std::wstring full)
        : lock_(std::move(lock)), full_(std::move(full)) {}
    ~Win32Turn() override { discardTemporary(); }

    // A leftover that is open (a writer holds its own open until it is in place) is never removed:
    // it is opened for removal shared with nobody, which fails while anyone else has it open.
    void removeLeftovers() override {
        const std::wstring& path = lock_->path();
        const std::size_t slash = path.find_last_of(L"\\/");
        const std::wstring folder = slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW((path + L".~*.tmp").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            return;
        }
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                const HANDLE leftover = CreateFileW((folder + found.cFileName).c_str(), DELETE, 0, nullptr,
                                                    OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
                if (leftover != INVALID_HANDLE_VALUE) {
                    CloseHandle(leftover);
                }
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }

    std::optional<FileBytes> read(std::size_t limit) override {
        DWORD attributes = 0;
        std::optional<FileBytes> file = readFile(full_, limit, attributes);
        old_ = file && file->exists ? std::optional(attributes) : std::nullopt;
        return file;
    }

    // The system's own answer: access rights, a read-only share, a program that holds it.
    bool openExisting() override {
        existing_.reset(CreateFileW(full_.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        return existing_.valid();
    }

    bool rewriteExisting(std::size_t offset, std::string_view bytes, std::size_t size) override {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(offset);
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(size);
        return SetFilePointerEx(existing_.get(), at, nullptr, FILE_BEGIN) &&
               writeAll(existing_.get(), bytes) &&
               SetFilePointerEx(existing_.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(existing_.get()) &&
               FlushFileBuffers(existing_.get()) && existing_.close();
    }

    void closeExisting() override { existing_.reset(); }

    // Open until it is in place, and shared only for the move: see removeLeftovers.
    Made makeTemporary() override {
        const DWORD kept = old_ ? *old_ & KeptAttributes : 0;
        temporaryName_ = temporaryName(lock_->path());
        temporary_.reset(CreateFileW(temporaryName_.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                     CREATE_NEW, kept ? kept : FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!temporary_.valid()) {
            const bool noRoom = GetLastError() == ERROR_ACCESS_DENIED;
            temporaryName_.clear();
            return noRoom ? Made::NoRoom : Made::No;
        }
        return Made::Yes;
    }

    bool writeTemporary(std::string_view bytes) override { return writeAll(temporary_.get(), bytes); }

    bool flushTemporary() override { return FlushFileBuffers(temporary_.get()) != 0; }

    bool moveTemporaryIntoPlace() override {
        if (!moveIntoPlace(temporaryName_, full_)) {
            return false;
        }
        temporaryName_.clear();
        return temporary_.close();
    }

    void discardTemporary() override {
        temporary_.reset();
        if (!temporaryName_.empty()) {
            DeleteFileW(std::exchange(temporaryName_, {}).c_str());
        }
    }

private:
    std::unique_ptr<SettingsFileLock> lock_;
    std::wstring full_;
    std::optional<DWORD> old_;  // the attributes of the file as read, when there was one
    Handle existing_;
    Handle temporary_;
    std::wstring temporaryName_;  // while a temporary file of ours is there under it
};

}  // namespace

Win32SettingsDisk::Win32SettingsDisk(const std::string& path) : path_(toWide(path)) {}

std::optional<FileBytes> Win32SettingsDisk::read(std::size_t limit) {
    DWORD attributes = 0;
    return readFile(path_, limit, attributes);
}

FileStatus Win32SettingsDisk::status() {
    FileStatus status;
    const std::optional<std::wstring> full = fullPathOf(path_);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!full) {
        return status;
    }
    if (!GetFileAttributesExW(full->c_str(), GetFileExInfoStandard, &data)) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            status.kind = FileStatus::Kind::Missing;
        }
        return status;
    }
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        status.kind = FileStatus::Kind::File;
        status.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        status.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    }
    return status;
}

// Another program that merely has it open just now does not keep us from writing it later.
bool Win32SettingsDisk::mayWrite() {
    const std::optional<std::wstring> full = fullPathOf(path_);
    if (!full) {
        return false;
    }
    const Handle file(CreateFileW(full->c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.valid() || GetLastError() == ERROR_SHARING_VIOLATION;
}

std::unique_ptr<settings::SettingsTurn> Win32SettingsDisk::takeTurn() {
    std::optional<std::wstring> full = fullPathOf(path_);
    if (!full) {
        return nullptr;
    }
    std::unique_ptr<SettingsFileLock> lock = SettingsFileLock::take(*full);
    if (!lock) {
        return nullptr;
    }
    return std::make_unique<Win32Turn>(std::move(lock), std::move(*full));
}
