#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>

// Held by whoever rewrites one settings file, from reading the old text until the new file is in
// place, so that writers take turns: instances of the program in one session or in several, of one
// user or of several, on this machine or on others that reach the folder over the network. It is a
// byte-range lock on a small hidden file beside the settings file, "<name>.~lock", which every
// writer locks whichever way its path is spelt: the folder is the same folder under a short name, a
// mapped drive, a share or a link, and the file's name is taken as the folder holds it (its long
// name, the folder's own case). The last writer to let go removes it; a writer that was killed
// leaves it, and the next one removes it then.
//
// In a folder that takes no new file from us (where the settings file is rewritten in place), the
// lock is a byte-range lock on the settings file itself, far beyond its text, so that readers are
// not held up.
class SettingsFileLock {
public:
    // How long a writer waits for another one to finish before its own write fails.
    static constexpr std::chrono::milliseconds Patience{2000};

    // The lock of the file at fullPath (as GetFullPathNameW gives it), once no other writer holds
    // it; nullptr when another one held it for all of patience, or when it cannot be had at all
    // (the folder is missing, or neither a lock file nor the file itself can be opened).
    static std::unique_ptr<SettingsFileLock> take(const std::wstring& fullPath,
                                                  std::chrono::milliseconds patience = Patience);
    ~SettingsFileLock();
    SettingsFileLock(const SettingsFileLock&) = delete;
    SettingsFileLock& operator=(const SettingsFileLock&) = delete;

    // The name of the settings file as its folder holds it, with the folder as given: what writers
    // name their temporary files after, so that every writer's are found by the others.
    const std::wstring& path() const { return path_; }

private:
    SettingsFileLock(HANDLE file, std::wstring path, std::wstring lockFile);

    HANDLE file_;
    std::wstring path_;
    std::wstring lockFile_;  // empty where the settings file itself is locked
};
