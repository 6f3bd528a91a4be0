#pragma once
// A session bus of the test's own, and a second program on it (bus_peer) that calls the strip,
// sends signals anyone may send, or stands in for the StatusNotifierWatcher.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ports/roles.h"
#include "tests/e2e/desktop.h"
#include "tests/temp_folder.h"

class SessionBus {
public:
    SessionBus();  // ready() tells whether the bus came up
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }
    // The variables that put a program on this bus.
    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", address_}};
    }
    // A file in the bus's own folder (logs of the programs on it).
    std::filesystem::path file(const std::string& name) const { return folder_.path() / name; }

    bool owned(const std::string& name);
    // The unique name that owns a name; empty when none does.
    std::string ownerOf(const std::string& name);

    // How many calls a second program got answers to: each its answer, an error, or nothing
    // within its timeout.
    struct Calls {
        int answered = 0;
        int errors = 0;
        int unanswered = 0;
        std::string error;  // the first error's name, "-" when none
    };
    // count calls, all sent at once. args as bus_peer reads them: int32:N, uint32:N, string:S,
    // variant:int32:N, array:string:A,B.
    Calls calls(int count, int timeoutMs, const std::string& service, const std::string& path,
                const std::string& interface, const std::string& method,
                const std::vector<std::string>& args = {});
    // count signals without arguments, from a program that is nothing else on the bus; true once
    // the bus has them all.
    bool sendSignals(int count, const std::string& path, const std::string& interface,
                     const std::string& member);
    // A value read with dbus-send, as it prints it ("boolean true", "string \"...\""); empty on an
    // error.
    std::string reply(const std::string& service, const std::string& path, const std::string& method,
                      const std::string& args = "");

    // The command of the stand-in watcher (bus_peer watcher) that lets go of the first drops items
    // it takes, logging to file("watcher.log").
    std::vector<std::string> standInWatcher(int drops) const;

private:
    std::string peer(const std::vector<std::string>& args);

    TempFolder folder_;
    std::string address_;
    std::optional<Helper> daemon_;
    bool ready_ = false;
};

// An item's id in the icon's menu on the bus (the menu itself is 0), as dbus-send takes it.
std::string menuItemArg(MenuItemId item);
// Whether the icon's menu, on the bus under that name, offers an item: "true" or "false", or what
// the bus said instead.
std::string menuItemEnabled(SessionBus& bus, const std::string& service, MenuItemId item);
