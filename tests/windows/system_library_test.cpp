// Where the program's libraries come from, under Wine. A library of the tests' own is planted
// beside a program under the names of system libraries (loaded, it leaves "<its path>.loaded"
// beside itself); the program is a copy of this test in a folder of its own, run again. Once it
// keeps to the system's folder, it never takes the planted one: neither asked for by name, as the
// system's own libraries ask for theirs on the program's behalf, nor through systemLibrary. A
// program that does not keep to it takes the planted one, as the program did before.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "adapters/win32/system_library.h"
#include "tests/windows/windows_temp_folder.h"
#include "tests/windows/tests_or_helper.h"

namespace fs = std::filesystem;

namespace {

std::wstring thisProgram() {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    return std::wstring(path, length);
}

// The program's exit code (see runAsHelper); 999 when it did not end in time.
DWORD run(const fs::path& program, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + program.wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        program.parent_path().c_str(), &startup, &process)) {
        return 998;
    }
    CloseHandle(process.hThread);
    DWORD status = 999;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &status);
    } else {
        TerminateProcess(process.hProcess, 999);
    }
    CloseHandle(process.hProcess);
    return status;
}

TEST(SystemLibraries, ALibraryPlantedBesideTheProgramIsNeverTakenOnceItKeepsToTheSystemsFolder) {
    WindowsTempFolder folder{L"volume-strip-libraries"};
    const fs::path program = folder.file(L"program.exe");
    ASSERT_TRUE(CopyFileW(thisProgram().c_str(), program.c_str(), FALSE));
    // Libraries Wine, like Windows for any library not among its known ones, looks for in the
    // program's folder first.
    const fs::path planted = fs::path(thisProgram()).parent_path() / L"planted-library.dll";
    for (const wchar_t* name : {L"dwmapi.dll", L"propsys.dll"}) {
        ASSERT_TRUE(CopyFileW(planted.c_str(), folder.file(name).c_str(), FALSE)) << planted.string();
    }

    struct Case {
        const char* what;
        const wchar_t* arguments;
        const wchar_t* library;
        DWORD found;  // see runAsHelper
    };
    const Case cases[] = {
        {"by name, the program not keeping to the system's folder", L"--by-name dwmapi.dll", L"dwmapi.dll",
         1},
        {"by name, the program keeping to the system's folder", L"--keep --by-name dwmapi.dll", L"dwmapi.dll",
         0},
        {"through systemLibrary", L"--system-library propsys.dll", L"propsys.dll", 0},
        {"through systemLibrary, kept", L"--keep --system-library propsys.dll", L"propsys.dll", 0},
    };
    for (const Case& c : cases) {
        const fs::path told = folder.file(std::wstring(c.library) + L".loaded");
        std::error_code ignored;
        fs::remove(told, ignored);
        EXPECT_EQ(run(program, c.arguments), c.found) << c.what;
        EXPECT_EQ(fs::exists(told), c.found != 0) << c.what << ": the planted library was taken or not";
    }
}

}  // namespace

// What this program does when the test runs a copy of it: optionally keeps to the system's
// folder (--keep), then loads a library by name (--by-name NAME) or through systemLibrary
// (--system-library NAME). 0 when it came from the system's folder, 1 from anywhere else, 2 when
// none was loaded.
int runAsHelper(int argc, wchar_t** argv) {
    int at = 1;
    if (std::wstring_view(argv[at]) == L"--keep") {
        keepLibrariesToTheSystemFolder();
        ++at;
    }
    if (argc != at + 2) {
        return 3;
    }
    const std::wstring_view mode = argv[at];
    const wchar_t* name = argv[at + 1];
    const HMODULE library = mode == L"--by-name"          ? LoadLibraryW(name)
                            : mode == L"--system-library" ? systemLibrary(name)
                                                          : nullptr;
    if (!library) {
        return 2;
    }
    wchar_t path[MAX_PATH * 2];
    const DWORD length = GetModuleFileNameW(library, path, static_cast<DWORD>(std::size(path)));
    wchar_t system[MAX_PATH];
    const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring folder = std::wstring(system, systemLength) + L"\\";
    const std::wstring found(path, length);
    return CompareStringOrdinal(found.c_str(), static_cast<int>(std::min(found.size(), folder.size())),
                                folder.c_str(), static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL
               ? 0
               : 1;
}

int main() {
    return runTestsOrHelper(runAsHelper);
}
