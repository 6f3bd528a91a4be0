// The strip window under Wine on the test's X server: the window as the system sees it, what it
// tells the core (the pointer, moves, screens, a close, the session's end) and when, its tooltips
// and its pointer.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "adapters/win32/dpi_scale.h"
#include "tests/windows/view_test_support.h"

namespace {

using namespace view_test;
using windows_test::pumpUntil;

// ---- The strip window ----------------------------------------------------------------------

TEST_F(ViewTest, TheStripIsABorderlessTopmostLayeredToolWindowKeyedOnBlue) {
    setBar(0, 65535, 30000);
    window.setVisible(true);

    const LONG style = GetWindowLongW(strip(), GWL_STYLE);
    const LONG exStyle = GetWindowLongW(strip(), GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU), 0);
    EXPECT_EQ(exStyle & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED),
              WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED);
    EXPECT_EQ(exStyle & WS_EX_APPWINDOW, 0);
    COLORREF key = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(strip(), &key, nullptr, &flags));
    EXPECT_EQ(key, RGB(0, 0, 255));
    EXPECT_EQ(flags, DWORD{LWA_COLORKEY});

    RECT r{};
    GetWindowRect(strip(), &r);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{0, 0, 309, 22}));
    EXPECT_TRUE(IsWindowVisible(strip()));

    // The bar: a segmented common-controls progress bar in its place, with the core's range.
    EXPECT_EQ(classOf(bar()), PROGRESS_CLASSW);
    EXPECT_EQ(GetWindowLongW(bar(), GWL_STYLE) & PBS_SMOOTH, 0);
    RECT b{};
    GetWindowRect(bar(), &b);
    MapWindowPoints(nullptr, strip(), reinterpret_cast<POINT*>(&b), 2);
    EXPECT_EQ((std::vector<LONG>{b.left, b.top, b.right, b.bottom}), (std::vector<LONG>{45, 3, 264, 20}));
    EXPECT_TRUE(IsWindowVisible(bar()));
    PBRANGE range{};
    SendMessageW(bar(), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 65535);
    EXPECT_EQ(SendMessageW(bar(), PBM_GETPOS, 0, 0), 30000);

    // Mini mode: the bar goes, the strip is 123 wide.
    layout.setMiniMode(true);
    window.setBounds(Rect::fromSize(0, 0, 123, 22));
    pushLayout();
    GetWindowRect(strip(), &r);
    EXPECT_EQ(r.right - r.left, 123);
    EXPECT_FALSE(IsWindowVisible(bar()));
}

TEST_F(ViewTest, MouseOnTheStripAndOnTheBarReachesTheCoreInStripPixels) {
    window.setVisible(true);
    struct Case {
        const char* what;
        bool onBar;
        UINT message;
        WPARAM buttons;  // held after the message
        POINT at;        // in the receiving window's client pixels
        Event expected;
        bool captured;  // the strip holds the pointer afterwards
    };
    const Case cases[] = {
        {"left press on the handle",
         false,
         WM_LBUTTONDOWN,
         MK_LBUTTON,
         {5, 5},
         MousePress{{5, 5}, MouseButton::Left, false},
         true},
        {"drag far off the strip",
         false,
         WM_MOUSEMOVE,
         MK_LBUTTON,
         {400, -7},
         MouseMove{{400, -7}, true},
         true},
        {"left release", false, WM_LBUTTONUP, 0, {6, 5}, MouseRelease{{6, 5}, MouseButton::Left}, false},
        {"second press of a double-click",
         false,
         WM_LBUTTONDBLCLK,
         MK_LBUTTON,
         {30, 5},
         MousePress{{30, 5}, MouseButton::Left, true},
         true},
        {"left up while the right is held",
         false,
         WM_LBUTTONUP,
         MK_RBUTTON,
         {30, 5},
         MouseRelease{{30, 5}, MouseButton::Left},
         true},
        {"right release", false, WM_RBUTTONUP, 0, {30, 5}, MouseRelease{{30, 5}, MouseButton::Right}, false},
        {"middle press",
         false,
         WM_MBUTTONDOWN,
         MK_MBUTTON,
         {290, 2},
         MousePress{{290, 2}, MouseButton::Middle, false},
         true},
        {"middle release",
         false,
         WM_MBUTTONUP,
         0,
         {290, 2},
         MouseRelease{{290, 2}, MouseButton::Middle},
         false},
        {"move without a button", false, WM_MOUSEMOVE, 0, {100, 1}, MouseMove{{100, 1}, false}, false},
        {"left press on the bar",
         true,
         WM_LBUTTONDOWN,
         MK_LBUTTON,
         {10, 2},
         MousePress{{55, 5}, MouseButton::Left, false},
         true},
        {"left release on the bar",
         true,
         WM_LBUTTONUP,
         0,
         {10, 2},
         MouseRelease{{55, 5}, MouseButton::Left},
         false},
        {"right press at the bar's corner",
         true,
         WM_RBUTTONDOWN,
         MK_RBUTTON,
         {0, 0},
         MousePress{{45, 3}, MouseButton::Right, false},
         true},
        {"right release on the bar",
         true,
         WM_RBUTTONUP,
         0,
         {0, 0},
         MouseRelease{{45, 3}, MouseButton::Right},
         false},
    };
    for (const Case& c : cases) {
        events.clear();
        SendMessageW(c.onBar ? bar() : strip(), c.message, c.buttons, MAKELPARAM(c.at.x, c.at.y));
        ASSERT_EQ(events.size(), 1u) << c.what;
        EXPECT_EQ(events[0].index(), c.expected.index()) << c.what;
        if (const auto* p = std::get_if<MousePress>(&events[0])) {
            const auto& e = std::get<MousePress>(c.expected);
            EXPECT_EQ(p->at, e.at) << c.what;
            EXPECT_EQ(p->button, e.button) << c.what;
            EXPECT_EQ(p->doubleClick, e.doubleClick) << c.what;
        } else if (const auto* m = std::get_if<MouseMove>(&events[0])) {
            EXPECT_EQ(m->at, std::get<MouseMove>(c.expected).at) << c.what;
            EXPECT_EQ(m->buttonHeld, std::get<MouseMove>(c.expected).buttonHeld) << c.what;
        } else if (const auto* r = std::get_if<MouseRelease>(&events[0])) {
            EXPECT_EQ(r->at, std::get<MouseRelease>(c.expected).at) << c.what;
            EXPECT_EQ(r->button, std::get<MouseRelease>(c.expected).button) << c.what;
        }
        EXPECT_EQ(GetCapture() == strip(), c.captured) << c.what;
    }
}

// The wheel's point comes in screen pixels, to the strip or first to the bar under the pointer;
// the core hears it in the strip's own, with the turn as the system counts it.
TEST_F(ViewTest, TheWheelOverTheStripOrTheBarIsToldAtThePointersPlaceOnTheStrip) {
    window.setBounds(Rect::fromSize(100, 50, 309, 22));
    window.setVisible(true);
    settle();
    struct Case {
        const char* what;
        bool onBar;
        POINT screen;
        short delta;
        Point at;
    };
    const Case cases[] = {
        {"a notch up over the handle", false, {105, 55}, 120, {5, 5}},
        {"a notch down over \"Закрити\"", false, {400, 60}, -120, {300, 10}},
        {"two notches up over the bar", true, {250, 61}, 240, {150, 11}},
        {"a part of a notch down over the bar", true, {146, 54}, -30, {46, 4}},
    };
    for (const Case& c : cases) {
        events.clear();
        SendMessageW(c.onBar ? bar() : strip(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(c.delta)),
                     MAKELPARAM(c.screen.x, c.screen.y));
        ASSERT_EQ(eventsOf<MouseWheel>().size(), 1u) << c.what;
        EXPECT_EQ(events.size(), 1u) << c.what;
        EXPECT_EQ(eventsOf<MouseWheel>()[0].at, c.at) << c.what;
        EXPECT_EQ(eventsOf<MouseWheel>()[0].delta, c.delta) << c.what;
    }
}

// The bar's client area as it draws itself, one pixel per COLORREF, row by row.
std::vector<COLORREF> barPixels(HWND bar) {
    RECT r{};
    GetClientRect(bar, &r);
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, r.right, r.bottom);
    ReleaseDC(nullptr, screen);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageW(bar, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < r.bottom; ++y) {
        for (int x = 0; x < r.right; ++x) {
            pixels.push_back(GetPixel(dc, x, y));
        }
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

// The colour of the bar's fill, as the bar draws itself: at its left end, half way down.
COLORREF fillOf(HWND bar) {
    RECT r{};
    GetClientRect(bar, &r);
    return barPixels(bar)[static_cast<std::size_t>(r.bottom / 2) * r.right + 6];
}

// A muted output holds the bar in the paused state, which looks unlike the normal one; the level
// it shows stays.
TEST_F(ViewTest, AMutedOutputPausesTheBarAndTheLevelStays) {
    setBar(0, 65535, 30000);
    window.setVisible(true);
    EXPECT_EQ(SendMessageW(bar(), PBM_GETSTATE, 0, 0), PBST_NORMAL);
    const COLORREF normal = fillOf(bar());
    for (const bool muted : {true, true, false, true, false}) {
        setBarMuted(muted);
        EXPECT_EQ(SendMessageW(bar(), PBM_GETSTATE, 0, 0), muted ? PBST_PAUSED : PBST_NORMAL) << muted;
        EXPECT_EQ(SendMessageW(bar(), PBM_GETPOS, 0, 0), 30000) << muted;
        EXPECT_EQ(fillOf(bar()) == normal, !muted) << muted << ": fill " << std::hex << fillOf(bar());
    }
}

// The user's scheme turns the highlight and the 3-D colours pure blue while the strip runs (the
// system tells every top-level window): the bar takes colours off the key at once. Muted, when the
// bar is drawn in the scheme's colours, no pixel of it is the key, nor unmuted where it is drawn
// without a visual style (a classic or high-contrast look). The scheme given back, the bar is in
// the system's colours again.
TEST_F(ViewTest, ASchemeTurnedToTheKeysBlueWhileTheStripRunsLeavesTheBarOffTheKey) {
    constexpr COLORREF Key = RGB(0, 0, 255), OffTheKey = RGB(0, 0, 254);
    setBar(0, 65535, 30000);
    setBarMuted(true);
    window.setVisible(true);
    settle();
    {
        const windows_test::SchemeColours blue(
            {COLOR_HIGHLIGHT, COLOR_BTNFACE, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT}, Key);
        settle();
        const std::vector<COLORREF> pixels = barPixels(bar());
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), Key), 0) << "pixels of the key's colour";
        EXPECT_GT(std::count(pixels.begin(), pixels.end(), OffTheKey), 0)
            << "the background is not the scheme's";
        // Unmuted, and drawn as without a visual style: the fill is off the key as well.
        setBarMuted(false);
        SetWindowTheme(bar(), L" ", L" ");
        const std::vector<COLORREF> classic = barPixels(bar());
        EXPECT_EQ(std::count(classic.begin(), classic.end(), Key), 0) << "pixels of the key's colour";
        EXPECT_GT(std::count(classic.begin(), classic.begin() + classic.size() / 4, OffTheKey), 0)
            << "the fill is not the scheme's";
    }
    settle();
    const std::vector<COLORREF> given = barPixels(bar());
    EXPECT_GT(std::count(given.begin(), given.begin() + given.size() / 4, GetSysColor(COLOR_HIGHLIGHT)), 0)
        << "the fill is not the system's highlight again";
}

// The strip's own moves come back from the system at once and are no news; a move by anyone else
// is told once, from the loop (never from inside the call that moved it), with the latest place.
TEST_F(ViewTest, MovesByTheSystemAreToldOnceFromTheLoopAndOwnMovesNever) {
    window.setVisible(true);
    window.setBounds(Rect::fromSize(100, 50, 309, 22));
    settle();
    EXPECT_TRUE(events.empty());

    SetWindowPos(strip(), nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(strip(), nullptr, 310, 210, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(events.empty()) << "told inside the call that moved it";
    settle();
    ASSERT_EQ(eventsOf<WindowMoved>().size(), 1u);
    EXPECT_EQ(eventsOf<WindowMoved>()[0].at, (Point{310, 210}));

    // The core snaps it; its answer is no new move.
    events.clear();
    onEvent = [this](const Event& e) {
        if (const auto* moved = std::get_if<WindowMoved>(&e)) {
            window.setBounds(Rect::fromSize(0, moved->at.y, 309, 22));
        }
    };
    SetWindowPos(strip(), nullptr, 6, 400, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    settle();
    settle();
    ASSERT_EQ(eventsOf<WindowMoved>().size(), 1u);
    EXPECT_EQ(eventsOf<WindowMoved>()[0].at, (Point{6, 400}));
    RECT r{};
    GetWindowRect(strip(), &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 400);
}

// A maximised start: the system sizes the window, and the core hears the size once, from the loop,
// in its own units; a size the core set itself is no news.
TEST_F(ViewTest, SizesByTheSystemAreToldOnceFromTheLoopAndOwnSizesNever) {
    window.setVisible(true);
    window.setBounds(Rect::fromSize(100, 50, 309, 22));
    window.setBounds(Rect::fromSize(100, 50, 123, 22));
    settle();
    EXPECT_TRUE(eventsOf<WindowResized>().empty());

    ShowWindow(strip(), SW_MAXIMIZE);
    EXPECT_TRUE(eventsOf<WindowResized>().empty()) << "told inside the call that sized it";
    settle();
    // A pop-up without a caption is given the whole monitor.
    RECT area{};
    GetWindowRect(strip(), &area);
    EXPECT_GT(area.right - area.left, 309);
    ASSERT_EQ(eventsOf<WindowResized>().size(), 1u);
    EXPECT_EQ(eventsOf<WindowResized>()[0].width, area.right - area.left);
    EXPECT_EQ(eventsOf<WindowResized>()[0].height, area.bottom - area.top);

    // The controls the core lays out on it follow, and that is no news either.
    events.clear();
    layout.setWidth(area.right - area.left);
    pushLayout();
    settle();
    EXPECT_TRUE(events.empty());
    RECT bar{};
    GetWindowRect(this->bar(), &bar);
    EXPECT_EQ(bar.right - bar.left, layout.control(ControlId::LevelBar).bounds.width());
    EXPECT_EQ(bar.right, area.right - (309 - 264));
}

// Inside the system's move loop the window goes where the loop's rectangle says: the core's snap
// is written there.
TEST_F(ViewTest, TheSystemsMoveLoopTakesTheCoresAnswer) {
    window.setVisible(true);
    onEvent = [this](const Event& e) {
        if (const auto* moved = std::get_if<WindowMoved>(&e)) {
            window.setBounds(Rect::fromSize(moved->at.x < 10 ? 0 : moved->at.x, moved->at.y, 309, 22));
        }
    };
    struct Case {
        RECT proposed;
        LONG left;
    };
    for (const Case& c : {Case{{7, 40, 316, 62}, 0}, Case{{70, 40, 379, 62}, 70}}) {
        events.clear();
        RECT r = c.proposed;
        EXPECT_TRUE(SendMessageW(strip(), WM_MOVING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&r)));
        ASSERT_EQ(eventsOf<WindowMoved>().size(), 1u);
        EXPECT_EQ(eventsOf<WindowMoved>()[0].at, (Point{c.proposed.left, 40}));
        EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<LONG>{c.left, 40, c.left + 309, 62}));
    }
    RECT where{};
    GetWindowRect(strip(), &where);
    EXPECT_EQ(where.left, 0) << "the strip moved itself inside the system's move loop";
}

TEST_F(ViewTest, ScreenChangesAreToldOnceFromTheLoop) {
    SendMessageW(strip(), WM_DISPLAYCHANGE, 24, MAKELPARAM(1280, 800));
    SendMessageW(strip(), WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
    EXPECT_TRUE(events.empty());
    settle();
    EXPECT_EQ(eventsOf<ScreensChanged>().size(), 1u);

    events.clear();
    SendMessageW(strip(), WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0);
    settle();
    EXPECT_TRUE(events.empty());
}

// A close from the system is the core's to carry out; the session's end is told before the
// system hears back, for it may end the process right after.
TEST_F(ViewTest, CloseAndTheSessionsEnd) {
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        LRESULT result;
        std::optional<std::size_t> event;  // the index of the event told, if any
    };
    const Case cases[] = {
        {"close", WM_CLOSE, 0, 0, Event(CloseRequest{}).index()},
        {"may the session end", WM_QUERYENDSESSION, 0, TRUE, std::nullopt},
        {"it ends", WM_ENDSESSION, TRUE, 0, Event(EndRequest{}).index()},
        {"it does not end after all", WM_ENDSESSION, FALSE, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        events.clear();
        EXPECT_EQ(SendMessageW(strip(), c.message, c.wParam, 0), c.result) << c.what;
        if (c.event) {
            ASSERT_EQ(events.size(), 1u) << c.what;
            EXPECT_EQ(events[0].index(), *c.event) << c.what;
        } else {
            EXPECT_TRUE(events.empty()) << c.what;
        }
        EXPECT_TRUE(IsWindow(strip())) << c.what;
    }
}

// ---- Tooltips and the pointer --------------------------------------------------------------

// The tooltips come once the strip has been drawn: its first sight does without them.
TEST_F(ViewTest, TooltipsComeAfterTheFirstPaintAndFollowTheControlsTopmostFirst) {
    EXPECT_EQ(window.strip().tooltips(), nullptr);
    window.setVisible(true);
    ASSERT_TRUE(pumpUntil([&] { return window.strip().tooltips() != nullptr; }));
    const HWND tips = window.strip().tooltips();
    EXPECT_EQ(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), 5);
    struct Case {
        POINT at;
        const wchar_t* text;
    };
    // The handle covers the first column of "Звук -", "Закрити" the last two of "Звук +".
    for (const Case& c : {Case{{21, 5}, L"Перемістити"}, Case{{22, 5}, L"Звук -"}, Case{{285, 5}, L"Звук +"},
                          Case{{286, 5}, L"Закрити"}, Case{{150, 1}, L"(none)"}}) {
        EXPECT_EQ(tooltipAt(tips, strip(), c.at), c.text) << c.at.x << "," << c.at.y;
    }
    EXPECT_EQ(tooltipAt(tips, bar(), POINT{5, 5}), L"Контроль");

    // Mini mode: the bar and its tooltip go, the pictures on the right follow the edge.
    layout.setMiniMode(true);
    pushLayout();
    EXPECT_EQ(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), 4);
    EXPECT_EQ(tooltipAt(tips, strip(), POINT{101, 5}), L"Закрити");
    EXPECT_EQ(tooltipAt(tips, strip(), POINT{80, 5}), L"Звук +");
    EXPECT_EQ(tooltipAt(tips, bar(), POINT{5, 5}), L"(none)");
}

TEST_F(ViewTest, TheHandPointsOverThePicturesOnly) {
    window.setVisible(true);
    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    struct Case {
        POINT at;
        HCURSOR cursor;
    };
    for (const Case& c : {Case{{5, 5}, hand}, Case{{30, 20}, hand}, Case{{300, 10}, hand},
                          Case{{150, 1}, arrow}, Case{{150, 10}, arrow}}) {
        SetCursorPos(c.at.x, c.at.y);
        ASSERT_TRUE(pumpUntil([&] {
            POINT p{};
            GetCursorPos(&p);
            return p.x == c.at.x && p.y == c.at.y;
        }));
        SetCursor(nullptr);
        SendMessageW(strip(), WM_SETCURSOR, reinterpret_cast<WPARAM>(strip()),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        EXPECT_EQ(GetCursor(), c.cursor) << c.at.x << "," << c.at.y;
    }
}

// ---- Scale: the core's logical units against the screen's device pixels ---------------------

TEST(DpiScale, LengthsPointersAndAreasConvertAndFlushEdgesStayFlush) {
    const DpiScale big(144);
    EXPECT_EQ((Point{big.toDevice(309), big.toDevice(22)}), (Point{464, 33}));
    EXPECT_EQ(big.toDevice(10), 15);
    EXPECT_EQ(big.pointerToLogical(Point{31, 16}), (Point{20, 10}));
    EXPECT_EQ(big.pointerToLogical(Point{-1, -2}), (Point{-1, -2}));
    EXPECT_EQ(big.toLogical(Point{301, -301}), (Point{201, -201}));

    struct Case {
        int dpi;
        Rect device;   // a monitor's work area
        Rect logical;  // as the core is told it: rounded inwards
    };
    const Case cases[] = {
        {96, {0, 0, 1366, 728}, {0, 0, 1366, 728}},
        {144, {0, 0, 1365, 727}, {0, 0, 910, 484}},
        {144, {-1366, 0, 0, 768}, {-910, 0, 0, 512}},
        {144, {1, 31, 1919, 1040}, {1, 21, 1279, 693}},
        {120, {0, 0, 1366, 728}, {0, 0, 1092, 582}},
        {192, {0, 0, 1365, 729}, {0, 0, 682, 364}},
    };
    for (const Case& c : cases) {
        DpiScale scale(c.dpi);
        const Rect l = scale.areaToLogical(c.device);
        EXPECT_EQ(l, c.logical) << c.dpi << " dpi, right " << c.device.right;
        const int w = scale.toDevice(309), h = scale.toDevice(22);
        // Flush with each corner of the logical area: flush with the device area's, at full size.
        struct Corner {
            Rect logical;
            Rect device;
        };
        for (const Corner& k : {Corner{Rect::fromSize(l.left, l.top, 309, 22),
                                       Rect::fromSize(c.device.left, c.device.top, w, h)},
                                Corner{Rect::fromSize(l.right - 309, l.bottom - 22, 309, 22),
                                       Rect::fromSize(c.device.right - w, c.device.bottom - h, w, h)}}) {
            EXPECT_EQ(scale.place(k.logical), k.device) << c.dpi << " dpi, right " << c.device.right;
            // And back: a strip the system puts flush is told flush.
            EXPECT_EQ(scale.placeToLogical(Point{k.device.left, k.device.top}, 309, 22),
                      (Point{k.logical.left, k.logical.top}))
                << c.dpi << " dpi, right " << c.device.right;
        }
    }
}

// At one and a half times the layout (144 dots per inch), as the core drives it: a strip put flush
// with the work area's right and bottom edges is flush on the screen; the pointer reaches the core
// in logical strip pixels, so the core's drag keeps the grip under the pointer.
TEST(ScaledView, FlushEdgesStayFlushAndTheGripStaysUnderThePointer) {
    Win32WindowSystem window{GetModuleHandleW(nullptr), SW_SHOWNOACTIVATE, AppTitle, 144};
    HWND strip = window.strip().handle();
    ASSERT_NE(strip, nullptr) << "no window: is DISPLAY set?";
    std::vector<Event> events;
    window.setSink([&events](const Event& e) { events.push_back(e); });
    StripLayout layout;
    window.setBounds(Rect::fromSize(100, 100, 309, 22));
    window.present(viewOf(layout));
    window.setVisible(true);
    settle();

    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
    const Rect work = window.monitors().at(0).workArea;
    RECT r{};

    window.setBounds(Rect::fromSize(work.right - 309, work.bottom - 22, 309, 22));
    GetWindowRect(strip, &r);
    EXPECT_EQ((std::vector<LONG>{r.right, r.bottom, r.right - r.left, r.bottom - r.top}),
              (std::vector<LONG>{info.rcWork.right, info.rcWork.bottom, 464, 33}));
    // A move by the system flush with those edges is told flush with the logical ones.
    window.setBounds(Rect::fromSize(100, 100, 309, 22));
    events.clear();
    SetWindowPos(strip, nullptr, info.rcWork.right - 464, info.rcWork.bottom - 33, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    settle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<WindowMoved>(events[0]).at, (Point{work.right - 309, work.bottom - 22}));

    // The bar at its scaled place; a press on its corner is the bar's logical corner.
    RECT b{};
    GetWindowRect(window.strip().bar(), &b);
    MapWindowPoints(nullptr, strip, reinterpret_cast<POINT*>(&b), 2);
    EXPECT_EQ((std::vector<LONG>{b.left, b.top, b.right, b.bottom}), (std::vector<LONG>{68, 5, 396, 30}));
    events.clear();
    SendMessageW(window.strip().bar(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 0));
    SendMessageW(window.strip().bar(), WM_LBUTTONUP, 0, MAKELPARAM(0, 0));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<MousePress>(events[0]).at, (Point{45, 3}));

    // A drag as the core does it: the strip moves by what the pointer moved, in logical units.
    window.setBounds(Rect::fromSize(100, 100, 309, 22));
    GetWindowRect(strip, &r);
    EXPECT_EQ((Point{r.left, r.top}), (Point{150, 150}));
    events.clear();
    SendMessageW(strip, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(31, 16));
    const POINT moved{31 + 150, 16 - 30};  // the pointer's place in the strip not yet moved
    SendMessageW(strip, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(moved.x, moved.y));
    ASSERT_EQ(events.size(), 2u);
    const Point grip = std::get<MousePress>(events[0]).at;
    const Point now = std::get<MouseMove>(events[1]).at;
    EXPECT_EQ(grip, (Point{20, 10}));
    EXPECT_EQ(now, (Point{120, -10}));
    window.setBounds(Rect::fromSize(100 + now.x - grip.x, 100 + now.y - grip.y, 309, 22));
    GetWindowRect(strip, &r);
    EXPECT_EQ((Point{r.left + 31, r.top + 16}), (Point{150 + 31 + 150, 150 + 16 - 30}))
        << "the grip left the pointer";
    SendMessageW(strip, WM_LBUTTONUP, 0, MAKELPARAM(31, 16));
}

}  // namespace
