// The settings file on real files in a temporary folder, the same cases on every platform (Linux
// natively, Windows under Wine), each through the platform's own storage: what a save leaves on the
// disk, what is refused and left as it was, a save killed between its values or failing half-way,
// two programs saving at once, and a file far larger than any the program writes. What one
// platform alone has (owners, modes and links; attributes and the lock under every spelling of a
// path) is tested with its adapter.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ports/errors.h"
#include "support/ini/cp1251.h"
#include "support/ini/ini_text.h"
#include "support/settings/settings_disk.h"
#include "tests/settings/settings_helper.h"
#include "tests/settings/settings_platform.h"
#include "tests/unicode_text.h"

using namespace settings_test;

namespace {

const std::string Fallback = "(fallback)";

std::string flushError(SettingsFile& file) {
    try {
        file.flush();
        return "no error";
    } catch (const PlatformError& e) {
        return e.what();
    }
}

// Top, Left and Snap, in the order the program saves them.
struct Values {
    std::string top;
    std::string left;
    std::string snap;
};

// Of different lengths, so that a file cut short or run together shows.
const Values Before{"120", "-35", "1"};
const Values After{"40960", "7", "0"};

// The settings with a hand edit around them. A save replaces the value lines where they stand, so
// the three values decide every byte of the file.
std::string fileWith(const Values& v) {
    return utf8ToCp1251("; положення смужки\r\n[Розміщення]\r\nTop=" + v.top + "\r\nLeft=" + v.left +
                        "\r\n\r\n[Інше]\r\nkeep = me\r\n[Стан]\r\nSnap=" + v.snap + "\r\n");
}

// As the program saves: the three values, then the flush.
std::string save(SettingsFile& file, const Values& v) {
    file.write("Розміщення", "Top", v.top);
    file.write("Розміщення", "Left", v.left);
    file.write("Стан", "Snap", v.snap);
    return flushError(file);
}

class SettingsFileTest : public ::testing::Test {
protected:
    std::unique_ptr<SettingsFile> open(const std::string& file) { return storage->open(file); }
    // One value in a save of its own.
    std::string saveOne(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
        auto opened = open(file);
        opened->write(section, key, value);
        return flushError(*opened);
    }
    std::set<std::string> names() const { return namesIn(folder.path()); }

    TestFolder folder;
    std::unique_ptr<SettingsStorage> storage = platformStorage();
    const std::string path = folder.file("volume-strip.ini");
    const std::set<std::string> justTheFile{"volume-strip.ini"};
};

// ---- Reading ----

TEST_F(SettingsFileTest, WhatIsNoSettingsFileReadsAsNone) {
    makeFolder(folder.file("a-folder"));
    for (const char* name : {"missing.ini", "a-folder"}) {
        EXPECT_EQ(open(folder.file(name))->read("Main", "Top", Fallback), Fallback) << name;
    }
    EXPECT_EQ(open(folder.file("no-such-folder") + TestFolder::separator() + "x.ini")->read("M", "T", "x"),
              "x");
}

// The values of one load come from one version of the file, however another program saves between
// the reads.
TEST_F(SettingsFileTest, TheReadsOfOneLoadSeeOneVersionOfTheFile) {
    writeBytes(path, fileWith(Before));
    auto load = open(path);
    EXPECT_EQ(load->read("Розміщення", "Top", Fallback), Before.top);
    EXPECT_EQ(save(*open(path), After), "no error");
    EXPECT_EQ(load->read("Розміщення", "Left", Fallback), Before.left);
    EXPECT_EQ(load->read("Стан", "Snap", Fallback), Before.snap);
    EXPECT_EQ(open(path)->read("Розміщення", "Left", Fallback), After.left);
}

// ---- Saving ----

// How the text changes is support/ini's (tests/support/ini_text_test.cpp); here, that the new
// bytes replace the file exactly (no line ends translated) and nothing else stays in the folder.
TEST_F(SettingsFileTest, ASaveReplacesTheFileAndLeavesNothingElse) {
    struct Case {
        const char* what;
        const char* before;  // nullptr: no file yet
        const char* after;
    };
    const Case cases[] = {
        {"hand-edited file", "; mine\n[Window]\nTop = 1\n\n[Sound]\nMuted=0",
         "; mine\n[Window]\nTop=2\r\n\n[Sound]\nMuted=0"},
        {"no file yet", nullptr, "[Window]\r\nTop=2\r\n"},
    };
    for (const Case& c : cases) {
        removeFile(path);
        if (c.before != nullptr) {
            writeBytes(path, c.before);
        }
        EXPECT_EQ(saveOne(path, "Window", "Top", "2"), "no error") << c.what;
        EXPECT_EQ(readBytes(path), c.after) << c.what;
        EXPECT_EQ(names(), justTheFile) << c.what;
    }
}

// Byte for byte what the program writes on every platform; what the save wrote is what the same
// object reads next.
TEST_F(SettingsFileTest, StoresWindows1251WithCrlf) {
    auto file = open(path);
    EXPECT_EQ(save(*file, {"Ліворуч", "€5", "1"}), "no error");
    EXPECT_EQ(readBytes(path),
              "[\xD0\xEE\xE7\xEC\xB3\xF9\xE5\xED\xED\xFF]\r\n"
              "Top=\xCB\xB3\xE2\xEE\xF0\xF3\xF7\r\n"
              "Left=\x88"
              "5\r\n"
              "[\xD1\xF2\xE0\xED]\r\n"
              "Snap=1\r\n");
    EXPECT_EQ(file->read("розміщення", "top", Fallback), "Ліворуч");
    EXPECT_EQ(file->read("Розміщення", "Left", Fallback), "€5");
}

// A file an editor saved as UTF-8 or UTF-16 is read, and saved back in its own encoding.
TEST_F(SettingsFileTest, KeepsAUnicodeFileInItsEncoding) {
    for (const ini::Encoding encoding : test_text::UnicodeEncodings) {
        const char* what = test_text::nameOf(encoding);
        writeBytes(path, test_text::file(encoding, u"; мої\r\n[Розміщення]\r\nTop=10\r\n"));
        auto file = open(path);
        EXPECT_EQ(file->read("розміщення", "Top", Fallback), "10") << what;
        file->write("Розміщення", "Top", "20");
        file->write("Стан", "Snap", "1");
        EXPECT_EQ(flushError(*file), "no error") << what;
        EXPECT_EQ(readBytes(path),
                  test_text::file(encoding, u"; мої\r\n[Розміщення]\r\nTop=20\r\n[Стан]\r\nSnap=1\r\n"))
            << what;
        EXPECT_EQ(file->read("Стан", "Snap", Fallback), "1") << what;
    }
}

// ---- Failures: the exact message, the old file untouched, nothing left behind ----

TEST_F(SettingsFileTest, FailedSavesReportThePathAsGivenAndChangeNothing) {
    const std::string original = fileWith(Before);
    writeBytes(path, original);
    makeFolder(folder.file("a-folder"));
    const std::string sep(1, TestFolder::separator());

    struct Case {
        const char* what;
        std::string path;
        const char* value;
    };
    const Case cases[] = {
        {"path is a folder", folder.path() + sep + "." + sep + "a-folder", "1"},
        {"folder missing", folder.file("missing") + sep + "volume-strip.ini", "1"},
        {"line break in the value", folder.path() + sep + sep + "volume-strip.ini", "1\r\n[Evil]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saveOne(c.path, "Window", "Top", c.value), "Unable to write to " + c.path) << c.what;
    }
    // A key line that starts with "[" would read back as a section header.
    EXPECT_EQ(saveOne(path, "Window", " [Top]", "1"), "Unable to write to " + path);
    // One value that cannot be stored fails the whole save: the ones before it are not written
    // either.
    EXPECT_EQ(save(*open(path), {After.top, After.left, "1\n[Evil]"}), "Unable to write to " + path);

    EXPECT_EQ(readBytes(path), original);
    EXPECT_EQ(names(), (std::set<std::string>{"a-folder", "volume-strip.ini"}));
}

// A file its user made read-only is not replaced behind their back, whoever runs the strip (root
// too, whom the system would let write it), although the folder would take a new file in its place.
TEST_F(SettingsFileTest, AReadOnlyFileIsRefusedAndKept) {
    const std::string original = fileWith(Before);
    for (const ReadOnlyMark& mark : readOnlyMarks()) {
        removeFile(path);
        writeBytes(path, original);
        mark.set(path);
        EXPECT_EQ(save(*open(path), After), "Unable to write to " + path) << mark.what;
        EXPECT_EQ(readBytes(path), original) << mark.what;
        EXPECT_TRUE(mark.holds(path)) << mark.what;
        EXPECT_EQ(names(), justTheFile) << mark.what;
    }
}

// A save that fails half-way through writing (a full disk) leaves neither a torn file nor a
// temporary one.
TEST_F(SettingsFileTest, ASaveFailingHalfWayLeavesTheOldFile) {
    const std::string original = fileWith(Before);
    writeBytes(path, original);
    EXPECT_EQ(saveFailingHalfWay(path, "Розміщення", "Top", std::string(10000, '7')),
              "Unable to write to " + path);
    EXPECT_EQ(readBytes(path), original);
    EXPECT_EQ(names(), justTheFile);
}

// ---- Killed on the way ----

// The program saving, killed between its values, between the last of them and the replace, and
// once the new file is whole on the disk but not yet in place: the file is wholly as it was. A save
// that runs to its end leaves it wholly new. Whatever a killed save left beside the file, the next
// save sweeps away. The saves are the program's own (StripSettings over the platform's storage) in
// another process, which kills itself at the stop it is given (see runHelper).
TEST_F(SettingsFileTest, ASaveKilledBetweenItsValuesLeavesTheFileWhollyOldOrWhollyNew) {
    struct Case {
        const char* stop;
        int exitCode;
        const Values* holds;  // what the file holds after it
    };
    const Case cases[] = {
        {"after-top", Killed, &Before},
        {"after-left", Killed, &Before},
        {"after-snap", Killed, &Before},
        {"before-move", Killed, &Before},
        {"none", 0, &After},
    };
    for (const Case& c : cases) {
        writeBytes(path, fileWith(Before));
        Helper saving({"save", path, After.top, After.left, After.snap, c.stop});
        ASSERT_TRUE(saving.started()) << c.stop;
        EXPECT_EQ(saving.finish(), c.exitCode) << c.stop;
        EXPECT_EQ(readBytes(path), fileWith(*c.holds)) << c.stop;
        if (std::string(c.stop) == "before-move") {
            EXPECT_GT(names().size(), 1u) << "the killed save left its new file beside the old one";
        }
        EXPECT_EQ(save(*open(path), After), "no error") << c.stop;
        EXPECT_EQ(readBytes(path), fileWith(After)) << c.stop;
        EXPECT_EQ(names(), justTheFile) << c.stop;
    }
}

// ---- Two programs at once ----

// Each writer adds its keys in order, one save each, so any whole file holds, per writer, exactly
// the keys k0..k(n-1) with their values; a torn file or a lost save breaks that.
std::string checkSnapshot(const std::string& bytes, int saves, bool finished) {
    if (!bytes.empty() && !bytes.ends_with("\r\n")) {
        return "file ends mid-line";
    }
    for (int writer = 0; writer < 2; ++writer) {
        const std::string section = "Writer" + std::to_string(writer);
        bool gap = false;
        for (int i = 0; i < saves; ++i) {
            const std::optional<std::string> value = ini::readUtf8(bytes, section, keyName(i));
            if (!value) {
                gap = true;
                if (finished) {
                    return section + " lost " + keyName(i);
                }
            } else if (gap || *value != valueOf(writer, i)) {
                return section + " holds " + keyName(i) + "=" + *value + " out of order";
            }
        }
    }
    return {};
}

TEST_F(SettingsFileTest, TwoProgramsSavingAtOnceEachLeaveAWholeFile) {
    const int saves = savesPerWriter();
    Helper first({"keys", path, "0", std::to_string(saves)});
    Helper second({"keys", path, "1", std::to_string(saves)});
    ASSERT_TRUE(first.started() && second.started());

    // Whatever a reader finds at any moment is a whole file. The reader lets go of the file for a
    // while between its looks, as every reader of the program does, and for a while of its own each
    // time: under Wine a file that anyone has open cannot be replaced, whatever it shares, and a
    // reader in step with a writer's few tries to move its file into place would meet all of them.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pauseUs(1000, 5000);
    std::string problem;
    while (problem.empty() && !(first.ended() && second.ended())) {
        problem = checkSnapshot(readBytes(path), saves, false);
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
    }
    EXPECT_EQ(problem, "");
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(checkSnapshot(readBytes(path), saves, true), "");
    EXPECT_EQ(names(), justTheFile);
}

// ---- A file far larger than any the program writes ----

// start (Windows-1251 bytes) followed by lines of something else, to size bytes exactly.
std::string paddedTo(std::string start, std::size_t size) {
    start += utf8ToCp1251("[Інше]\r\n");
    for (int i = 0; start.size() + 64 < size; ++i) {
        start += "entry" + std::to_string(i) + "=a line of something else\r\n";
    }
    return start + std::string(size - start.size() - 2, ';') + "\r\n";
}

// Its beginning is read for the values, the whole lines of it: a value past it, or on the line it
// cuts, is not there. It is never written, and access says so beforehand.
TEST_F(SettingsFileTest, AFileTooLargeToRewriteIsReadFromItsBeginningAndNeverWritten) {
    std::string text = paddedTo(utf8ToCp1251("[Розміщення]\r\nTop=40\r\n"), settings::MaxFileSize - 20);
    text += utf8ToCp1251("[Стан]\r\n") + "Long=" + std::string(40, '7') + "\r\nSnap=0\r\n";
    ASSERT_LT(text.find("Long="), settings::MaxFileSize);
    ASSERT_GT(text.find("\r\nSnap="), settings::MaxFileSize);
    text = paddedTo(text, settings::MaxFileSize + 4096);
    writeBytes(path, text);

    auto file = open(path);
    EXPECT_EQ(file->read("Розміщення", "Top", Fallback), "40");
    EXPECT_EQ(file->read("Стан", "Long", Fallback), Fallback);
    EXPECT_EQ(file->read("Стан", "Snap", Fallback), Fallback);

    EXPECT_EQ(storage->access(path), FileAccess::ReadOnly);
    EXPECT_EQ(save(*open(path), After), "Unable to write to " + path);
    EXPECT_EQ(readBytes(path), text);
    EXPECT_EQ(names(), justTheFile);
}

// Up to the limit a file is saved as any other, every byte but the values' kept.
TEST_F(SettingsFileTest, AFileUpToTheLimitKeepsEveryOtherByte) {
    const std::string own = fileWith(Before);
    const std::string text = paddedTo(own, settings::MaxFileSize);
    writeBytes(path, text);
    const Values next{"121", "-36", "0"};
    EXPECT_EQ(save(*open(path), next), "no error");
    EXPECT_EQ(readBytes(path), fileWith(next) + text.substr(own.size()));
}

// ---- Where the settings may be kept ----

// What access says of a path is how a save there then fares, and asking leaves the folder and the
// files as they were.
TEST_F(SettingsFileTest, AccessIsHowASaveThereFaresAndChangesNothing) {
    const std::string original = fileWith(Before);
    writeBytes(folder.file("writable.ini"), original);
    writeBytes(folder.file("read-only.ini"), original);
    readOnlyMarks().front().set(folder.file("read-only.ini"));
    writeBytes(folder.file("large.ini"), paddedTo(original, settings::MaxFileSize + 1));
    makeFolder(folder.file("a-folder"));
    const std::set<std::string> before = names();

    const struct {
        std::string path;
        FileAccess access;
    } cases[] = {
        {folder.file("missing.ini"), FileAccess::Writable},
        {folder.file("writable.ini"), FileAccess::Writable},
        {folder.file("read-only.ini"), FileAccess::ReadOnly},
        {folder.file("large.ini"), FileAccess::ReadOnly},
        {folder.file("a-folder"), FileAccess::Closed},
        {folder.file("no-such-folder") + TestFolder::separator() + "x.ini", FileAccess::Closed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(storage->access(c.path), c.access) << c.path;
    }
    EXPECT_EQ(names(), before);
    EXPECT_EQ(readBytes(folder.file("writable.ini")), original);
    for (const auto& c : cases) {
        EXPECT_EQ(save(*open(c.path), After) == "no error", c.access == FileAccess::Writable) << c.path;
    }
}

}  // namespace
