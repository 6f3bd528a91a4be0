// The notification-area icon under Wine, with Wine's own shell: the pointer's messages told as
// gestures, and the icon put back by a new shell.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <variant>
#include <vector>

#include "adapters/win32/win32_notification_icon.h"

namespace {

// ---- The notification icon ----------------------------------------------------------------

// Whether the shell holds an icon of (window, 1): only then does it take a change to it.
bool shellHolds(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = Win32NotificationIcon::IconId;
    data.uFlags = NIF_TIP;
    return Shell_NotifyIconW(NIM_MODIFY, &data);
}

class IconTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(icon.handle(), nullptr);
        icon.setSink([this](const Event& e) { events.push_back(e); });
    }
    Win32NotificationIcon icon{GetModuleHandleW(nullptr)};
    std::vector<Event> events;
};

// The size of an icon's image.
int widthOf(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) {
        return 0;
    }
    BITMAP colour{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof colour, &colour);
    if (info.hbmColor) {
        DeleteObject(info.hbmColor);
    }
    DeleteObject(info.hbmMask);
    return colour.bmWidth;
}

// The scale of the icon's monitor changes (the system tells its window): the shell is given the
// icon again at the new scale's size, and keeps it.
TEST_F(IconTest, AChangedScaleGivesTheShellTheIconAtItsNewSize) {
    icon.show("Регулятор звуку QX");
    ASSERT_TRUE(icon.inArea());
    EXPECT_EQ(widthOf(icon.icon()), GetSystemMetrics(SM_CXSMICON));
    for (const UINT dpi : {144u, 192u, 120u, 96u}) {
        RECT suggested{0, 0, 0, 0};
        SendMessageW(icon.handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        // The small icon's size at 100 % (the test's screen), scaled.
        EXPECT_EQ(widthOf(icon.icon()), MulDiv(GetSystemMetrics(SM_CXSMICON), static_cast<int>(dpi), 96))
            << dpi;
        EXPECT_TRUE(shellHolds(icon.handle())) << dpi;
    }
    icon.hide();
}

TEST_F(IconTest, ThePointerOnTheIconIsToldAsGestures) {
    struct Case {
        UINT mouse;
        std::optional<IconInput> input;
    };
    const Case cases[] = {
        {WM_MOUSEMOVE, IconInput{IconGesture::Move, MouseButton::Left}},
        {WM_LBUTTONDOWN, IconInput{IconGesture::Press, MouseButton::Left}},
        {WM_LBUTTONUP, IconInput{IconGesture::Release, MouseButton::Left}},
        {WM_LBUTTONDBLCLK, IconInput{IconGesture::DoubleClick, MouseButton::Left}},
        {WM_RBUTTONDOWN, IconInput{IconGesture::Press, MouseButton::Right}},
        {WM_RBUTTONUP, IconInput{IconGesture::Release, MouseButton::Right}},
        {WM_RBUTTONDBLCLK, IconInput{IconGesture::DoubleClick, MouseButton::Right}},
        {WM_MBUTTONDOWN, IconInput{IconGesture::Press, MouseButton::Middle}},
        {WM_MBUTTONUP, IconInput{IconGesture::Release, MouseButton::Middle}},
        {WM_MBUTTONDBLCLK, IconInput{IconGesture::DoubleClick, MouseButton::Middle}},
        {WM_MOUSEWHEEL, IconInput{IconGesture::Wheel, MouseButton::Left}},
        {WM_KEYDOWN, std::nullopt},
        {WM_CONTEXTMENU, std::nullopt},
    };
    for (const Case& c : cases) {
        events.clear();
        SendMessageW(icon.handle(), WM_USER + 100, Win32NotificationIcon::IconId, c.mouse);
        if (!c.input) {
            EXPECT_TRUE(events.empty()) << std::hex << c.mouse;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << std::hex << c.mouse;
        const auto& told = std::get<IconInput>(events[0]);
        EXPECT_EQ(told.gesture, c.input->gesture) << std::hex << c.mouse;
        EXPECT_EQ(told.button, c.input->button) << std::hex << c.mouse;
    }
}

TEST_F(IconTest, ANewShellGetsTheIconAgainUnlessItWasHidden) {
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    icon.show("Регулятор звуку");
    ASSERT_TRUE(icon.inArea());
    ASSERT_TRUE(shellHolds(icon.handle()));

    // The shell restarts: the old one's icons are gone.
    NOTIFYICONDATAW gone{};
    gone.cbSize = sizeof gone;
    gone.hWnd = icon.handle();
    gone.uID = Win32NotificationIcon::IconId;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &gone));
    ASSERT_FALSE(shellHolds(icon.handle()));
    SendMessageW(icon.handle(), taskbarCreated, 0, 0);
    EXPECT_TRUE(shellHolds(icon.handle()));
    EXPECT_TRUE(icon.inArea());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<IconAreaChanged>(events[0]));

    // Asked for twice (the core does when the area comes back): still one icon.
    icon.show("Регулятор звуку 1.1");
    EXPECT_TRUE(icon.inArea());

    events.clear();
    icon.hide();
    EXPECT_FALSE(icon.inArea());
    EXPECT_FALSE(shellHolds(icon.handle()));
    SendMessageW(icon.handle(), taskbarCreated, 0, 0);
    EXPECT_FALSE(shellHolds(icon.handle()));
    EXPECT_FALSE(icon.inArea());
    EXPECT_EQ(events.size(), 1u);

    // Asked to close from outside: the icon's window stays for the program's own close.
    SendMessageW(icon.handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(icon.handle()));
}

}  // namespace
