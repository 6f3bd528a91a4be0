#pragma once

#include <windows.h>

#include <string_view>

// Adds text to the file VOLUME_STRIP_TEST_SETTINGS_LOG names, where the tests read what the
// stand-ins for the system's sound settings were asked; nothing without one.
inline void noteInStandInLog(std::string_view text) {
    wchar_t log[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"VOLUME_STRIP_TEST_SETTINGS_LOG", log, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    const HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }
}
