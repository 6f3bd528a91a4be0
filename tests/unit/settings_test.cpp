#include "strip_fixture.h"

#include "core/settings/settings_file.h"
#include "tests/unicode_text.h"

TEST(ReadInteger, DecimalAndHexadecimalWithinThirtyTwoBits) {
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"10", 10},
        {"+10", 10},
        {"-5", -5},
        {"0x10", 16},
        {"0X1f", 31},
        {"$10", 16},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", {}},
        {"$100000000", {}},
        {"", {}},
        {"word", {}},
        {"10px", {}},
        {"0x", {}},
        {"$", {}},
        {"-", {}},
        {"1 0", {}},
        {"0x1g", {}},
        {"99999999999999999999", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readInteger(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(SettingsPath, ExtensionOfTheFileNameBecomesIni) {
    EXPECT_EQ(settingsPathFor("/opt/strip/volume-strip"), "/opt/strip/volume-strip.ini");
    EXPECT_EQ(settingsPathFor("/opt/strip/strip.exe"), "/opt/strip/strip.ini");
    EXPECT_EQ(settingsPathFor("/opt/strip.d/volume-strip"), "/opt/strip.d/volume-strip.ini");
    EXPECT_EQ(settingsPathFor("/opt/a.b.c"), "/opt/a.b.ini");
}

TEST(LoadSettings, ValuesAndDefaults) {
    const struct {
        const char* file;  // nullptr: no file
        Point place;
        bool snap;
    } cases[] = {
        {nullptr, {0, 0}, true},
        {"[Розміщення]\r\nTop=0x10\r\n", {0, 16}, true},
        {"[Розміщення]\r\nTop=$10\r\n", {0, 16}, true},
        {"[Розміщення]\r\nTop=-5\r\nLeft=3\r\n", {3, -5}, true},  // restored exactly, not snapped
        {"[Стан]\r\nSnap=2\r\n", {0, 0}, true},
        {"[Стан]\r\nSnap=0\r\n", {0, 0}, false},
        {"[Стан]\r\nSnap=off\r\n", {0, 0}, true},
        {"[Стан]\r\nSnap=\r\n", {0, 0}, true},
        {"[Розміщення]\r\nTop=word\r\nLeft=\r\n", {0, 0}, true},
        {"[Розміщення]\r\nTop=99999999999\r\nLeft=12px\r\n", {0, 0}, true},
        {"[розміщення]\r\ntop = 40\r\nLEFT=\"70\"\r\n", {70, 40}, true},
        {"[Розміщення]\n Top=1000\nLeft=1700\n[Стан]\nSnap=0\n", {1700, 1000}, false},  // partly on screen
    };
    for (const auto& c : cases) {
        SimStrip s;
        if (c.file) {
            s.writeSettings(c.file);
        }
        s.start();
        const auto what = ::testing::Message() << (c.file ? c.file : "no file");
        EXPECT_EQ((Point{s.strip->bounds().left, s.strip->bounds().top}), c.place) << what;
        EXPECT_EQ(s.strip->snapping(), c.snap) << what;
        EXPECT_EQ(s.window.item(MenuItemId::SnapToEdges).checked, c.snap) << what;
    }
}

TEST(LoadSettings, APlaceOffEveryScreenComesBackOntoTheNearest) {
    const struct {
        const char* file;
        Point place;
    } cases[] = {
        {"[Розміщення]\r\nTop=100\r\nLeft=-5000\r\n", {0, 100}},
        {"[Розміщення]\r\nTop=5000\r\nLeft=2500\r\n", {1920 - 309, 1040 - 22}},
        {"[Розміщення]\r\nTop=-21\r\nLeft=-308\r\n", {-308, -21}},  // one pixel on screen: as saved
        // At the ends of the 32-bit range the strip's far edge must not wrap round onto the screen.
        {"[Розміщення]\r\nTop=2147483640\r\nLeft=100\r\n", {100, 1040 - 22}},
        {"[Розміщення]\r\nTop=2147483647\r\nLeft=2147483647\r\n", {1920 - 309, 1040 - 22}},
        {"[Розміщення]\r\nTop=-2147483648\r\nLeft=-2147483648\r\n", {0, 0}},
    };
    for (const auto& c : cases) {
        SimStrip s;
        s.writeSettings(c.file);
        s.start();
        EXPECT_EQ((Point{s.strip->bounds().left, s.strip->bounds().top}), c.place) << c.file;
        s.click(s.centre(ControlId::ClosePicture));
        EXPECT_NE(s.storedSettings().find("Top=" + std::to_string(c.place.y) + "\r\nLeft=" +
                                          std::to_string(c.place.x)),
                  std::string::npos)
            << c.file;
    }
}

TEST(SaveSettings, FirstCloseWritesTheThreeValuesInOrder) {
    SimStrip s;
    s.start();
    s.choose(MenuItemId::SnapToEdges);  // snap off, so the place below is kept as given
    s.choose(MenuItemId::SnapToEdges);
    s.strip->moveTo(100, 50);
    s.click(s.centre(ControlId::ClosePicture));
    EXPECT_EQ(s.storedSettings(), "[Розміщення]\r\nTop=50\r\nLeft=100\r\n[Стан]\r\nSnap=1\r\n");
    EXPECT_EQ(s.settings.files.at(SimStrip::SettingsFile).substr(0, 5), "[\xD0\xEE\xE7\xEC")
        << "stored in Windows-1251";
}

TEST(SaveSettings, KeepsEverythingElseInTheFile) {
    SimStrip s;
    s.writeSettings("; мої налаштування\n[Інше]\nkey=value\n\n[Розміщення]\nTop=5\nLeft=7\n[Стан]\nSnap=1\n");
    s.start();
    s.choose(MenuItemId::SnapToEdges);
    s.choose(MenuItemId::MiniMode);  // mini mode and a hidden strip are not saved, only the place
    s.choose(MenuItemId::HideToIcon);
    s.strip->moveTo(300, 200);
    s.choose(MenuItemId::Close);
    EXPECT_EQ(
        s.storedSettings(),
        "; мої налаштування\n[Інше]\nkey=value\n\n[Розміщення]\nTop=200\r\nLeft=300\r\n[Стан]\nSnap=0\r\n");
}

TEST(SaveSettings, TwoStripsLeaveTheValuesOfTheOneClosedLast) {
    SimStrip first;
    first.start();
    SimStrip second;
    second.settings.setExecutablePath(first.settings.executablePath());
    second.start();
    first.strip->moveTo(400, 300);
    second.strip->moveTo(800, 600);
    second.choose(MenuItemId::Close);
    first.choose(MenuItemId::Close);
    EXPECT_EQ(first.storedSettings(), "[Розміщення]\r\nTop=300\r\nLeft=400\r\n[Стан]\r\nSnap=1\r\n");
}

// The executable's path as the system reports it changes when the program is replaced on disk
// while it runs ("… (deleted)"), or moved: every save still goes to the file the settings were
// loaded from.
TEST(SaveSettings, GoesToTheFileLoadedAtStartWhenTheExecutablesPathChanges) {
    for (const char* later : {"/sim/volume-strip (deleted)", "/elsewhere/volume-strip"}) {
        SimStrip s;
        s.writeSettings("[Розміщення]\r\nTop=40\r\nLeft=70\r\n");
        s.start();
        s.settings.setExecutablePath(later);
        s.choose(MenuItemId::HideIcon);  // a save
        EXPECT_EQ(s.storedSettings(), "[Розміщення]\r\nTop=40\r\nLeft=70\r\n[Стан]\r\nSnap=1\r\n") << later;
        s.strip->moveTo(300, 200);
        s.choose(MenuItemId::Close);  // and another
        EXPECT_EQ(s.storedSettings(), "[Розміщення]\r\nTop=200\r\nLeft=300\r\n[Стан]\r\nSnap=1\r\n") << later;
        EXPECT_EQ(s.settings.files.size(), 1u) << later;
    }
}

// A settings file saved as UTF-8 or UTF-16 by an editor is read, and saved back in its encoding.
TEST(SaveSettings, KeepsAUnicodeFileInItsEncoding) {
    for (const ini::Encoding encoding : test_text::UnicodeEncodings) {
        SimStrip s;
        s.settings.files[SimStrip::SettingsFile] =
            test_text::file(encoding, u"; мої налаштування\r\n[Розміщення]\r\nTop=40\r\nLeft=70\r\n");
        s.start();
        const char* what = test_text::nameOf(encoding);
        EXPECT_EQ((Point{s.strip->bounds().left, s.strip->bounds().top}), (Point{70, 40})) << what;
        s.strip->moveTo(300, 200);
        s.choose(MenuItemId::Close);
        EXPECT_EQ(s.settings.files.at(SimStrip::SettingsFile),
                  test_text::file(encoding,
                                  u"; мої налаштування\r\n[Розміщення]\r\nTop=200\r\nLeft=300\r\n"
                                  u"[Стан]\r\nSnap=1\r\n"))
            << what;
    }
}
