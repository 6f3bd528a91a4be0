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
        {"[Розміщення]\r\nTop=-5\r\nLeft=3\r\n", {3, 0}, true},  // wholly on screen, not snapped
        {"[Стан]\r\nSnap=2\r\n", {0, 0}, true},
        {"[Стан]\r\nSnap=0\r\n", {0, 0}, false},
        {"[Стан]\r\nSnap=off\r\n", {0, 0}, true},
        {"[Стан]\r\nSnap=\r\n", {0, 0}, true},
        {"[Розміщення]\r\nTop=word\r\nLeft=\r\n", {0, 0}, true},
        {"[Розміщення]\r\nTop=99999999999\r\nLeft=12px\r\n", {0, 0}, true},
        {"[розміщення]\r\ntop = 40\r\nLEFT=\"70\"\r\n", {70, 40}, true},
        {"[Розміщення]\n Top=1000\nLeft=1700\n[Стан]\nSnap=0\n", {1611, 1000}, false},  // partly on screen
        {"[Розміщення]\r\nTop=300\r\nLeft=1000\r\n[Стан]\r\nSnap=0\r\n", {1000, 300}, false},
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

TEST(LoadSettings, APlaceNotWhollyOnScreenComesWhollyOntoTheNearestWorkArea) {
    const struct {
        const char* file;
        Point place;
    } cases[] = {
        {"[Розміщення]\r\nTop=100\r\nLeft=-5000\r\n", {0, 100}},
        {"[Розміщення]\r\nTop=5000\r\nLeft=2500\r\n", {1920 - 309, 1040 - 22}},
        {"[Розміщення]\r\nTop=-21\r\nLeft=-308\r\n", {0, 0}},  // one pixel on screen
        {"[Розміщення]\r\nTop=799\r\nLeft=1919\r\n", {1920 - 309, 799}},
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
        EXPECT_NE(s.storedSettings().find("Top=" + std::to_string(c.place.y) +
                                          "\r\nLeft=" + std::to_string(c.place.x)),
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

// A save puts its three values into the file in one replace, so that no file ever holds some of
// them and not the others; a save that cannot be written replaces nothing.
TEST(SaveSettings, EachSaveIsOneReplaceHoldingAllThreeValues) {
    SimStrip s;
    s.writeSettings("[Розміщення]\r\nTop=40\r\nLeft=70\r\n[Стан]\r\nSnap=1\r\n");
    s.start();
    EXPECT_EQ(s.settings.replaces, 0) << "loading writes nothing";
    s.choose(MenuItemId::SnapToEdges);  // snap off
    s.strip->moveTo(300, 200);
    s.choose(MenuItemId::HideIcon);
    EXPECT_EQ(s.settings.replaces, 1);
    EXPECT_EQ(s.storedSettings(), "[Розміщення]\r\nTop=200\r\nLeft=300\r\n[Стан]\r\nSnap=0\r\n");

    s.settings.readOnly.insert(SimStrip::SettingsFile);
    s.strip->moveTo(400, 100);
    s.choose(MenuItemId::Close);
    EXPECT_EQ(s.settings.replaces, 1);
    EXPECT_EQ(s.storedSettings(), "[Розміщення]\r\nTop=200\r\nLeft=300\r\n[Стан]\r\nSnap=0\r\n");
    s.settings.readOnly.clear();
    s.choose(MenuItemId::Close);
    EXPECT_EQ(s.settings.replaces, 2);
    EXPECT_EQ(s.storedSettings(), "[Розміщення]\r\nTop=100\r\nLeft=400\r\n[Стан]\r\nSnap=0\r\n");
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

// ---- Where the settings live ----

// Beside the executable when the file there can be kept (a portable copy); in the user's
// configuration folder when nothing can be kept there (an install in a folder that is not the
// user's); beside it again when the system names no configuration folder.
TEST(SettingsPlace, BesideTheExecutableUnlessNothingCanBeKeptThere) {
    const char* const Program = "/opt/strip/volume-strip";
    const SettingsPlace beside{"/opt/strip/volume-strip.ini", "", ""};
    const SettingsPlace perUser{"/home/olia/.config/volume-strip/volume-strip.ini",
                                "/home/olia/.config/volume-strip", "/opt/strip/volume-strip.ini"};
    const struct {
        const char* what;
        const char* executable;
        FileAccess access;
        const char* configFolder;
        SettingsPlace place;
    } cases[] = {
        {"writable or creatable", Program, FileAccess::Writable, "/home/olia/.config", beside},
        {"read-only by its owner", Program, FileAccess::ReadOnly, "/home/olia/.config", beside},
        {"closed", Program, FileAccess::Closed, "/home/olia/.config", perUser},
        {"closed, folder given with a slash", Program, FileAccess::Closed, "/home/olia/.config/", perUser},
        {"closed, no configuration folder", Program, FileAccess::Closed, "", beside},
        {"closed, on Windows",
         "C:\\Program Files\\Strip\\volume-strip.exe",
         FileAccess::Closed,
         "C:\\Users\\Оля\\AppData\\Roaming",
         {"C:\\Users\\Оля\\AppData\\Roaming\\volume-strip\\volume-strip.ini",
          "C:\\Users\\Оля\\AppData\\Roaming\\volume-strip", "C:\\Program Files\\Strip\\volume-strip.ini"}},
    };
    for (const auto& c : cases) {
        SimSettingsStorage storage(c.executable);
        storage.accessAt[settingsPathFor(c.executable)] = c.access;  // any other path: writable
        storage.configFolder = c.configFolder;
        EXPECT_EQ(settingsPlaceFor(storage), c.place) << c.what;
    }
}

// A program installed where the user may not write: the place is saved in the user's own folder,
// made at the first save and not before, in the same bytes; a restart comes back there.
TEST(SettingsPlace, AnInstalledStripKeepsItsPlaceInTheUsersFolder) {
    const std::string userFile = "/sim/home/.config/volume-strip/volume-strip.ini";
    SimStrip s;
    s.settings.accessAt[SimStrip::SettingsFile] = FileAccess::Closed;
    s.start();
    EXPECT_TRUE(s.settings.files.empty()) << "nothing is written at start";
    EXPECT_TRUE(s.settings.madeFolders.empty()) << "no folder is made at start";
    s.choose(MenuItemId::SnapToEdges);  // snap off
    s.strip->moveTo(100, 50);
    s.click(s.centre(ControlId::ClosePicture));

    EXPECT_TRUE(s.window.messages.empty());
    EXPECT_TRUE(s.window.quitRequested);
    EXPECT_EQ(s.settings.madeFolders, std::vector<std::string>{"/sim/home/.config/volume-strip"});
    ASSERT_EQ(s.settings.files.size(), 1u);
    EXPECT_EQ(s.settings.files.at(userFile),
              utf8ToCp1251("[Розміщення]\r\nTop=50\r\nLeft=100\r\n[Стан]\r\nSnap=0\r\n"));

    s.start();
    EXPECT_EQ((Point{s.strip->bounds().left, s.strip->bounds().top}), (Point{100, 50}));
    EXPECT_FALSE(s.strip->snapping());
}

// The file beside an installed program (an administrator's, or one saved while the copy could
// still write there) gives every value the user's own file lacks, and is never written.
TEST(SettingsPlace, TheFileBesideGivesWhatTheUsersFileLacks) {
    const std::string userFile = "/sim/home/.config/volume-strip/volume-strip.ini";
    const std::string beside = "[Розміщення]\r\nTop=5\r\nLeft=7\r\n[Стан]\r\nSnap=0\r\n";
    const struct {
        const char* user;  // nullptr: no file yet
        Point place;
        bool snap;
    } cases[] = {
        {nullptr, {7, 5}, false},
        {"[Розміщення]\r\nTop=40\r\n", {7, 40}, false},
        {"[Розміщення]\r\nTop=40\r\nLeft=70\r\n[Стан]\r\nSnap=1\r\n", {70, 40}, true},
        {"[Розміщення]\r\nTop=word\r\n", {7, 0}, false},  // there, but no number: not taken from beside
    };
    for (const auto& c : cases) {
        SimStrip s;
        s.settings.accessAt[SimStrip::SettingsFile] = FileAccess::Closed;
        s.writeSettings(beside);
        s.settings.missingFolders.clear();
        if (c.user) {
            s.settings.files[userFile] = utf8ToCp1251(c.user);
        }
        s.start();
        const char* what = c.user ? c.user : "no file of the user's";
        EXPECT_EQ((Point{s.strip->bounds().left, s.strip->bounds().top}), c.place) << what;
        EXPECT_EQ(s.strip->snapping(), c.snap) << what;
        s.strip->moveTo(300, 200);
        s.choose(MenuItemId::Close);
        EXPECT_TRUE(s.window.messages.empty()) << what;
        EXPECT_EQ(s.storedSettings(), beside) << what;
        EXPECT_NE(cp1251ToUtf8(s.settings.files[userFile]).find("Top=200\r\nLeft=300\r\n"), std::string::npos)
            << what;
    }
}

// When no place at all can be written the error box names the file the strip tried, and the
// strip stays. A file beside the executable that its owner made read-only stays the place: the
// save is refused there, never moved behind the owner's back.
TEST(SettingsPlace, WhenNothingCanBeWrittenTheBoxNamesTheFileTried) {
    const std::string userFile = "/sim/home/.config/volume-strip/volume-strip.ini";
    const struct {
        const char* what;
        FileAccess beside;
        const char* configFolder;
        bool userFileWritable;
        std::string tried;
    } cases[] = {
        {"user's folder not writable either", FileAccess::Closed, "/sim/home/.config", false, userFile},
        {"no user's folder", FileAccess::Closed, "", true, SimStrip::SettingsFile},
        {"read-only file beside", FileAccess::ReadOnly, "/sim/home/.config", true, SimStrip::SettingsFile},
    };
    for (const auto& c : cases) {
        SimStrip s;
        s.writeSettings("[Розміщення]\r\nTop=40\r\nLeft=70\r\n");
        s.settings.accessAt[SimStrip::SettingsFile] = c.beside;
        s.settings.configFolder = c.configFolder;
        if (!c.userFileWritable) {
            s.settings.accessAt[userFile] = FileAccess::Closed;
        }
        s.start();
        s.strip->moveTo(300, 200);
        s.click(s.centre(ControlId::ClosePicture));
        ASSERT_EQ(s.window.messages.size(), 1u) << c.what;
        EXPECT_EQ(s.window.messages[0].text, "Unable to write to " + c.tried + ".") << c.what;
        EXPECT_FALSE(s.window.quitRequested) << c.what;
        EXPECT_EQ(s.storedSettings(), "[Розміщення]\r\nTop=40\r\nLeft=70\r\n") << c.what;
        EXPECT_EQ(s.settings.files.size(), 1u) << c.what;
    }
}

// The place is settled once, at start: what the system says later does not move the saves.
TEST(SettingsPlace, SettledOnceAtStart) {
    SimStrip s;
    s.start();
    s.settings.accessAt[SimStrip::SettingsFile] = FileAccess::Closed;  // say, the folder's owner changed
    s.choose(MenuItemId::HideIcon);
    s.strip->moveTo(300, 200);
    s.choose(MenuItemId::Close);
    EXPECT_EQ(s.settings.accessQuestions, 1);
    EXPECT_TRUE(s.settings.madeFolders.empty());
    ASSERT_EQ(s.window.messages.size(), 2u) << "both saves tried the file beside, now closed";
    EXPECT_EQ(s.window.messages[1].text, std::string("Unable to write to ") + SimStrip::SettingsFile + ".");
}
