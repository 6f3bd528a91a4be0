// The real volume-strip.exe under Wine and the stand-in endpoint, through the sound items of its
// menu: the outputs (several endpoints by their names, one that comes and goes, a choice made the
// default of every role), mute, the system's sound settings (stood in for) and the session's start.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <optional>
#include <string>

#include "adapters/win32/run_key_autostart.h"
#include "tests/windows/e2e/desktop.h"
#include "tests/windows/e2e/menu_keys.h"
#include "tests/windows/e2e/strip_program.h"
#include "tests/windows/settings_stand_in.h"
#include "tests/windows/windows_temp_folder.h"

using namespace e2e;

namespace {

std::string testName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

LRESULT barState(const StripProgram& strip) {
    const HWND bar = strip.bar();
    return bar ? SendMessageW(bar, PBM_GETSTATE, 0, 0) : 0;
}

class SoundItemsE2E : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(endpoint.run("reset")) << "endpoint-control.exe did not run"; }

    // Each role's default device, "CONSOLE MULTIMEDIA COMMUNICATIONS", once it is that.
    bool defaultsAre(const std::string& expected) {
        return eventually([&] { return defaults() == expected; });
    }
    std::string defaults() {
        const auto printed = endpointOutput("defaults");
        return printed ? printed->substr(0, printed->find('\n')) : "?";
    }
    std::optional<std::string> endpointOutput(const std::string& command) {
        return endpoint.output(command);
    }
    bool barAt(const StripProgram& strip, double level) {
        return eventually([&] { return aboutEqual(strip.barPosition(), onScale(level)); });
    }

    WindowsTempFolder folder{L"volume-strip-e2e"};
    Endpoint endpoint{"e2e-sound-" + testName()};
};

}  // namespace

// The outputs' submenu lists the endpoints (the second chosen here), and a choice makes it the
// default of every role, as the system's sound settings do: the bar follows it. An endpoint that
// comes while the strip runs is listed and can be chosen; once it goes, the strip is lost until
// another is chosen from the list.
TEST_F(SoundItemsE2E, AChosenOutputIsTheDefaultOfEveryRoleAndOutputsThatComeAndGoAreListed) {
    ASSERT_TRUE(endpoint.run("level 0 0.5 level 1 0.8"));
    StripProgram strip(folder.path());
    ASSERT_NE(strip.waitForStrip(), nullptr);
    ASSERT_TRUE(barAt(strip, 0.5)) << strip.barPosition();

    ASSERT_TRUE(throughTheMenu(strip, "Down Right Down Return"));
    EXPECT_TRUE(defaultsAre("1 1 1")) << defaults();
    EXPECT_EQ(endpointOutput("switches"), "3\n");
    EXPECT_TRUE(barAt(strip, 0.8)) << strip.barPosition();

    // A headset comes: the last of the list once the strip has heard of it.
    ASSERT_TRUE(endpoint.run("level 3 0.3 name 3 \"Гарнітура (Bluetooth)\" plug 3"));
    EXPECT_TRUE(eventually([&] { return throughTheMenu(strip, "Down Right Up Return") && defaults() == "3 3 3"; }))
        << defaults();
    EXPECT_TRUE(barAt(strip, 0.3)) << strip.barPosition();

    // It goes, and with it the system's default: nothing to follow until one is chosen (the bar
    // keeps the last level meanwhile).
    ASSERT_TRUE(endpoint.run("remove 3"));
    ASSERT_TRUE(throughTheMenu(strip, "Down Right Return"));
    EXPECT_TRUE(defaultsAre("0 0 0")) << defaults();
    EXPECT_TRUE(barAt(strip, 0.5)) << strip.barPosition();
    // And the headset is no longer listed: the last is the second again.
    ASSERT_TRUE(throughTheMenu(strip, "Down Right Up Return"));
    EXPECT_TRUE(defaultsAre("1 1 1")) << defaults();
    EXPECT_TRUE(strip.running());
}

// Where the system has no policy configuration, the outputs are listed, and nothing switches.
TEST_F(SoundItemsE2E, WithoutThePolicyConfigurationTheOutputsAreListedAndNothingSwitches) {
    ASSERT_TRUE(endpoint.run("policy 0"));
    StripProgram strip(folder.path());
    ASSERT_NE(strip.waitForStrip(), nullptr);
    ASSERT_TRUE(throughTheMenu(strip, "Down Right Down Return Escape Escape"));
    ASSERT_TRUE(throughTheMenu(strip, "Down Right Down Down Return Escape Escape"));
    EXPECT_EQ(defaults(), "0 0 0");
    EXPECT_EQ(endpointOutput("switches"), "0\n");
    EXPECT_TRUE(strip.running());
}

// "Вимкнути звук" mutes the endpoint and unmutes it; muted from outside, it unmutes.
TEST_F(SoundItemsE2E, TheMuteItemMutesAndUnmutesWhoeverMutedIt) {
    StripProgram strip(folder.path());
    ASSERT_NE(strip.waitForStrip(), nullptr);
    const auto mutedIs = [&](bool muted) {
        return eventually([&] {
            const auto now = endpoint.get();
            return now && now->second == muted && barState(strip) == (muted ? PBST_PAUSED : PBST_NORMAL);
        });
    };
    ASSERT_TRUE(throughTheMenu(strip, "Down Down Return"));
    EXPECT_TRUE(mutedIs(true));
    ASSERT_TRUE(throughTheMenu(strip, "Down Down Return"));
    EXPECT_TRUE(mutedIs(false));
    ASSERT_TRUE(endpoint.run("mute 0 1"));
    ASSERT_TRUE(mutedIs(true));
    ASSERT_TRUE(throughTheMenu(strip, "Down Down Return"));
    EXPECT_TRUE(mutedIs(false));
    EXPECT_TRUE(aboutEqual(onScale(endpoint.get()->first), onScale(0.5))) << "the level moved";
}

// "Налаштування звуку" starts the system's sound settings (a stand-in registered for ms-settings:),
// and the strip goes on while they are open.
TEST_F(SoundItemsE2E, TheSoundSettingsItemStartsTheSystemsSettingsAndTheStripGoesOn) {
    WindowsTempFolder logs{L"volume-strip-e2e-settings"};
    SettingsStandIn settings(SettingsStandIn::Way::Scheme, windowsPath(SETTINGS_STAND_IN), logs.path());
    ASSERT_TRUE(settings.ok());
    StripProgram strip(folder.path());
    ASSERT_NE(strip.waitForStrip(), nullptr);
    ASSERT_TRUE(throughTheMenu(strip, "Down Down Down Return"));
    EXPECT_TRUE(eventually([&] { return settings.log() == "ms-settings:sound\n"; })) << settings.log();
    ASSERT_TRUE(endpoint.run("level 0 0.25"));
    EXPECT_TRUE(barAt(strip, 0.25)) << "the strip waits for the settings";
    settings.letGo();
    EXPECT_TRUE(eventually([&] { return settings.log() == "ms-settings:sound\nlet go\n"; })) << settings.log();
}

// "Запускати разом із системою" writes the user's Run key with this copy's quoted path and takes it
// away again; a value that starts another copy is not this one's, and choosing the item makes it so.
TEST_F(SoundItemsE2E, TheSessionStartItemWritesTheRunKeyAndTakesItAway) {
    const auto value = []() -> std::optional<std::wstring> {
        wchar_t text[1024] = {};
        DWORD bytes = sizeof text - sizeof(wchar_t);
        if (RegGetValueW(HKEY_CURRENT_USER, RunKeyAutostart::RunKey, RunKeyAutostart::ValueName, RRF_RT_REG_SZ,
                         nullptr, text, &bytes) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        return std::wstring(text);
    };
    const auto setValue = [](const std::optional<std::wstring>& text) {
        if (!text) {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, RunKeyAutostart::RunKey, RunKeyAutostart::ValueName);
        } else {
            RegSetKeyValueW(HKEY_CURRENT_USER, RunKeyAutostart::RunKey, RunKeyAutostart::ValueName, REG_SZ,
                            text->c_str(), static_cast<DWORD>((text->size() + 1) * sizeof(wchar_t)));
        }
    };
    const std::optional<std::wstring> before = value();
    setValue(std::nullopt);
    const std::wstring ours = L"\"" + (folder.path() / L"volume-strip.exe").wstring() + L"\"";
    StripProgram strip(folder.path());
    ASSERT_NE(strip.waitForStrip(), nullptr);

    ASSERT_TRUE(throughTheMenu(strip, "Up Up Up Return"));
    EXPECT_TRUE(eventually([&] { return value() == ours; })) << toUtf8(value().value_or(L"none"));
    ASSERT_TRUE(throughTheMenu(strip, "Up Up Up Return"));
    EXPECT_TRUE(eventually([&] { return value() == std::nullopt; })) << toUtf8(value().value_or(L"none"));

    setValue(L"\"C:\\another copy\\volume-strip.exe\"");
    ASSERT_TRUE(throughTheMenu(strip, "Up Up Up Return"));
    EXPECT_TRUE(eventually([&] { return value() == ours; })) << toUtf8(value().value_or(L"none"));
    EXPECT_TRUE(strip.running());
    setValue(before);
}
