#include "adapters/win32/win32_settings_storage.h"

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "adapters/win32/program_path.h"
#include "adapters/win32/settings_file_lock.h"
#include "adapters/win32/wide_text.h"
#include "ports/errors.h"
#include "support/ini/ini_text.h"

namespace {

// Any failure of a write; turned into the one message the user sees.
struct WriteFailed {};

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

struct Contents {
    bool exists = false;
    DWORD attributes = 0;
    std::string bytes;
};

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The whole file; nullopt when it cannot be read. A missing file (or folder) reads as empty.
// Anything but a file on a disk (a pipe or a device in its place) is no settings file.
std::optional<Contents> readFile(const std::wstring& path) {
    Contents contents;
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return contents;
        }
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::nullopt;
    }
    contents.exists = true;
    contents.attributes = info.dwFileAttributes;
    char buffer[8192];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr)) {
            return std::nullopt;
        }
        if (count == 0) {
            return contents;
        }
        contents.bytes.append(buffer, count);
    }
}

void writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            throw WriteFailed{};
        }
        bytes.remove_prefix(written);
    }
}

std::wstring fullPathOf(const std::wstring& path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        throw WriteFailed{};
    }
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) {
        throw WriteFailed{};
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

// Every writer holds the lock for as long as its temporary file exists, so one found while we
// hold it was left by a writer that was killed half-way: nobody will ever move it into place. Even
// so, one that is open (a writer holds its own open until it is in place) is never removed: it is
// opened for removal shared with nobody, which fails while anyone else has it open.
void removeLeftovers(const std::wstring& path) {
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

// Where no temporary file can be made (a folder we may not write), the file itself is rewritten:
// from the first byte that changes, then cut to the new length. Not proof against a crash half-way
// as a move is, but the only way to keep the settings in such a folder.
void rewriteInPlace(Handle& file, std::string_view before, std::string_view after) {
    std::size_t same = 0;
    while (same < before.size() && same < after.size() && before[same] == after[same]) {
        ++same;
    }
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(same);
    if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN)) {
        throw WriteFailed{};
    }
    writeAll(file.get(), after.substr(same));
    if (!SetEndOfFile(file.get()) || !FlushFileBuffers(file.get()) || !file.close()) {
        throw WriteFailed{};
    }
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

void replaceFile(const std::wstring& path, std::string_view section, std::string_view key,
                 std::string_view value) {
    const std::wstring full = fullPathOf(path);
    const std::unique_ptr<SettingsFileLock> lock = SettingsFileLock::take(full);
    if (!lock) {
        throw WriteFailed{};
    }
    removeLeftovers(lock->path());

    const std::optional<Contents> old = readFile(full);
    if (!old) {
        throw WriteFailed{};
    }
    const std::optional<std::string> text = ini::withUtf8Value(old->bytes, section, key, value);
    if (!text) {
        throw WriteFailed{};
    }
    // An existing file is only replaced when we may write to it: the read-only mark the user set,
    // and then the system's own answer (access rights, a read-only share).
    Handle existing;
    if (old->exists) {
        if (old->attributes & FILE_ATTRIBUTE_READONLY) {
            throw WriteFailed{};
        }
        existing.reset(CreateFileW(full.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!existing.valid()) {
            throw WriteFailed{};
        }
    }

    // Open until it is in place, and shared only for the move: see removeLeftovers.
    const std::wstring temporary = temporaryName(lock->path());
    Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        if (existing.valid() && GetLastError() == ERROR_ACCESS_DENIED) {
            rewriteInPlace(existing, old->bytes, *text);
            return;
        }
        throw WriteFailed{};
    }
    existing.reset();
    try {
        writeAll(file.get(), *text);
        if (!FlushFileBuffers(file.get())) {
            throw WriteFailed{};
        }
        if (old->exists && (old->attributes & KeptAttributes)) {
            FILE_BASIC_INFO basic{};
            basic.FileAttributes = old->attributes & KeptAttributes;
            SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic);
        }
        if (!moveIntoPlace(temporary, full) || !file.close()) {
            throw WriteFailed{};
        }
    } catch (...) {
        file.reset();
        DeleteFileW(temporary.c_str());
        throw;
    }
}

// Whether a new file can be made in the folder of fullPath: the proof is making one, under the name
// and the lock a writer's temporary file has, and removing it at once. Should we be ended in
// between, the next write there sweeps it away with any other leftover.
bool canCreateBeside(const std::wstring& fullPath) {
    const std::unique_ptr<SettingsFileLock> lock = SettingsFileLock::take(fullPath);
    if (!lock) {
        return false;
    }
    const std::wstring probe = temporaryName(lock->path());
    Handle file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return file.valid();
}

}  // namespace

Win32SettingsFile::Win32SettingsFile(std::string path) : path_(std::move(path)) {}

std::string Win32SettingsFile::read(std::string_view section, std::string_view key,
                                    std::string_view fallback) {
    try {
        const std::optional<Contents> contents = readFile(toWide(path_));
        if (!contents) {
            return std::string(fallback);
        }
        const std::optional<std::string> value = ini::readUtf8(contents->bytes, section, key);
        return value ? *value : std::string(fallback);
    } catch (...) {
        return std::string(fallback);
    }
}

void Win32SettingsFile::write(std::string_view section, std::string_view key, std::string_view value) {
    try {
        replaceFile(toWide(path_), section, key, value);
    } catch (...) {
        throw PlatformError("Unable to write to " + path_);
    }
}

void Win32SettingsFile::flush() {}

std::unique_ptr<SettingsFile> Win32SettingsStorage::open(const std::string& path) {
    return std::make_unique<Win32SettingsFile>(path);
}

std::string Win32SettingsStorage::executablePath() {
    const std::wstring path = programPath();
    if (path.empty()) {
        throw PlatformError("Unable to find the path of the running program");
    }
    return toUtf8(path);
}

// Asked as the writer will ask: a file marked read-only is its user's will; any other file is
// writable when the system lets us open it for writing (access rights, a read-only disk), or when
// another program merely has it open just now; a missing one when a file can be made in its folder.
FileAccess Win32SettingsStorage::access(const std::string& path) {
    try {
        const std::wstring full = fullPathOf(toWide(path));
        const DWORD attributes = GetFileAttributesW(full.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            return error == ERROR_FILE_NOT_FOUND && canCreateBeside(full) ? FileAccess::Writable
                                                                          : FileAccess::Closed;
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            return FileAccess::Closed;
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            return FileAccess::ReadOnly;
        }
        const Handle file(CreateFileW(full.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        return file.valid() || GetLastError() == ERROR_SHARING_VIOLATION ? FileAccess::Writable
                                                                         : FileAccess::Closed;
    } catch (const WriteFailed&) {
        return FileAccess::Closed;
    }
}

std::string Win32SettingsStorage::userConfigFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT,
                         folder) != S_OK) {
        return {};
    }
    return toUtf8(folder);
}

// Each missing folder from the top down. A folder under the user's profile is the user's alone
// already: it takes the profile's access rights.
void Win32SettingsStorage::makeFolder(const std::string& path) {
    const std::wstring wide = toWide(path);
    for (std::size_t at = wide.find_first_of(L"\\/", 0); at != std::wstring::npos;
         at = wide.find_first_of(L"\\/", at + 1)) {
        if (at > 0 && wide[at - 1] != L':' && wide[at - 1] != L'\\' && wide[at - 1] != L'/') {
            CreateDirectoryW(wide.substr(0, at).c_str(), nullptr);
        }
    }
    CreateDirectoryW(wide.c_str(), nullptr);
}
