// settings-stand-in.exe: stands for the system's sound settings in tests (see
// settings_stand_in.h, which registers it as the handler of the ms-settings: scheme). It writes
// the arguments it was started with (as UTF-8, a space between each), to the file VOLUME_STRIP_TEST_SETTINGS_LOG names,
// then stays, as a settings window stays open, until the event volume-strip-settings-go is set or
// a minute has passed.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "tests/windows/stand_in_log.h"

namespace {

std::string utf8(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), length, nullptr, nullptr);
    bytes.resize(bytes.size() - 1);
    return bytes;
}

// The arguments, as the program's own parser splits them, one space between.
std::string arguments() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string line;
    for (int i = 1; i < count; ++i) {
        line += (i > 1 ? " " : "") + utf8(words[i]);
    }
    LocalFree(words);
    return line;
}

}  // namespace

int main() {
    const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, L"volume-strip-settings-go");
    noteInStandInLog(arguments() + "\n");
    // How it ended tells whether whoever started it waited for it meanwhile.
    noteInStandInLog(go && WaitForSingleObject(go, 60000) == WAIT_OBJECT_0 ? "let go\n" : "timed out\n");
    if (go) {
        CloseHandle(go);
    }
    return 0;
}
