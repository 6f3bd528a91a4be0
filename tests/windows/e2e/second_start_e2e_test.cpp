// The real volume-strip.exe started twice under Wine: one strip per user session. A second start,
// from the same copy or from another one with settings of its own, shows the strip there is (also
// when it is hidden to its icon) and ends with 0, having written nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/windows/e2e/desktop.h"
#include "tests/windows/e2e/menu_keys.h"
#include "tests/windows/e2e/strip_program.h"
#include "tests/windows/windows_temp_folder.h"

using namespace e2e;

namespace {

std::string testName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

std::set<std::wstring> filesIn(const std::filesystem::path& folder) {
    std::set<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().wstring());
    }
    return names;
}

// Windows of the strip's class, visible, of whichever process.
int visibleStrips() {
    int count = 0;
    for (HWND w = FindWindowExW(nullptr, nullptr, L"VolumeStrip", nullptr); w;
         w = FindWindowExW(nullptr, w, L"VolumeStrip", nullptr)) {
        count += IsWindowVisible(w) != 0;
    }
    return count;
}

}  // namespace

TEST(SecondStart, ShowsTheStripThereIsAndEndsHavingWrittenNothing) {
    Endpoint endpoint{"e2e-second-" + testName()};
    ASSERT_TRUE(endpoint.run("reset"));
    WindowsTempFolder first{L"volume-strip-e2e-first"}, second{L"volume-strip-e2e-second"};
    WindowsTempFolder outputs{L"volume-strip-e2e-output"};
    StripProgram strip(first.path());
    const HWND window = strip.waitForStrip();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(eventually([] { return trayIcons().size() == 1; }));

    // Hidden to its icon: only a second start brings it back where no icon shows.
    ASSERT_TRUE(throughTheMenu(strip, "Up Up Up Up Up Up Return"));
    ASSERT_TRUE(eventually([&] { return !IsWindowVisible(window); })) << "not hidden to its icon";

    // Another copy, with settings of its own that would put a strip elsewhere.
    const std::string settings =
        "[\xD0\xEE\xE7\xEC\xB3\xF9\xE5\xED\xED\xFF]\r\nTop=300\r\nLeft=400\r\n[\xD1\xF2\xE0\xED]\r\nSnap=0\r\n";
    writeBytes(second.file(L"volume-strip.ini"), settings);
    const auto secondFiles = [&] {
        std::set<std::wstring> files = filesIn(second.path());
        files.erase(L"volume-strip.exe");
        return files;
    };
    {
        StripProgram again(second.path(), SW_SHOWNORMAL, outputs.file(L"second.txt"));
        EXPECT_EQ(again.wait(), std::optional<DWORD>(0)) << "the second start did not end";
        EXPECT_TRUE(windowsOf(again.pid(), L"VolumeStrip", false).empty()) << "it made a strip";
    }
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(window) != 0; })) << "the strip was not shown";
    EXPECT_EQ(rectOf(window), Rect::fromSize(0, 0, 309, 22)) << "not the strip that was there";
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(readBytes(second.file(L"volume-strip.ini")), settings) << "the second copy's settings changed";
    EXPECT_EQ(secondFiles(), (std::set<std::wstring>{L"volume-strip.ini"}));
    EXPECT_EQ(readBytes(outputs.file(L"second.txt")), "") << "the second start wrote";
    EXPECT_FALSE(std::filesystem::exists(first.file(L"volume-strip.ini"))) << "the strip saved for it";

    // The same copy again, the strip in view: still the one strip, and the one icon.
    {
        StripProgram again(first.path(), SW_SHOWNORMAL, outputs.file(L"third.txt"));
        EXPECT_EQ(again.wait(), std::optional<DWORD>(0));
    }
    EXPECT_EQ(visibleStrips(), 1);
    EXPECT_EQ(trayIcons().size(), 1u);
    EXPECT_EQ(readBytes(outputs.file(L"third.txt")), "");
    EXPECT_TRUE(strip.running());
}
