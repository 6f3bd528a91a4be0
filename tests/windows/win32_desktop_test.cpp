// What the Windows desktop offers beyond the strip's window, under Wine: the user's Run key, the
// system's sound settings (stood in for: see settings_stand_in.h) and one strip per session.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "adapters/win32/one_strip.h"
#include "adapters/win32/run_key_autostart.h"
#include "adapters/win32/shell_sound_settings.h"
#include "ports/errors.h"
#include "tests/windows/settings_stand_in.h"
#include "tests/windows/windows_temp_folder.h"
#include "tests/windows/windows_test_support.h"

namespace {

using windows_test::pumpUntil;

// Polls until the condition holds, for as long as a test may wait; true when it did.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + windows_test::Timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        Sleep(20);
    }
    return true;
}

std::filesystem::path besideThisTest(const wchar_t* file) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, length)).parent_path() / file;
}

// ---- The Run key -----------------------------------------------------------------------------

struct RunValue {
    DWORD type = 0;
    std::wstring text;
    friend bool operator==(const RunValue&, const RunValue&) = default;
};

std::optional<RunValue> runValue(const wchar_t* key = RunKeyAutostart::RunKey) {
    wchar_t text[1024] = {};
    DWORD bytes = sizeof text - sizeof(wchar_t);
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, RunKeyAutostart::ValueName, RRF_RT_ANY | RRF_NOEXPAND, &type,
                     text, &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return RunValue{type, text};
}

void setRunValue(const std::optional<RunValue>& value, const wchar_t* key = RunKeyAutostart::RunKey) {
    if (!value) {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key, RunKeyAutostart::ValueName);
        return;
    }
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_CURRENT_USER, key, RunKeyAutostart::ValueName, value->type, value->text.c_str(),
                        static_cast<DWORD>((value->text.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
}

// The user's Run key as it was, given back afterwards.
class RunKeyKept : public ::testing::Test {
protected:
    void SetUp() override { setRunValue(std::nullopt); }
    void TearDown() override { setRunValue(before_); }

private:
    std::optional<RunValue> before_ = runValue();
};

const std::wstring Program = L"C:\\Програми\\strip copy\\volume-strip.exe";

TEST_F(RunKeyKept, TheValueIsWrittenReadBackAndRemoved) {
    RunKeyAutostart autostart(Program, RunKeyAutostart::RunKey);
    EXPECT_TRUE(autostart.offered());
    EXPECT_FALSE(autostart.enabled());
    autostart.setEnabled(true);
    EXPECT_EQ(runValue(), (RunValue{REG_SZ, L"\"" + Program + L"\""}));
    EXPECT_TRUE(autostart.enabled());
    // Again: the same value, once.
    autostart.setEnabled(true);
    EXPECT_EQ(runValue(), (RunValue{REG_SZ, L"\"" + Program + L"\""}));
    autostart.setEnabled(false);
    EXPECT_EQ(runValue(), std::nullopt);
    EXPECT_FALSE(autostart.enabled());
    autostart.setEnabled(false);
    EXPECT_EQ(runValue(), std::nullopt);

    // This very program's, by default.
    RunKeyAutostart own;
    EXPECT_EQ(own.command(), L"\"" + besideThisTest(L"win32_desktop_tests.exe").wstring() + L"\"");
}

// What is there counts, however it came to be: a value the user wrote by hand starts this program
// however its path is written; one that starts another copy does not, and is left to that copy
// when this one is turned off, and replaced when this one is turned on.
TEST_F(RunKeyKept, AValueCountsWhenItStartsThisVeryProgram) {
    SetEnvironmentVariableW(L"VOLUME_STRIP_TEST_PROGRAMS", L"C:\\Програми");
    struct Case {
        RunValue value;
        bool counts;
    };
    const Case cases[] = {
        {{REG_SZ, L"\"" + Program + L"\""}, true},
        {{REG_SZ, Program}, true},
        {{REG_SZ, L"\"" + Program + L"\" --minimised"}, true},
        {{REG_SZ, Program + L" --minimised"}, true},
        {{REG_SZ, L"\"c:\\програми\\STRIP COPY\\Volume-Strip.EXE\""}, true},
        {{REG_SZ, L"\"C:\\Програми\\other\\..\\strip copy\\volume-strip.exe\""}, true},
        {{REG_EXPAND_SZ, L"\"%VOLUME_STRIP_TEST_PROGRAMS%\\strip copy\\volume-strip.exe\""}, true},
        {{REG_SZ, L"\"C:\\Програми\\another copy\\volume-strip.exe\""}, false},
        {{REG_SZ, L"\"C:\\Програми\\strip copy\\volume-strip.exe.bak\""}, false},
        {{REG_SZ, L""}, false},
    };
    RunKeyAutostart autostart(Program, RunKeyAutostart::RunKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.value.text));
        setRunValue(c.value);
        EXPECT_EQ(autostart.enabled(), c.counts);
        autostart.setEnabled(false);
        EXPECT_EQ(runValue().has_value(), !c.counts) << "turned off, the value is there";
        setRunValue(c.value);
        autostart.setEnabled(true);
        EXPECT_EQ(runValue(), (RunValue{REG_SZ, L"\"" + Program + L"\""}));
    }
    SetEnvironmentVariableW(L"VOLUME_STRIP_TEST_PROGRAMS", nullptr);
}

// A key the user may only read: the change is refused, told as an error, and nothing is written.
TEST(RunKey, ARefusedChangeIsAnError) {
    const wchar_t* const key = L"Software\\volume-strip-test-read-only";
    RegDeleteTreeW(HKEY_CURRENT_USER, key);
    HKEY made = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(made);
    setRunValue(RunValue{REG_SZ, L"\"" + Program + L"\""}, key);

    // Everyone may read it, and nothing more.
    EXPLICIT_ACCESSW read{};
    read.grfAccessPermissions = KEY_READ;
    read.grfAccessMode = SET_ACCESS;
    read.grfInheritance = NO_INHERITANCE;
    read.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    read.Trustee.ptstrName = const_cast<wchar_t*>(L"EVERYONE");
    PACL readOnly = nullptr;
    ASSERT_EQ(SetEntriesInAclW(1, &read, nullptr, &readOnly), ERROR_SUCCESS);
    const std::wstring path = L"CURRENT_USER\\" + std::wstring(key);
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_REGISTRY_KEY,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, readOnly, nullptr),
              ERROR_SUCCESS);
    LocalFree(readOnly);

    RunKeyAutostart autostart(Program, key);
    EXPECT_TRUE(autostart.enabled());
    try {
        autostart.setEnabled(false);
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to HKEY_CURRENT_USER\\" + toUtf8(key));
    }
    EXPECT_TRUE(autostart.enabled());
    RunKeyAutostart other(L"C:\\another\\volume-strip.exe", key);
    EXPECT_THROW(other.setEnabled(true), PlatformError);
    EXPECT_EQ(runValue(key), (RunValue{REG_SZ, L"\"" + Program + L"\""}));

    // Given back to its owner, and gone.
    EXPLICIT_ACCESSW all = read;
    all.grfAccessPermissions = KEY_ALL_ACCESS;
    PACL open = nullptr;
    ASSERT_EQ(SetEntriesInAclW(1, &all, nullptr, &open), ERROR_SUCCESS);
    SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, open, nullptr);
    LocalFree(open);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, key), ERROR_SUCCESS);
}

// ---- The sound settings ----------------------------------------------------------------------

// The Settings app's sound page where the system has the scheme, else the classic control panel
// through the system's control.exe, else nothing to offer, as found at the first ask. Started
// without waiting: the settings program is still open when open() has returned.
TEST(SoundSettings, TheSystemsOwnPageElseTheControlPanelElseNone) {
    {
        ShellSoundSettings none;
        ASSERT_FALSE(none.available()) << "the prefix has sound settings of its own";
        none.open();  // starts nothing, and is no error
    }

    WindowsTempFolder folder;
    struct Case {
        SettingsStandIn::Way way;
        const wchar_t* standIn;
        std::wstring file;
        const wchar_t* arguments;
        const char* logged;  // once it started
        const char* ended;   // and once it was let go
    };
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const Case cases[] = {
        {SettingsStandIn::Way::Scheme, L"settings-stand-in.exe", L"ms-settings:sound", L"",
         "ms-settings:sound\n", "ms-settings:sound\nlet go\n"},
        {SettingsStandIn::Way::ControlPanel, L"sound-panel-stand-in.dll",
         std::wstring(system) + L"\\control.exe", L"mmsys.cpl", "mmsys.cpl opened\n", "mmsys.cpl opened\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        ShellSoundSettings settings;
        {
            SettingsStandIn standIn(c.way, besideThisTest(c.standIn), folder.path());
            ASSERT_TRUE(standIn.ok());
            EXPECT_TRUE(settings.available());
            const auto what = ShellSoundSettings::what();
            ASSERT_TRUE(what);
            EXPECT_EQ(what->file, c.file);
            EXPECT_EQ(what->arguments, c.arguments);
            settings.open();
            EXPECT_TRUE(eventually([&] { return standIn.log() == c.logged; })) << standIn.log();
            standIn.letGo();
            EXPECT_TRUE(eventually([&] { return standIn.log() == c.ended; })) << standIn.log();
        }
        // Found at the first ask, and kept: the system's own do not come and go.
        EXPECT_FALSE(ShellSoundSettings::what());
        EXPECT_TRUE(settings.available());
        std::filesystem::remove(folder.file(L"settings.log"));
    }
}

// ---- One strip per session -------------------------------------------------------------------

// Each side of a handover on a thread of its own, as they would be processes: the mutex is its
// owner thread's.
TEST(OneStrip, ALaterStartAsksTheRunningStripToShowItselfAndEnds) {
    EXPECT_EQ(OneStrip::name().rfind(L"volume-strip-S-1-", 0), 0u) << "not named for the user's SID";
    OneStrip first(GetModuleHandleW(nullptr));
    ASSERT_TRUE(first.first());
    int shown = 0;

    // Asked before the strip listens: told once it does, from the loop.
    const auto later = [] {
        OneStrip second(GetModuleHandleW(nullptr));
        return std::pair{second.first(), second.handOver(std::chrono::seconds(20))};
    };
    std::pair<bool, OneStrip::HandOver> result{};
    std::thread([&] { result = later(); }).join();
    EXPECT_EQ(result, std::pair(false, OneStrip::HandOver::Asked));
    ASSERT_TRUE(pumpUntil([] { return true; }));
    first.listen([&](const Event& e) { shown += std::holds_alternative<ShowRequest>(e); });
    EXPECT_EQ(shown, 0) << "told inside listen()";
    EXPECT_TRUE(pumpUntil([&] { return shown == 1; }));

    std::thread([&] { result = later(); }).join();
    EXPECT_EQ(result, std::pair(false, OneStrip::HandOver::Asked));
    EXPECT_TRUE(pumpUntil([&] { return shown == 2; }));
}

// The strip that held the session ends while a later start waits for its window (it was starting
// still): the later one is the strip now, and the next start asks it.
TEST(OneStrip, ALaterStartWhoseStripEndsMeanwhileIsTheStripItself) {
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A strip that holds the mutex and never makes its window: a thread that ends holding it.
    std::thread holder([&] {
        const HANDLE mutex = CreateMutexW(nullptr, TRUE, (L"Local\\" + OneStrip::name()).c_str());
        SetEvent(made);
        WaitForSingleObject(end, 20000);
        CloseHandle(mutex);  // abandoned, as by a process that ended
    });
    WaitForSingleObject(made, 20000);
    OneStrip later(GetModuleHandleW(nullptr));
    ASSERT_FALSE(later.first());
    EXPECT_EQ(later.handOver(std::chrono::milliseconds(100)), OneStrip::HandOver::NoAnswer);
    SetEvent(end);
    EXPECT_EQ(later.handOver(std::chrono::seconds(20)), OneStrip::HandOver::Taken);
    EXPECT_TRUE(later.first());
    holder.join();

    int shown = 0;
    later.listen([&](const Event& e) { shown += std::holds_alternative<ShowRequest>(e); });
    OneStrip::HandOver next{};
    std::thread([&] {
        next = OneStrip(GetModuleHandleW(nullptr)).handOver(std::chrono::seconds(20));
    }).join();
    EXPECT_EQ(next, OneStrip::HandOver::Asked);
    EXPECT_TRUE(pumpUntil([&] { return shown == 1; }));
    CloseHandle(made);
    CloseHandle(end);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
