#include "adapters/posix/desktop_sound_settings.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A program by that name on PATH, as execvp would find it; "" for none.
std::string onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// Everything above standard error, closed in a child before it runs another program.
void closeDescriptorsAbove(int last) {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, static_cast<unsigned>(last + 1), ~0U, 0) == 0) {
        return;
    }
#endif
    const long most = ::sysconf(_SC_OPEN_MAX);
    for (long fd = last + 1; fd < (most > 0 ? most : 1024); ++fd) {
        ::close(static_cast<int>(fd));
    }
}

}  // namespace

std::vector<DesktopSoundSettings::Command> DesktopSoundSettings::candidates(
    const std::string& currentDesktop) {
    std::vector<Command> commands;
    std::istringstream desktops(currentDesktop);
    for (std::string desktop; std::getline(desktops, desktop, ':');) {
        desktop = lower(desktop);
        if (desktop == "gnome" || desktop == "unity" || desktop == "pantheon") {
            commands.push_back({{"gnome-control-center", "sound"}});
        } else if (desktop == "kde") {
            commands.push_back({{"systemsettings", "kcm_pulseaudio"}});
            commands.push_back({{"systemsettings5", "kcm_pulseaudio"}});
        } else if (desktop == "x-cinnamon" || desktop == "cinnamon") {
            commands.push_back({{"cinnamon-settings", "sound"}});
        } else if (desktop == "mate") {
            commands.push_back({{"mate-volume-control"}});
        } else if (desktop == "budgie") {
            commands.push_back({{"budgie-control-center", "sound"}});
            commands.push_back({{"gnome-control-center", "sound"}});
        } else if (desktop == "lxqt") {
            commands.push_back({{"pavucontrol-qt"}});
        }
    }
    for (const char* mixer : {"pavucontrol", "pavucontrol-qt", "qasmixer"}) {
        const Command command{{mixer}};
        if (std::find(commands.begin(), commands.end(), command) == commands.end()) {
            commands.push_back(command);
        }
    }
    return commands;
}

std::vector<std::string> DesktopSoundSettings::found() const {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    for (Command command : candidates(desktop ? desktop : "")) {
        if (std::string program = onPath(command.arguments.front()); !program.empty()) {
            command.arguments.front() = std::move(program);
            return command.arguments;
        }
    }
    return {};
}

bool DesktopSoundSettings::available() {
    return !found().empty();
}

void DesktopSoundSettings::open() {
    const std::vector<std::string> command = found();
    if (command.empty()) {
        return;
    }
    // Made before the fork: the child may only do what is safe between fork and exec.
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // A session of its own, and a grandchild that runs the mixer: the child ends at once, and
        // the mixer, left to init, never becomes a zombie here.
        ::setsid();
        if (::fork() != 0) {
            ::_exit(0);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // The strip ignores SIGPIPE; a program it starts gets the ordinary way.
        ::signal(SIGPIPE, SIG_DFL);
        if (const int null = ::open("/dev/null", O_RDONLY); null >= 0) {
            ::dup2(null, STDIN_FILENO);
        }
        closeDescriptorsAbove(STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Only the child that ends at once is waited for.
    if (child > 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}
