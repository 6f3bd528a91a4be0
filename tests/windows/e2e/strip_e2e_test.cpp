// The real volume-strip.exe under Wine on the test's X server (openbox, trayer), driven with real X
// input and read back from the screen and from its windows; its volume is the stand-in endpoint,
// each test with a state of its own.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/strip/strip_layout.h"
#include "tests/e2e/strip_points.h"
#include "tests/windows/e2e/desktop.h"
#include "tests/windows/e2e/strip_program.h"
#include "tests/windows/windows_temp_folder.h"
#include "tests/windows/windows_test_support.h"

using namespace e2e;

namespace {

using namespace strip_points;

Point offset(Point p, int dx, int dy) {
    return Point{p.x + dx, p.y + dy};
}
const Point ClosePicture = strip_points::Close;

constexpr Rgb Red{200, 30, 30};


// The scale Wine gives the programs it starts from now on (the screen's dots per inch, 96 for
// 100 %); a running program keeps the one it started with.
void setScreenScale(int dpi) {
    HKEY desktop = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &desktop, nullptr) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot open the desktop's settings";
        return;
    }
    if (dpi == 96) {
        RegDeleteValueW(desktop, L"LogPixels");
    } else {
        const DWORD value = static_cast<DWORD>(dpi);
        RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    RegCloseKey(desktop);
}

// A scale for the programs started while it lasts.
class ScreenScale {
public:
    explicit ScreenScale(int dpi) : dpi_(dpi) { setScreenScale(dpi); }
    ~ScreenScale() { setScreenScale(96); }
    ScreenScale(const ScreenScale&) = delete;
    ScreenScale& operator=(const ScreenScale&) = delete;
    int operator()(int logical) const { return (logical * dpi_ + 48) / 96; }
    Point operator()(Point logical) const { return Point{(*this)(logical.x), (*this)(logical.y)}; }

private:
    int dpi_;
};

std::string testName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

class StripE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(endpoint.run("reset")) << "endpoint-control.exe did not run";
        // The scale of 100 %, whatever a test that ended early left behind.
        setScreenScale(96);
    }

    // A dialog box of the program's, visible, with its caption and its longest static text.
    struct Box {
        HWND window = nullptr;
        std::wstring caption;
        std::wstring text;
    };
    static std::optional<Box> boxOf(DWORD pid) {
        const auto boxes = windowsOf(pid, L"#32770");
        if (boxes.empty()) {
            return std::nullopt;
        }
        Box box{boxes.front(), textOf(boxes.front()), {}};
        for (HWND child = GetWindow(box.window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t name[32] = {};
            GetClassNameW(child, name, 32);
            if (std::wstring(name) == L"Static" && textOf(child).size() > box.text.size()) {
                box.text = textOf(child);
            }
        }
        return box;
    }

    WindowsTempFolder folder{L"volume-strip-e2e"};
    Endpoint endpoint{"e2e-" + testName()};
};

// ---- The strip on the screen -----------------------------------------------------------------

TEST_F(StripE2E, AppearsAtTheOriginWithItsKeyedPixelsSeeThroughAndLettingClicksThrough) {
    const Backdrop under(Rect::fromSize(0, 0, 400, 60), RGB(Red.r, Red.g, Red.b));
    StripProgram strip(folder.path());
    const HWND window = strip.waitForStrip();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(rectOf(window), Rect::fromSize(0, 0, 309, 22));

    const Rect area = Rect::fromSize(0, 0, 320, 30);
    ASSERT_TRUE(eventually([&] { return screenshot(area).at(Background) == Red; }))
        << "the background is not see-through";
    const Shot shot = screenshot(area);
    EXPECT_NE(shot.at(Handle), Red);
    EXPECT_NE(shot.at(Bar), Red);
    EXPECT_NE(shot.at(VolumeUp), Red);
    for (int x = 0; x < 309; ++x) {
        for (const int y : {0, 10, 21}) {
            ASSERT_NE(shot.at({x, y}), (Rgb{0, 0, 255})) << "the key colour is drawn at " << x << "," << y;
        }
    }

    // A click on a keyed pixel reaches the window beneath; one on the handle does not. The last
    // click is counted only after the one before it.
    const int before = under.presses();
    click(Background);
    ASSERT_TRUE(eventually([&] { return under.presses() == before + 1; }))
        << "the click did not pass through";
    click(Handle);
    click(offset(Background, 20, 0));
    ASSERT_TRUE(eventually([&] { return under.presses() >= before + 2; }));
    EXPECT_EQ(under.presses(), before + 2) << "the handle let a click through";
    EXPECT_TRUE(strip.running());
}

// Over a white window, at 100 % and at 200 %: no pixel of the strip is near the key's blue (an
// edge of a picture blended against the key would stay on the screen as a blue speck), the
// pictures are drawn at the scale's size, and they take their clicks where they are drawn. Set
// VOLUME_STRIP_SHOTS to a folder (Unix path) to keep the screenshots there.
TEST_F(StripE2E, OverWhiteNoPixelIsNearTheKeyAtEitherScaleAndThePicturesTakeTheirClicks) {
    for (const int dpi : {96, 192}) {
        ASSERT_TRUE(endpoint.run("reset level 0 0.5"));
        const ScreenScale scale(dpi);
        const Backdrop white(Rect::fromSize(0, 0, scale(309) + 40, scale(22) + 40), RGB(255, 255, 255));
        StripProgram strip(folder.path());
        const HWND window = strip.waitForStrip();
        ASSERT_NE(window, nullptr) << dpi;
        const Rect area = Rect::fromSize(0, 0, scale(309), scale(22));
        ASSERT_TRUE(eventually([&] { return screenshot(area).at(scale(Background)) == (Rgb{255, 255, 255}); }))
            << dpi << " dpi: the background is not see-through";
        if (const char* folderForShots = std::getenv("VOLUME_STRIP_SHOTS")) {
            runUnix(std::string("mkdir -p '") + folderForShots + "' && import -window root -crop " +
                    std::to_string(area.width() + 20) + "x" + std::to_string(area.height() + 20) + "+0+0 '" +
                    folderForShots + "/strip-" + std::to_string(dpi) + ".png'");
        }

        const Shot shot = screenshot(area);
        int nearKey = 0;
        std::string first;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                const Rgb p = shot.at({x, y});
                if (std::hypot(p.r, p.g, p.b - 255) <= 60 && ++nearKey <= 5) {
                    first += " (" + std::to_string(x) + "," + std::to_string(y) + "): " + std::to_string(p.r) + "," +
                             std::to_string(p.g) + "," + std::to_string(p.b) + ";";
                }
            }
        }
        EXPECT_EQ(nearKey, 0) << dpi << " dpi, pixels near the key:" << first;
        // The pictures fill their scaled places: points near two corners of their tiles are drawn.
        for (const ControlId id : {ControlId::VolumeDown, ControlId::VolumeUp}) {
            const Rect& b = StripLayout().control(id).bounds;
            for (const Point p : {Point{b.left + 4, b.top + 4}, Point{b.left + 17, b.top + 17}}) {
                EXPECT_NE(shot.at(scale(p)), (Rgb{255, 255, 255})) << dpi << " dpi, at " << p.x << "," << p.y;
            }
        }

        click(scale(VolumeUp));
        EXPECT_TRUE(eventually([&] {
            const auto now = endpoint.get(0);
            return now && aboutEqual(onScale(now->first), onScale(0.5) + 6553);
        })) << dpi << " dpi: \"Звук +\" did not step the level";
        clickAgain(scale(ClosePicture));
        EXPECT_EQ(strip.wait(), std::optional<DWORD>(0)) << dpi << " dpi: \"Закрити\" did not close it";
    }
}

// A classic or high-contrast scheme may make the highlight, the 3-D faces and their edges pure blue.
// The muted bar, which the strip has the system draw in the scheme's colours (as the system draws
// every bar where no visual style does), still shows, every pixel of it, its edge included, in the
// blue just off the key: nothing the strip draws is the key's colour. (The scheme changed while the
// strip runs, and the bar without the visual style: see the view's tests; Wine's programs keep the
// colours they started with, and a program started without the visual style changes the session's
// measures for every program after it.)
TEST_F(StripE2E, TheBarShowsWhenTheSchemesColoursAreTheKeysBlue) {
    ASSERT_TRUE(endpoint.run("reset level 0 0.5 mute 0 1"));
    const Backdrop under(Rect::fromSize(0, 0, 349, 62), RGB(Red.r, Red.g, Red.b));
    const windows_test::SchemeColours blue(
        {COLOR_HIGHLIGHT, COLOR_BTNFACE, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT}, RGB(0, 0, 255));
    StripProgram strip(folder.path());
    ASSERT_NE(strip.waitForStrip(), nullptr);
    ASSERT_TRUE(eventually([] { return screenshot(Rect::fromSize(0, 0, 320, 30)).at(Background) == Red; }))
        << "the strip is not on the screen";
    const Rect bar = StripLayout().control(ControlId::LevelBar).bounds;
    // Drawn in the blue off the key, the edge's corners too, and see-through nowhere.
    std::string problem = "not drawn yet";
    const bool shows = eventually([&] {
        const Shot shot = screenshot(bar);
        std::string holes;
        for (int y = bar.top; y < bar.bottom; ++y) {
            for (int x = bar.left; x < bar.right; ++x) {
                if (shot.at({x, y}) == Red && holes.size() < 60) {
                    holes += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
                }
            }
        }
        const bool offTheKey = shot.at({bar.left, bar.top}) == Rgb{0, 0, 254} &&
                               shot.at({bar.right - 1, bar.bottom - 1}) == Rgb{0, 0, 254} &&
                               shot.at({bar.right - 2, (bar.top + bar.bottom) / 2}) == Rgb{0, 0, 254};
        problem = !holes.empty() ? "see-through at" + holes : offTheKey ? "" : "not in the blue off the key";
        return problem.empty();
    });
    EXPECT_TRUE(shows) << problem;
    clickAgain(ClosePicture);
    EXPECT_EQ(strip.wait(), std::optional<DWORD>(0));
}

// ---- The volume ------------------------------------------------------------------------------

TEST_F(StripE2E, TheButtonsStepTheEndpointAndTheBarFollowsItAndTheDefaultDevice) {
    ASSERT_TRUE(endpoint.run("level 0 0.305180"));  // 20000 of 65535
    StripProgram strip(folder.path());
    ASSERT_NE(strip.waitForStrip(), nullptr);
    EXPECT_TRUE(eventually([&] { return aboutEqual(strip.barPosition(), 20000); })) << strip.barPosition();

    // "Звук +": a tenth of the range up, on the endpoint itself.
    click(VolumeUp);
    EXPECT_TRUE(eventually([&] {
        const auto now = endpoint.get(0);
        return now && aboutEqual(onScale(now->first), 26553);
    })) << "the endpoint is at "
        << endpoint.get(0).value_or(std::pair{-1.0, false}).first;

    // Changed from outside: the bar follows.
    ASSERT_TRUE(endpoint.run("level 0 0.75"));
    EXPECT_TRUE(eventually([&] { return aboutEqual(strip.barPosition(), 49151); })) << strip.barPosition();

    // Another device becomes the default: the bar shows it, and the buttons step it.
    ASSERT_TRUE(endpoint.run("level 1 0.2 default 1"));
    EXPECT_TRUE(eventually([&] { return aboutEqual(strip.barPosition(), 13107); })) << strip.barPosition();
    clickAgain(VolumeUp);
    EXPECT_TRUE(eventually([&] {
        const auto now = endpoint.get(1);
        return now && aboutEqual(onScale(now->first), 19660);
    }));

    // A double-click on "Звук -" is one step down, not two (the next click on "Звук +" then puts
    // it back where it was).
    std::this_thread::sleep_for(std::chrono::milliseconds(GetDoubleClickTime() + 200));
    runUnix("xdotool mousemove " + std::to_string(VolumeDown.x) + " " + std::to_string(VolumeDown.y) +
            " click --repeat 2 --delay 80 1");
    EXPECT_TRUE(eventually([&] {
        const auto now = endpoint.get(1);
        return now && aboutEqual(onScale(now->first), 13107);
    }));
    clickAgain(VolumeUp);
    EXPECT_TRUE(eventually([&] {
        const auto now = endpoint.get(1);
        return now && aboutEqual(onScale(now->first), 19660);
    })) << "the endpoint is at "
        << onScale(endpoint.get(1).value_or(std::pair{-1.0, false}).first);
    EXPECT_TRUE(aboutEqual(onScale(endpoint.get(0)->first), 49151)) << "the old device was written";
}

// A real wheel (X buttons 4 and 5, which Wine turns into WM_MOUSEWHEEL for the window under the
// pointer) over the bar and over the strip: a twentieth of the range per notch, on the endpoint.
TEST_F(StripE2E, TheWheelOverTheBarAndTheStripTurnsTheLevelATwentiethPerNotch) {
    ASSERT_TRUE(endpoint.run("level 0 0.5"));
    StripProgram strip(folder.path());
    ASSERT_NE(strip.waitForStrip(), nullptr);
    const int start = onScale(0.5);
    ASSERT_TRUE(eventually([&] { return aboutEqual(strip.barPosition(), start); })) << strip.barPosition();
    const auto endpointAt = [&](int level) {
        return eventually([&] {
            const auto now = endpoint.get(0);
            return now && aboutEqual(onScale(now->first), level);
        });
    };
    const int notch = 65535 / 20;
    move(Bar);
    ASSERT_TRUE(eventually([&] { return cursor() == Bar; }));

    runUnix("xdotool mousemove " + std::to_string(Bar.x) + " " + std::to_string(Bar.y) +
            " click --repeat 2 --delay 100 4");
    EXPECT_TRUE(endpointAt(start + 2 * notch)) << "after two notches up over the bar: "
                                               << onScale(endpoint.get(0).value_or(std::pair{-1.0, false}).first);
    runUnix("xdotool mousemove " + std::to_string(Handle.x) + " " + std::to_string(Handle.y) + " click 5");
    EXPECT_TRUE(endpointAt(start + notch)) << "after a notch down over the handle: "
                                           << onScale(endpoint.get(0).value_or(std::pair{-1.0, false}).first);
    EXPECT_TRUE(eventually([&] { return aboutEqual(strip.barPosition(), start + notch); }))
        << strip.barPosition();
}

TEST_F(StripE2E, NoEndpointIsToldInABoxBeforeTheStripComes) {
    ASSERT_TRUE(endpoint.run("default none"));
    StripProgram strip(folder.path());
    std::optional<Box> box;
    ASSERT_TRUE(eventually([&] { return (box = boxOf(strip.pid())).has_value(); }));
    EXPECT_EQ(box->caption, L"Регулятор звуку QX");
    EXPECT_EQ(box->text, L"Hемає міксера!!!");
    EXPECT_TRUE(windowsOf(strip.pid(), L"VolumeStrip").empty()) << "the strip shows only after the box";

    const HWND ok = FindWindowExW(box->window, nullptr, L"Button", nullptr);
    ASSERT_NE(ok, nullptr);
    const Rect button = rectOf(ok);
    click(Point{(button.left + button.right) / 2, (button.top + button.bottom) / 2});
    ASSERT_NE(strip.waitForStrip(), nullptr);
    EXPECT_EQ(strip.barPosition(), 0);
    click(VolumeUp);
    click(Bar);
    EXPECT_EQ(strip.barPosition(), 0);
    EXPECT_TRUE(strip.running());
}

// ---- The notification area and the menu --------------------------------------------------------

// Whether a menu opened for a point lies there: its top-left corner at the point, or, where it
// would not fit on the screen, moved or flipped just enough to fit (Wine moves it, Windows flips it).
bool menuAt(const Rect& menu, Point at) {
    const Rect screen = Rect::fromSize(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const bool inside = menu.left >= screen.left && menu.top >= screen.top && menu.right <= screen.right &&
                        menu.bottom <= screen.bottom;
    const bool across = menu.left == at.x || menu.right == at.x || menu.right == screen.right;
    const bool down =
        menu.top == at.y || menu.bottom == at.y || menu.bottom == work.bottom || menu.bottom == screen.bottom;
    return inside && across && down;
}

TEST_F(StripE2E, TheMenuOpensAtThePointerOnTheStripAndOnTheIconAndARealClickChoosesAnItem) {
    StripProgram strip(folder.path());
    ASSERT_NE(strip.waitForStrip(), nullptr);
    std::vector<HWND> menus;
    const auto menuOpens = [&] { return !(menus = windowsOf(strip.pid(), L"#32768")).empty(); };

    // A right-click on the strip, and the menu's corner is where the pointer is.
    click(Handle, 3);
    ASSERT_TRUE(eventually(menuOpens));
    EXPECT_EQ(rectOf(menus.front()).left, Handle.x);
    EXPECT_EQ(rectOf(menus.front()).top, Handle.y);
    runUnix("xdotool key Escape");
    ASSERT_TRUE(eventually([&] { return !menuOpens(); }));

    std::vector<Rect> icons;
    ASSERT_TRUE(eventually([&] { return (icons = trayIcons()).size() == 1; })) << "docked: " << icons.size();
    const Point onIcon{(icons[0].left + icons[0].right) / 2, (icons[0].top + icons[0].bottom) / 2};
    // The right button released on the icon. Wine 8 does not hand real X clicks on an icon docked
    // in trayer to the icon (its server finds the tray host's window there): the shell's message is
    // sent as the shell sends it, with the pointer on the icon; the rest is real.
    move(onIcon);
    ASSERT_TRUE(eventually([&] { return cursor() == onIcon; }));
    PostMessageW(strip.iconWindow(), WM_USER + 100, 1, WM_RBUTTONUP);
    ASSERT_TRUE(eventually(menuOpens));
    const Rect menu = rectOf(menus.front());
    EXPECT_TRUE(menuAt(menu, onIcon)) << "menu " << menu.left << "," << menu.top << " - " << menu.right << ","
                                      << menu.bottom << "; pointer " << onIcon.x << "," << onIcon.y;

    // Its last item, "Закрити регулятор": the program saves, takes its icon away and ends.
    click(Point{(menu.left + menu.right) / 2, menu.bottom - 12});
    EXPECT_EQ(strip.wait(), std::optional<DWORD>(0));
    EXPECT_TRUE(std::filesystem::exists(strip.settingsFile()));
    EXPECT_TRUE(eventually([] { return trayIcons().empty(); })) << "the icon stayed";
}

TEST_F(StripE2E, ATaskbarCreatedBroadcastPutsTheIconBack) {
    StripProgram strip(folder.path());
    ASSERT_NE(strip.waitForStrip(), nullptr);
    ASSERT_TRUE(eventually([] { return trayIcons().size() == 1; }));

    // The shell forgets the icon, as a shell that restarts does.
    NOTIFYICONDATAW gone{};
    gone.cbSize = sizeof gone;
    gone.hWnd = strip.iconWindow();
    gone.uID = 1;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &gone));
    ASSERT_TRUE(eventually([] { return trayIcons().empty(); }));

    SendNotifyMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(eventually([] { return trayIcons().size() == 1; }));
    EXPECT_TRUE(strip.running());
}

// ---- Its place, kept between runs ------------------------------------------------------------

TEST_F(StripE2E, ClosingWritesTheSettingsAsOnLinuxAndARestartComesBackThere) {
    {
        StripProgram strip(folder.path());
        const HWND window = strip.waitForStrip();
        ASSERT_NE(window, nullptr);
        // Dragged by its handle, 100 right and 50 down.
        press(Handle);
        move(offset(Handle, 40, 20));
        move(offset(Handle, 100, 50));
        release(offset(Handle, 100, 50));
        ASSERT_TRUE(eventually([&] { return rectOf(window) == Rect::fromSize(100, 50, 309, 22); }))
            << rectOf(window).left << "," << rectOf(window).top;
        click(offset(ClosePicture, 100, 50));
        ASSERT_EQ(strip.wait(), std::optional<DWORD>(0));
        // Byte for byte what the Linux program writes: Windows-1251, CRLF.
        EXPECT_EQ(readBytes(strip.settingsFile()),
                  "[\xD0\xEE\xE7\xEC\xB3\xF9\xE5\xED\xED\xFF]\r\nTop=50\r\nLeft=100\r\n"
                  "[\xD1\xF2\xE0\xED]\r\nSnap=1\r\n");
    }
    StripProgram again(folder.path());
    const HWND window = again.waitForStrip();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(rectOf(window), Rect::fromSize(100, 50, 309, 22));
}

// The session ends: the place is on the disk before the system hears back, and the program ends.
TEST_F(StripE2E, TheEndOfTheSessionSavesThePlace) {
    StripProgram strip(folder.path());
    const HWND window = strip.waitForStrip();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_FALSE(std::filesystem::exists(strip.settingsFile()));
    SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(
        readBytes(strip.settingsFile()),
        "[\xD0\xEE\xE7\xEC\xB3\xF9\xE5\xED\xED\xFF]\r\nTop=0\r\nLeft=0\r\n[\xD1\xF2\xE0\xED]\r\nSnap=1\r\n");
    EXPECT_EQ(strip.wait(), std::optional<DWORD>(0));
}

// ---- The show command it was started with ----------------------------------------------------

TEST_F(StripE2E, StartedMinimisedItWaitsBehindATaskbarButtonAndComesBackWithTheLevelOfNow) {
    ASSERT_TRUE(endpoint.run("level 0 0.5"));
    StripProgram strip(folder.path(), SW_SHOWMINNOACTIVE);
    std::vector<HWND> buttons;
    ASSERT_TRUE(
        eventually([&] { return !(buttons = windowsOf(strip.pid(), L"VolumeStripApplication")).empty(); }));
    EXPECT_TRUE(IsIconic(buttons.front()));
    EXPECT_EQ(textOf(buttons.front()), L"Регулятор звуку QX");
    EXPECT_TRUE(windowsOf(strip.pid(), L"VolumeStrip").empty());

    // Changed while the strip is away; the button is restored, as from the taskbar.
    ASSERT_TRUE(endpoint.run("level 0 0.9"));
    PostMessageW(buttons.front(), WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_NE(strip.waitForStrip(), nullptr);
    EXPECT_TRUE(eventually([&] { return windowsOf(strip.pid(), L"VolumeStripApplication").empty(); }));
    EXPECT_TRUE(eventually([&] { return aboutEqual(strip.barPosition(), onScale(0.9)); }))
        << strip.barPosition();
}

// A shortcut set to run maximised: the system gives the strip the whole screen, and its right-hand
// pictures go to the right edge with the bar stretched up to them, where a real click finds them.
TEST_F(StripE2E, StartedMaximisedItsRightPicturesFollowTheRightEdgeAndTakeTheirClicks) {
    ASSERT_TRUE(endpoint.run("level 0 0.5"));
    StripProgram strip(folder.path(), SW_SHOWMAXIMIZED);
    const HWND w = strip.waitForStrip();
    ASSERT_NE(w, nullptr);
    // The window's size is the sign: Wine may drop the maximised mark once openbox has answered
    // (it does so in some runs and not in others, the program's own code no different), and the
    // window keeps the size it was given.
    Rect at{};
    ASSERT_TRUE(eventually([&] { return (at = rectOf(w)).width() > 309; })) << at.width();
    const int stretch = at.width() - 309;
    EXPECT_TRUE(eventually([&] { return rectOf(strip.bar()).right == at.right - (309 - 264); }))
        << rectOf(strip.bar()).right << " in " << at.right;

    const auto onStrip = [&](Point p, int dx) { return Point{at.left + p.x + dx, at.top + p.y}; };
    click(onStrip(VolumeUp, stretch));
    EXPECT_TRUE(eventually([&] { return aboutEqual(strip.barPosition(), onScale(0.6)); })) << strip.barPosition();
    clickAgain(onStrip(ClosePicture, stretch));
    EXPECT_EQ(strip.wait(), std::optional<DWORD>(0));
}

// Against Wine's own endpoint, in a prefix where nothing stands in for it (see CMakeLists.txt): it
// reads 1.0 and refuses every write.
TEST(WinesOwnEndpoint, TheProgramStartsWithAFullBarAndARefusedWriteIsNoCrash) {
    const char* expected = std::getenv("VOLUME_STRIP_EXPECT_WINE_ENDPOINT");
    if (!expected || std::string(expected) != "1") {
        GTEST_SKIP() << "no sound server for Wine's own endpoint";
    }
    WindowsTempFolder folder{L"volume-strip-e2e"};
    StripProgram strip(folder.path());
    ASSERT_NE(strip.waitForStrip(), nullptr);
    EXPECT_TRUE(eventually([&] { return strip.barPosition() == 65535; })) << strip.barPosition();

    click(VolumeDown);
    clickAgain(Bar);
    EXPECT_TRUE(eventually([&] { return strip.barPosition() == 65535; })) << strip.barPosition();
    EXPECT_TRUE(strip.running());
    clickAgain(ClosePicture);
    EXPECT_EQ(strip.wait(), std::optional<DWORD>(0));
}

}  // namespace
