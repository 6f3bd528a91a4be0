#include "support/posix/entry_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

namespace {

// An entry made, moved in or given new attributes; and the folder itself gone or moved away, after
// which the nearest folder that exists is watched instead.
constexpr std::uint32_t WatchedEvents =
    IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// An absolute folder's path as compared here: no ".", "..", doubled or trailing separators.
std::string normal(const std::string& folder) {
    std::string path = std::filesystem::path(folder).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The folder's own path where it exists; else that of its nearest ancestor that does.
std::string deepestExisting(const std::string& folder) {
    std::string deepest = "/";
    for (std::size_t end = 1; end <= folder.size(); ++end) {
        if (end != folder.size() && folder[end] != '/') {
            continue;
        }
        std::string step = folder.substr(0, end);
        if (!isFolder(step)) {
            break;
        }
        deepest = std::move(step);
    }
    return deepest;
}

// The name of the folder that comes after `watched` on the way to `folder`.
std::string_view nextStep(std::string_view folder, std::string_view watched) {
    std::string_view rest = folder.substr(std::min(folder.size(), watched.size() + (watched == "/" ? 0 : 1)));
    return rest.substr(0, rest.find('/'));
}

bool matches(const EntryWatch::Wanted& wanted, std::string_view name) {
    return wanted.prefix ? name.starts_with(wanted.name) : name == wanted.name;
}

// Whether an entry that is waited for is in the folder now.
bool present(const EntryWatch::Wanted& wanted) {
    if (!wanted.prefix) {
        struct stat status {};
        return ::lstat((wanted.folder + "/" + wanted.name).c_str(), &status) == 0;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(wanted.folder, error)) {
        if (matches(wanted, entry.path().filename().string())) {
            return true;
        }
    }
    return false;
}

}  // namespace

EntryWatch::EntryWatch(FdWatcher& watcher, std::function<void()> appeared)
    : watcher_(watcher), appeared_(std::move(appeared)) {}

EntryWatch::~EntryWatch() {
    stop();
}

bool EntryWatch::start(std::vector<Wanted> wanted) {
    stop();
    for (Wanted& one : wanted) {
        if (!one.folder.empty() && one.folder.front() == '/' && !one.name.empty()) {
            one.folder = normal(one.folder);
            targets_.push_back(Target{std::move(one), {}, -1});
        }
    }
    fd_ = targets_.empty() ? -1 : ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        stop();
        return false;
    }
    arm();  // what is there already is not news
    if (std::none_of(targets_.begin(), targets_.end(), [](const Target& t) { return t.descriptor >= 0; })) {
        stop();
        return false;
    }
    watcher_.watch(fd_, POLLIN, [this](short) { onReady(); });
    return true;
}

void EntryWatch::stop() {
    targets_.clear();
    if (fd_ >= 0) {
        watcher_.unwatch(fd_);
        ::close(fd_);  // takes every watch of it along
        fd_ = -1;
    }
}

bool EntryWatch::arm() {
    bool there = false;
    for (Target& target : targets_) {
        there = armOne(target) || there;
    }
    return there;
}

bool EntryWatch::armOne(Target& target) {
    const std::string& folder = target.wanted.folder;
    for (;;) {
        const std::string deepest = deepestExisting(folder);
        const int before = target.descriptor;
        const bool reached = deepest == folder && (before < 0 || target.watched != folder);
        // The same folder gives the same descriptor again; a folder made anew at the same place
        // gives another.
        const int descriptor = ::inotify_add_watch(fd_, deepest.c_str(), WatchedEvents);
        target.descriptor = descriptor;
        target.watched = descriptor >= 0 ? deepest : std::string();
        if (before != descriptor) {
            release(before);
        }
        if (descriptor < 0) {
            return false;  // a folder we may not read: nothing tells us what comes in it
        }
        // The next folder may have come before the watch was in place.
        if (deepestExisting(folder) != deepest) {
            continue;
        }
        return reached && present(target.wanted);
    }
}

// Stops watching a folder that no target waits in any more.
void EntryWatch::release(int descriptor) {
    if (descriptor < 0 || std::any_of(targets_.begin(), targets_.end(),
                                      [&](const Target& t) { return t.descriptor == descriptor; })) {
        return;
    }
    ::inotify_rm_watch(fd_, descriptor);
}

void EntryWatch::onReady() {
    alignas(inotify_event) char buffer[4096];
    bool rearm = false;
    bool appeared = false;
    for (;;) {
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length <= 0) {
            break;
        }
        for (const char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: anything may have come.
                rearm = true;
                appeared = true;
                continue;
            }
            for (Target& target : targets_) {
                if (target.descriptor != event->wd) {
                    continue;
                }
                if (event->mask & IN_IGNORED) {
                    target.descriptor = -1;  // the kernel has dropped the watch with its folder
                    rearm = true;
                } else if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                    rearm = true;
                } else if (event->len > 0) {
                    const std::string_view name(event->name);
                    if (target.watched == target.wanted.folder) {
                        appeared = appeared || matches(target.wanted, name);
                    } else if (name == nextStep(target.wanted.folder, target.watched)) {
                        rearm = true;
                    }
                }
            }
        }
    }
    if (rearm) {
        appeared = arm() || appeared;
    }
    if (appeared) {
        appeared_();
    }
}
