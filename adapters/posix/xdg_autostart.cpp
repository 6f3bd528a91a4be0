/*
 * Turns starting with the session on or off by writing or removing a desktop entry, and works out
 * whether the entry in force starts this program. Reading goes from the choice of one entry file,
 * through its keys and the decoding of its Exec value, to a comparison of the program found with
 * the running one. Writing goes the other way: the path is encoded into an Exec value and the file
 * is replaced in one step. Nothing read is kept between calls, so each answer reflects the
 * environment and the disk at that moment.
 */
#include "adapters/posix/xdg_autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "adapters/posix/executable_path.h"
#include "ports/errors.h"

namespace {

constexpr const char* EntryName = "volume-strip.desktop";

// An unset variable and an empty one look the same to callers, so both lead to the default.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
std::string configHome() {
    if (const std::string config = environment("XDG_CONFIG_HOME"); !config.empty() && config.front() == '/') {
        return config;
    }
    const std::string home = environment("HOME");
    return home.empty() ? "" : home + "/.config";
}

// The order of the list is kept, since effectiveEntry takes the first folder that has the entry.
// Empty and relative parts are dropped: "/a::b:/c" gives /a and /c.
std::vector<std::string> systemConfigFolders() {
    std::string dirs = environment("XDG_CONFIG_DIRS");
    if (dirs.empty()) {
        dirs = "/etc/xdg";
    }
    std::vector<std::string> folders;
    std::istringstream list(dirs);
    for (std::string folder; std::getline(list, folder, ':');) {
        if (!folder.empty() && folder.front() == '/') {
            folders.push_back(folder);
        }
    }
    return folders;
}

// stat follows links, so a link whose target is gone counts as no entry.
bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// A value of type string with its escapes undone: \s, \n, \t, \r and \\.
std::string unescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            // An unknown escape keeps its backslash, so that the quoting rules applied afterwards
            // still see it.
            default: out += '\\'; out += value[i];
        }
    }
    return out;
}

// The keys of the [Desktop Entry] group, as they stand.
std::vector<std::pair<std::string, std::string>> entryKeys(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::pair<std::string, std::string>> keys;
    bool inEntry = false;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // Any other group header ends the entry's keys, so an Exec in a later group is not
            // taken for the program's own.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        // Only the first = splits the line: "Exec=env A=b" has the value "env A=b".
        const auto equals = line.find('=');
        if (!inEntry || equals == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ') {
            key.pop_back();
        }
        while (!value.empty() && value.front() == ' ') {
            value.erase(0, 1);
        }
        keys.emplace_back(std::move(key), std::move(value));
    }
    return keys;
}

// The first of duplicate keys wins, and a missing key reads the same as an empty one.
std::string keyOf(const std::vector<std::pair<std::string, std::string>>& keys, const std::string& name) {
    for (const auto& [key, value] : keys) {
        if (key == name) {
            return value;
        }
    }
    return "";
}

// A program named without a folder is the one PATH finds first.
std::string onPath(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return program;
    }
    std::istringstream path(environment("PATH"));
    for (std::string folder; std::getline(path, folder, ':');) {
        // An empty part of PATH stands for the current folder.
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// Device and inode are compared rather than text, so a link or another spelling of the path still
// matches. If either file cannot be looked up, the answer is false.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

[[noreturn]] void unableToWrite(const std::string& path) {
    throw PlatformError("Unable to write to " + path);
}

// The file whole or not at all: written beside it, made durable, and renamed over it.
void writeWhole(const std::string& path, const std::string& text) {
    const std::filesystem::path file(path);
    std::error_code error;
    // A failure here is not reported by itself: mkstemp then fails in the missing folder and
    // raises the error.
    std::filesystem::create_directories(file.parent_path(), error);
    // The temporary file lies in the same folder because rename can only replace a file within one
    // filesystem.
    std::string temporary = path + ".new-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        unableToWrite(path);
    }
    // mkstemp creates the file readable by its owner alone.
    bool written = ::fchmod(fd, 0644) == 0;
    // write may take only part of the text, so each round goes on from what is done; an
    // interrupted call is repeated.
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // The calls stand left of && so that they run even after a failed write and the descriptor is
    // closed in every case. Syncing before the rename keeps the final name from pointing at data
    // not yet on disk.
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        unableToWrite(path);
    }
    // Syncing the folder makes the rename itself durable. Its result is ignored, as the new file
    // is already in place.
    if (const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

}  // namespace

// For /a$b/50% the first pass gives "/a\$b/50%%" with its quotes, and the second gives
// "/a\\$b/50%%". desktopExecProgram undoes the steps in reverse, so a change to one needs the same
// in the other.
std::string desktopExecFor(const std::string& path) {
    // Inside the quotes ", `, $ and \ take a backslash; % is doubled, as field codes are; then the
    // whole is a value of type string, whose own backslashes are doubled once more.
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c == '%' ? std::string("%%") : std::string(1, c);
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        switch (c) {
            case '\\': value += "\\\\"; break;
            case '\n': value += "\\n"; break;
            case '\t': value += "\\t"; break;
            case '\r': value += "\\r"; break;
            default: value += c;
        }
    }
    return value;
}

// Layers come off in the order the format demands: string escapes, then quoting, then field codes.
// Whatever follows the first argument is ignored.
std::string desktopExecProgram(const std::string& value) {
    const std::string command = unescaped(value);
    std::string program;
    std::size_t i = 0;
    while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) {
        ++i;
    }
    if (i < command.size() && command[i] == '"') {
        for (++i; i < command.size() && command[i] != '"'; ++i) {
            // The character after a backslash is taken as it is, so an escaped quote does not end
            // the argument.
            if (command[i] == '\\' && i + 1 < command.size()) {
                ++i;
            }
            program += command[i];
        }
        if (i == command.size()) {
            return "";  // no closing quote
        }
    } else {
        for (; i < command.size() && command[i] != ' ' && command[i] != '\t'; ++i) {
            program += command[i];
        }
    }
    // Field codes: %% is a %.
    std::string out;
    // The second % of a pair is skipped, so "50%%" becomes "50%"; a lone % stays.
    for (std::size_t j = 0; j < program.size(); ++j) {
        out += program[j];
        if (program[j] == '%' && j + 1 < program.size() && program[j + 1] == '%') {
            ++j;
        }
    }
    return out;
}

XdgAutostart::XdgAutostart(std::optional<std::string> executable) : executable_(std::move(executable)) {}

// Finding the running program's path may throw PlatformError: offered and enabled turn that into
// false, while setEnabled passes it on.
std::string XdgAutostart::executable() const {
    return executable_ ? *executable_ : currentExecutablePath();
}

std::string XdgAutostart::userEntry() const {
    const std::string config = configHome();
    return config.empty() ? "" : config + "/autostart/" + EntryName;
}

// The user's entry wins even when it is hidden or starts something else, which is what lets
// setEnabled mask a system entry.
std::string XdgAutostart::effectiveEntry() const {
    if (const std::string user = userEntry(); !user.empty() && exists(user)) {
        return user;
    }
    for (const std::string& folder : systemConfigFolders()) {
        if (const std::string entry = folder + "/autostart/" + EntryName; exists(entry)) {
            return entry;
        }
    }
    return "";
}

// Only an explicit "true" for Hidden or "false" for the GNOME key turns the entry off; without
// these keys it counts as on.
bool XdgAutostart::startsThisProgram(const std::string& entry) const {
    const auto keys = entryKeys(entry);
    if (keyOf(keys, "Hidden") == "true" || keyOf(keys, "X-GNOME-Autostart-enabled") == "false") {
        return false;
    }
    const std::string program = onPath(desktopExecProgram(keyOf(keys, "Exec")));
    return !program.empty() && sameFile(program, executable());
}

bool XdgAutostart::offered() {
    try {
        return !executable().empty();
    } catch (const PlatformError&) {
        return false;  // no program to start
    }
}

bool XdgAutostart::enabled() {
    try {
        const std::string entry = effectiveEntry();
        return !entry.empty() && startsThisProgram(entry);
    } catch (const PlatformError&) {
        return false;
    }
}

void XdgAutostart::setEnabled(bool on) {
    const std::string user = userEntry();
    if (user.empty()) {
        unableToWrite("the autostart folder: no home folder is known");
    }
    const std::string header = "[Desktop Entry]\nType=Application\nName=Регулятор звуку\n";
    if (on) {
        // This replaces the user's whole entry, including a Hidden line left by switching off.
        writeWhole(user, header + "Exec=" + desktopExecFor(executable()) +
                             "\nIcon=volume-strip\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
        return;
    }
    // The user's entry must go first, or effectiveEntry below would find it instead of the
    // system's. An entry already absent is no error, so switching off twice works.
    if (::unlink(user.c_str()) != 0 && errno != ENOENT) {
        unableToWrite(user);
    }
    // The system's entry would start it all the same: the user's hides it.
    if (const std::string entry = effectiveEntry(); !entry.empty() && startsThisProgram(entry)) {
        writeWhole(user, header + "Hidden=true\n");
    }
}
