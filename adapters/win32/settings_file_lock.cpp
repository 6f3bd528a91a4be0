#include "adapters/win32/settings_file_lock.h"

#include <utility>

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Where the lock lies in the settings file itself: far beyond any text, which readers go on reading.
constexpr ULONGLONG BeyondTheText = 1ull << 62;

// How often a writer looks whether the one before it has finished.
constexpr DWORD Retry = 10;

// The file's path with its name as the folder holds it, where it exists (found by its short name or
// in another case as well); as given where it does not exist yet.
std::wstring asTheFolderHoldsIt(const std::wstring& fullPath) {
    if (fullPath.find_first_of(L"*?") != std::wstring::npos) {
        return fullPath;  // no file's name; FindFirstFileW would take it for a pattern
    }
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(fullPath.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return fullPath;
    }
    FindClose(search);
    const std::size_t slash = fullPath.find_last_of(L"\\/");
    return fullPath.substr(0, slash == std::wstring::npos ? 0 : slash + 1) + found.cFileName;
}

bool lockAt(HANDLE file, ULONGLONG at) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0;
}

void unlockAt(HANDLE file, ULONGLONG at) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    UnlockFileEx(file, 0, 1, 0, &where);
}

// Whether the handle's file is the one the path names now: the same volume and file index.
bool isNamedBy(HANDLE file, const std::wstring& path) {
    BY_HANDLE_FILE_INFORMATION held{}, named{};
    if (!GetFileInformationByHandle(file, &held)) {
        return false;
    }
    const HANDLE now =
        CreateFileW(path.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (now == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileInformationByHandle(now, &named) != 0;
    CloseHandle(now);
    return known && held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
}

bool pastThe(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::steady_clock::now() >= deadline;
}

}  // namespace

SettingsFileLock::SettingsFileLock(HANDLE file, std::wstring path, std::wstring lockFile)
    : file_(file), path_(std::move(path)), lockFile_(std::move(lockFile)) {}

std::unique_ptr<SettingsFileLock> SettingsFileLock::take(const std::wstring& fullPath,
                                                         std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::wstring path = asTheFolderHoldsIt(fullPath);
    std::wstring lockFile = path + L".~lock";
    // Kept open while we wait: the writer before us then leaves the file for us to remove.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (;;) {
        if (file == INVALID_HANDLE_VALUE) {
            file = CreateFileW(lockFile.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
        }
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_ACCESS_DENIED &&
                GetFileAttributesW(lockFile.c_str()) == INVALID_FILE_ATTRIBUTES &&
                GetLastError() == ERROR_FILE_NOT_FOUND) {
                break;  // the folder takes no new file from us
            }
            // Anything but a lock file being removed just now (by the writer before us, which has
            // it to itself for that moment) is no lock to be had.
            if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
                return nullptr;
            }
        } else if (lockAt(file, 0)) {
            if (isNamedBy(file, lockFile)) {
                return std::unique_ptr<SettingsFileLock>(
                    new SettingsFileLock(file, std::move(path), std::move(lockFile)));
            }
            // Removed behind our back and perhaps made again: the lock that counts is the new file's.
            unlockAt(file, 0);
            CloseHandle(std::exchange(file, INVALID_HANDLE_VALUE));
        } else if (GetLastError() != ERROR_LOCK_VIOLATION) {
            CloseHandle(file);
            return nullptr;
        }
        if (pastThe(deadline)) {
            if (file != INVALID_HANDLE_VALUE) {
                CloseHandle(file);
            }
            return nullptr;
        }
        Sleep(Retry);
    }

    // The settings file itself, where it is rewritten in place.
    file = CreateFileW(path.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    while (!lockAt(file, BeyondTheText)) {
        if (GetLastError() != ERROR_LOCK_VIOLATION || pastThe(deadline)) {
            CloseHandle(file);
            return nullptr;
        }
        Sleep(Retry);
    }
    return std::unique_ptr<SettingsFileLock>(new SettingsFileLock(file, std::move(path), std::wstring()));
}

SettingsFileLock::~SettingsFileLock() {
    unlockAt(file_, lockFile_.empty() ? BeyondTheText : 0);
    CloseHandle(file_);
    if (!lockFile_.empty()) {
        // Removed when nobody else has it open; a writer that waits for its turn has, and removes
        // it in its own turn.
        const HANDLE last = CreateFileW(lockFile_.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (last != INVALID_HANDLE_VALUE) {
            CloseHandle(last);
        }
    }
}
