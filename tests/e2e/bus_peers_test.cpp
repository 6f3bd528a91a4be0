// Other programs on the session bus: any program of the user may call the icon and its menu, and
// send the signals the watcher sends. None of it ends the strip, leaves a caller waiting, or
// costs the strip more than the answer. The bus, the watcher and the host are the
// StatusNotifierArea's: Debian's; the other program is a second client of the bus.
#include <filesystem>
#include <fstream>

#include "tests/e2e/status_notifier_area.h"

namespace {

const std::string ItemPath = "/StatusNotifierItem";
const std::string ItemInterface = "org.kde.StatusNotifierItem";
const std::string MenuPath = "/MenuBar";
const std::string MenuInterface = "com.canonical.dbusmenu";

class OtherPrograms : public StatusNotifierArea {
protected:
    // Whether the menu offers "Згорнути в іконку".
    std::string hideOffered() { return menuItemEnabled(*bus, itemName(), MenuItemId::HideToIcon); }

    bool placeSaved() { return readBytes(strip->settingsFile()).find("Top=") != std::string::npos; }
};

}  // namespace

// Each call asks for the menu; the first opens it, and the others, coming while it is open, open
// no other menu inside it (each used to, until the nested menus overflowed the stack).
TEST_F(OtherPrograms, MenuRequestsWhileTheMenuIsOpenOpenNoOtherMenu) {
    const auto calls =
        bus->calls(1500, 20000, itemName(), ItemPath, ItemInterface, "ContextMenu", {"int32:0", "int32:0"});
    EXPECT_EQ(calls.answered, 1500) << calls.unanswered << " unanswered, " << calls.errors << " errors";
    ASSERT_TRUE(eventually([&] { return desk.popupMenuOf(strip->pid()).has_value(); })) << "no menu";
    desk.key("Escape");
    EXPECT_TRUE(eventually([&] { return !desk.popupMenuOf(strip->pid()).has_value(); }))
        << "a menu stays open";

    // Closed, it opens again at the next request.
    EXPECT_EQ(bus->calls(1, 5000, itemName(), ItemPath, ItemInterface, "ContextMenu", {"int32:0", "int32:0"})
                  .answered,
              1);
    ASSERT_TRUE(eventually([&] { return desk.popupMenuOf(strip->pid()).has_value(); })) << "no menu";
    desk.key("Escape");
    EXPECT_EQ(strip->terminate(), 0);
    EXPECT_TRUE(placeSaved());
}

// A question about what the menu does not have gets an error back at once, as from any other menu
// on the bus; what it has, its value. Neither is worth a word on standard error.
TEST_F(OtherPrograms, EveryQuestionOnTheMenuIsAnsweredAndNoneIsReported) {
    const std::string told = strip->errors();
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool there;
    } questions[] = {
        {"an item that is not there", {"int32:99", "string:label"}, false},
        {"an id below the menu's", {"int32:-5", "string:label"}, false},
        {"a property the item lacks", {menuItemArg(MenuItemId::Close), "string:no-such-property"}, false},
        {"a property the menu itself lacks", {"int32:0", "string:label"}, false},
        {"an item's label", {menuItemArg(MenuItemId::Close), "string:label"}, true},
        {"how the menu shows its items", {"int32:0", "string:children-display"}, true},
    };
    for (const auto& q : questions) {
        SCOPED_TRACE(q.what);
        const auto calls = bus->calls(3, 5000, itemName(), MenuPath, MenuInterface, "GetProperty", q.args);
        EXPECT_EQ(calls.unanswered, 0);
        EXPECT_EQ(calls.answered, q.there ? 3 : 0);
        EXPECT_EQ(calls.error, q.there ? "-" : "org.freedesktop.DBus.Error.InvalidArgs");
    }
    EXPECT_EQ(strip->terminate(), 0);
    EXPECT_EQ(strip->errors(), told);
}

// Started as `volume-strip 2>&1 >/dev/null | true`: standard error is a pipe nobody reads. A write
// there, of its own (a place it may not save, told as it ends) or once caused by a call on the bus,
// fails and is lost; the strip goes on, and ends the ordinary way.
TEST_F(OtherPrograms, AStandardErrorNobodyReadsNeverEndsTheStrip) {
    const struct {
        const char* what;
        bool placeReadOnly;
    } cases[] = {
        {"questions on the bus that were once reported", false},
        {"a place that cannot be saved, told at the end", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        strip.reset();
        const auto file = dir.path() / "volume-strip.ini";
        std::filesystem::remove(file);
        if (c.placeReadOnly) {
            writeBytes(file, "[\xd0\xee\xe7\xec\xb3\xf9\xe5\xed\xed\xff]\r\nTop=40\r\nLeft=40\r\n");
            std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::group_read |
                                                   std::filesystem::perms::others_read);
        }
        ASSERT_NO_FATAL_FAILURE(startStrip(StandardError::ClosedPipe));
        for (const char* property : {"label", "no-such-property"}) {
            bus->calls(3, 5000, itemName(), MenuPath, MenuInterface, "GetProperty",
                       {"int32:99", std::string("string:") + property});
        }
        EXPECT_TRUE(strip->running()) << "the strip has ended";
        EXPECT_EQ(strip->terminate(), 0);
        EXPECT_TRUE(placeSaved());
        std::error_code ignored;
        std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ignored);
    }
}

// The watcher's signals may come from anyone, as many as they like: each says only that the
// watcher's word may have changed. However many come while the strip's question to the watcher
// is out, one fresh question follows its answer.
TEST_F(OtherPrograms, ABurstOfForgedWatcherSignalsCostsAFewQuestions) {
    // Every question put to the watcher, as the bus carries it.
    const auto log = bus->file("monitor.log");
    Helper monitor(
        {"dbus-monitor", "--address", bus->address(),
         "type='method_call',path='/StatusNotifierWatcher',interface='org.freedesktop.DBus.Properties'"},
        {}, log);
    // The monitor is listening once it has given up its name, as monitors do.
    ASSERT_TRUE(eventually([&] { return readBytes(log).find("member=NameLost") != std::string::npos; }));
    const std::string questioner = "sender=" + bus->ownerOf(itemName()) + " ";
    const auto questions = [&] {
        std::ifstream in(log);
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            n += line.find(questioner) != std::string::npos ? 1 : 0;
        }
        return n;
    };
    const int before = questions();

    constexpr int Forged = 5000;
    ASSERT_TRUE(bus->sendSignals(Forged, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                 "StatusNotifierHostRegistered"));
    // The host goes after them: once the strip no longer offers to hide to the icon, it has
    // handled every signal before that, and has the watcher's word on them.
    host.reset();
    ASSERT_TRUE(eventually([&] { return hideOffered() == "false"; }, std::chrono::seconds(60)))
        << hideOffered();
    EXPECT_LT(questions() - before, Forged / 10);
    EXPECT_EQ(strip->terminate(), 0);
}
