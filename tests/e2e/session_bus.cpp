/*
 * Runs a private dbus-daemon on a socket in a temporary folder and talks to it through child
 * processes: dbus-send for single questions, the BUS_PEER program for batches of calls and
 * signals. Both are pointed at address_, which the constructor sets before it starts the daemon.
 * Results come back as printed text, which the methods here search or parse, so they depend on the
 * exact wording of those programs' output.
 */
#include "tests/e2e/session_bus.h"

#include <cstdio>

namespace {

// For the shell: in single quotes, a single quote closed, escaped and opened again.
std::string shellWord(const std::string& text) {
    // For example, a'b becomes 'a'\''b', which the shell reads as one word.
    std::string q = "'";
    for (const char c : text) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

}  // namespace

SessionBus::SessionBus() {
    const auto socket = folder_.path() / "bus";
    address_ = "unix:path=" + socket.string();
    // daemon_ is declared after folder_, so it is destroyed first, while the folder with its
    // socket and log still exists.
    daemon_.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + address_},
                    std::vector<std::pair<std::string, std::string>>{}, folder_.path() / "bus.log");
    // The socket file appearing counts as the bus being up; if it never does, ready_ stays false
    // and nothing is thrown.
    ready_ = eventually([&] { return std::filesystem::exists(socket); });
}

std::string SessionBus::reply(const std::string& service, const std::string& path, const std::string& method,
                              const std::string& args) {
    // Only the address is quoted. The rest reaches the shell as it is, which lets args carry
    // several arguments, as menuItemEnabled does.
    return outputOf("dbus-send --bus=" + shellWord(address_) + " --print-reply=literal --dest=" + service +
                    " " + path + " " + method + " " + args);
}

bool SessionBus::owned(const std::string& name) {
    return reply("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                 "string:" + name)
               .find("boolean true") != std::string::npos;
}

std::string SessionBus::ownerOf(const std::string& name) {
    const std::string out = reply("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus.GetNameOwner", "string:" + name);
    // A unique name starts with a colon: from "   :1.42\n" this cuts ":1.42".
    const auto start = out.find(':');
    if (start == std::string::npos) {
        return {};
    }
    const auto end = out.find_first_of(" \n", start);
    return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string SessionBus::peer(const std::vector<std::string>& args) {
    std::string command = "DBUS_SESSION_BUS_ADDRESS=" + shellWord(address_) + " " + shellWord(BUS_PEER);
    for (const auto& a : args) {
        command += " " + shellWord(a);
    }
    return outputOf(command);
}

SessionBus::Calls SessionBus::calls(int count, int timeoutMs, const std::string& service,
                                    const std::string& path, const std::string& interface,
                                    const std::string& method, const std::vector<std::string>& args) {
    std::vector<std::string> all{
        "calls", std::to_string(count), std::to_string(timeoutMs), service, path, interface, method};
    all.insert(all.end(), args.begin(), args.end());
    // These values stand if the peer prints nothing readable: every call then counts as
    // unanswered.
    Calls calls{0, 0, count, "-"};
    char error[256] = "-";
    // 255 characters and the closing null fill the buffer; a longer name is cut.
    std::sscanf(peer(all).c_str(), "answered=%d errors=%d unanswered=%d error=%255s", &calls.answered,
                &calls.errors, &calls.unanswered, error);
    calls.error = error;
    return calls;
}

bool SessionBus::sendSignals(int count, const std::string& path, const std::string& interface,
                             const std::string& member) {
    // The whole output must match, so any extra text counts as failure.
    return peer({"signals", std::to_string(count), path, interface, member}) ==
           "sent=" + std::to_string(count) + "\n";
}

std::vector<std::string> SessionBus::standInWatcher(int drops) const {
    return {BUS_PEER, "watcher", file("watcher.log").string(), "drop=" + std::to_string(drops)};
}

std::string menuItemArg(MenuItemId item) {
    // Enum values start one below the menu ids, because 0 is the menu itself: value 2 gives
    // "int32:3".
    return "int32:" + std::to_string(static_cast<int>(item) + 1);
}

std::string menuItemEnabled(SessionBus& bus, const std::string& service, MenuItemId item) {
    const std::string reply = bus.reply(service, "/MenuBar", "com.canonical.dbusmenu.GetProperty",
                                        menuItemArg(item) + " string:enabled");
    if (reply.find("true") != std::string::npos) {
        return "true";
    }
    return reply.find("false") != std::string::npos ? "false" : reply;
}
