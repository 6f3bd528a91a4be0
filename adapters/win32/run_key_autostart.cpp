#include "adapters/win32/run_key_autostart.h"

#include <windows.h>

#include <optional>
#include <utility>

#include "adapters/win32/program_path.h"
#include "adapters/win32/wide_text.h"
#include "ports/errors.h"

namespace {

// The value as text, environment variables expanded; nothing when there is none.
std::optional<std::wstring> readValue(const std::wstring& key, const wchar_t* name) {
    DWORD bytes = 0;
    // A REG_EXPAND_SZ value comes expanded, as REG_SZ.
    const DWORD types = RRF_RT_REG_SZ;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, types, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    // It may grow between the two calls: ask again until it fits.
    for (int tries = 0; tries < 4; ++tries) {
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        const LSTATUS status =
            RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, types, nullptr, text.data(), &bytes);
        if (status == ERROR_SUCCESS) {
            text.resize(wcsnlen(text.c_str(), text.size()));
            return text;
        }
        if (status != ERROR_MORE_DATA) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The program a Run value starts: the quoted part, or, unquoted, all of it up to the arguments
// (a path with spaces that is not quoted is taken whole).
std::wstring programOf(const std::wstring& command) {
    std::size_t start = command.find_first_not_of(L" \t");
    if (start == std::wstring::npos) {
        return {};
    }
    if (command[start] == L'"') {
        const std::size_t end = command.find(L'"', start + 1);
        return command.substr(start + 1, end == std::wstring::npos ? std::wstring::npos : end - start - 1);
    }
    // An unquoted path ends at its ".exe"; arguments may follow.
    const std::wstring lower = [&] {
        std::wstring l = command;
        CharLowerBuffW(l.data(), static_cast<DWORD>(l.size()));
        return l;
    }();
    const std::size_t exe = lower.find(L".exe", start);
    const std::size_t end = exe == std::wstring::npos ? command.find_last_not_of(L" \t") + 1 : exe + 4;
    return command.substr(start, end - start);
}

// Two names of one file: the same full path, however written (case, "..", a short name).
std::wstring canonical(const std::wstring& path) {
    if (path.empty()) {
        return {};
    }
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            full = path;
            break;
        }
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    std::wstring longer(full.size() + MAX_PATH, L'\0');
    const DWORD length = GetLongPathNameW(full.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
    if (length > 0 && length < longer.size()) {
        longer.resize(length);
        full = std::move(longer);
    }
    CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
    return full;
}

std::string keyName(const std::wstring& key) {
    return "HKEY_CURRENT_USER\\" + toUtf8(key);
}

}  // namespace

RunKeyAutostart::RunKeyAutostart() : RunKeyAutostart(programPath(), RunKey) {}

RunKeyAutostart::RunKeyAutostart(std::wstring program, std::wstring key)
    : program_(std::move(program)), key_(std::move(key)) {}

bool RunKeyAutostart::enabled() {
    const std::optional<std::wstring> command = readValue(key_, ValueName);
    return command && !program_.empty() && canonical(programOf(*command)) == canonical(program_);
}

void RunKeyAutostart::setEnabled(bool on) {
    if (program_.empty()) {
        throw PlatformError("Unable to find the path of the running program");
    }
    if (!on && !enabled()) {
        return;
    }
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                     &key, nullptr);
    if (status == ERROR_SUCCESS) {
        if (on) {
            const std::wstring text = command();
            status = RegSetValueExW(key, ValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        } else {
            status = RegDeleteValueW(key, ValueName);
            if (status == ERROR_FILE_NOT_FOUND) {
                status = ERROR_SUCCESS;
            }
        }
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        throw PlatformError("Unable to write to " + keyName(key_));
    }
}
