// gtest before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include "tests/e2e/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <thread>

namespace {

// The command goes through the shell, so pipes and redirections work. Standard output is gathered
// in pieces of up to 255 characters; standard error is not captured, so a caller who wants it
// silent redirects it in the command.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        throw std::runtime_error("cannot run " + command);
    }
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) {
        out += buf.data();
    }
    // pclose waits for the shell and gives its wait status, so any non-zero exit throws, even from
    // a command that merely found nothing. What it had printed goes into the message.
    if (::pclose(p) != 0) {
        throw std::runtime_error(command + " failed: " + out);
    }
    return out;
}

// Reads the first item of a CARDINAL property. Gives nothing when the window has gone, or when the
// property is missing or of another type.
std::optional<long> cardinal(Display* dpy, Window w, const char* name) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::optional<long> result;
    // XGetWindowProperty also reports Success for a property that is missing or of another type;
    // the count is then 0, which is why it is checked too.
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && count == 1) {
        // Xlib hands over 32-bit items as C longs, even where a long has 64 bits, so the data must
        // be read as long and not as a 32-bit type.
        result = *reinterpret_cast<long*>(data);
    }
    if (data) {
        XFree(data);
    }
    return result;
}

}  // namespace

// The condition is tried at least once, even with a limit of zero. The clock is looked at only
// after a failed try, so a slow condition can overrun the limit by its own length. An exception
// from the condition passes straight to the caller.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The error handler holds for the whole process, not just this connection, and replaces Xlib's
// default, which ends the program. From here on a failed request shows only in return values.
Desktop::Desktop() {
    // Windows come and go while we look at them; an error about one that has gone is no failure.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // A null name means the display in DISPLAY at this moment, so an OwnDisplay has to be set up
    // before the Desktop that is to look at it.
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) {
        throw std::runtime_error("no X server: the test command starts one and sets DISPLAY");
    }
}

// Closing the connection also destroys the windows made through it, so the backdrops go here.
Desktop::~Desktop() {
    XCloseDisplay(dpy_);
}

// Reads _NET_WM_NAME alone: a window that has just the older WM_NAME gives an empty string. The
// length is asked for in 32-bit units, so 1024 allows 4096 bytes of UTF-8.
std::string Desktop::title(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string result;
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(dpy_, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        result.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) {
        XFree(data);
    }
    return result;
}

std::vector<Window> Desktop::windowsOf(int pid, const std::string& wanted) {
    std::vector<Window> found;
    // A std::function rather than auto, so that the lambda can call itself by name.
    std::function<void(Window)> walk = [&](Window w) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        // A window may vanish between being listed and being asked for its children; its branch is
        // then skipped and the walk goes on.
        if (!XQueryTree(dpy_, w, &root, &parent, &children, &n)) {
            return;
        }
        for (unsigned i = 0; i < n; ++i) {
            const auto owner = cardinal(dpy_, children[i], "_NET_WM_PID");
            if (owner && *owner == pid && title(children[i]) == wanted) {
                found.push_back(children[i]);
            } else {
                // A window that does not match is searched further, because a window manager may
                // put a program's window inside a frame of its own. Below a match the walk does
                // not go on.
                walk(children[i]);
            }
        }
        if (children) {
            XFree(children);
        }
    };
    walk(DefaultRootWindow(dpy_));
    return found;
}

// IsViewable means that the window and all its ancestors are mapped, so a mapped window inside an
// unmapped frame does not count. A window that has gone gives false.
bool Desktop::viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
}

std::optional<Window> Desktop::viewableWindowOf(int pid, const std::string& wanted) {
    for (Window w : windowsOf(pid, wanted)) {
        if (viewable(w)) {
            return w;
        }
    }
    return std::nullopt;
}

// Walks the tree as windowsOf() does, but goes by type whatever the title, looks below the
// process's own windows too, and stops at the first match.
std::optional<Window> Desktop::viewableWindowOfType(int pid, const std::string& wanted) {
    const Atom property = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE", False);
    const Atom type = XInternAtom(dpy_, wanted.c_str(), False);
    std::optional<Window> found;
    std::function<void(Window)> walk = [&](Window w) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        // Once something is found, this test and the one in the loop end the walk at every level
        // of the recursion.
        if (found || !XQueryTree(dpy_, w, &root, &parent, &children, &n)) {
            return;
        }
        for (unsigned i = 0; i < n && !found; ++i) {
            const auto owner = cardinal(dpy_, children[i], "_NET_WM_PID");
            if (owner && *owner == pid && viewable(children[i])) {
                Atom actual;
                int format;
                unsigned long count, after;
                unsigned char* data = nullptr;
                // The property is a list, as a window may name several types in order of
                // preference. The wanted one counts anywhere among the first eight.
                if (XGetWindowProperty(dpy_, children[i], property, 0, 8, False, XA_ATOM, &actual, &format,
                                       &count, &after, &data) == Success &&
                    data) {
                    const auto* atoms = reinterpret_cast<const Atom*>(data);
                    if (std::find(atoms, atoms + count, type) != atoms + count) {
                        found = children[i];
                    }
                }
                if (data) {
                    XFree(data);
                }
            }
            walk(children[i]);
        }
        if (children) {
            XFree(children);
        }
    };
    walk(DefaultRootWindow(dpy_));
    return found;
}

std::optional<Window> Desktop::trayIconOf(int pid) {
    // Qt names its docked icon after the application; it is small and embedded in the tray.
    for (Window w : windowsOf(pid, "volume-strip")) {
        const Rect g = geometry(w);
        // Other windows of the process can bear the same title, so size decides: 24 by 24 passes,
        // 300 by 24 does not.
        if (viewable(w) && g.width() <= 48 && g.height() <= 48) {
            return w;
        }
    }
    return std::nullopt;
}

std::optional<Window> Desktop::popupMenuOf(int pid) {
    for (Window w : windowsOf(pid, "volume-strip")) {
        XWindowAttributes a;
        // The title is the same as the icon's. override_redirect marks a window the window manager
        // leaves alone, and the width keeps icons out: 48 pixels is still an icon, 49 can be a
        // menu.
        if (XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable && a.override_redirect &&
            a.width > 48) {
            return w;
        }
    }
    return std::nullopt;
}

// The position in the attributes is relative to the parent, which may be a window manager's frame.
// Translating the window's own corner to the root gives the place on the screen: a window at 4, 20
// in a borderless frame at 100, 200 is at 104, 220.
Rect Desktop::geometry(Window w) {
    XWindowAttributes a;
    XGetWindowAttributes(dpy_, w, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    return Rect::fromSize(x, y, a.width, a.height);
}

std::vector<std::string> Desktop::netWmState(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<std::string> states;
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(dpy_, reinterpret_cast<Atom*>(data)[i]);
            // The name is copied into the vector before Xlib's string is freed.
            states.emplace_back(name);
            XFree(name);
        }
    }
    if (data) {
        XFree(data);
    }
    return states;
}

Rect Desktop::workArea() {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    Rect area;
    // The property holds x, y, width and height for each virtual desktop in turn; the first four
    // numbers are the first desktop's. Without the property a default Rect is returned.
    if (XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), XInternAtom(dpy_, "_NET_WORKAREA", False), 0, 4,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && count == 4) {
        const long* v = reinterpret_cast<long*>(data);
        area = Rect::fromSize(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                              static_cast<int>(v[3]));
    }
    if (data) {
        XFree(data);
    }
    return area;
}

Rgb Desktop::pixel(Point at) {
    // Has the server carry out everything sent so far on this connection before the screen is
    // read. Other programs may still be drawing, so a test polls for the colour it expects.
    XSync(dpy_, False);
    XImage* image = XGetImage(dpy_, DefaultRootWindow(dpy_), at.x, at.y, 1, 1, AllPlanes, ZPixmap);
    if (!image) {
        // A point that cannot be read, such as one off the screen, comes back as black, 0, 0, 0.
        return {};
    }
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Takes the pixel as 0xRRGGBB, the layout of a 24-bit TrueColor screen: 0x2A80FF gives 42,
    // 128, 255.
    return Rgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
               static_cast<int>(p & 0xFF)};
}

// Screen -1 is the one the pointer is on. After XSync the server has moved the pointer, but the
// program under it may not have handled the event yet; the same goes for the presses and keys
// below.
void Desktop::move(Point at) {
    XTestFakeMotionEvent(dpy_, -1, at.x, at.y, CurrentTime);
    XSync(dpy_, False);
}

// A button event carries no position of its own and lands where the pointer is, hence the move
// first.
void Desktop::press(Point at, unsigned button) {
    move(at);
    XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
    XSync(dpy_, False);
}

// Moves to its own point before letting go, so a press at one place and a release at another make
// a drag.
void Desktop::release(Point at, unsigned button) {
    move(at);
    XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
    XSync(dpy_, False);
}

void Desktop::click(Point at, unsigned button) {
    press(at, button);
    release(at, button);
}

// XTest wants key codes, so the name, such as "Return", is looked up in the current keyboard map.
// No modifier is pressed: "A" strikes the same key as "a".
void Desktop::key(const char* keysym) {
    const KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(keysym));
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    XSync(dpy_, False);
}

// The key stays down in the X server until keyUp(), whatever else is sent meanwhile, so each call
// needs its partner.
void Desktop::keyDown(const char* keysym) {
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, XStringToKeysym(keysym)), True, CurrentTime);
    XSync(dpy_, False);
}

void Desktop::keyUp(const char* keysym) {
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, XStringToKeysym(keysym)), False, CurrentTime);
    XSync(dpy_, False);
}

// For a managed window the server passes the request on to the window manager, which acts in its
// own time. XSync does not wait for that, so the result has to be polled; minimise() and
// activate() are the same.
void Desktop::moveWindow(Window w, Point to) {
    XMoveWindow(dpy_, w, to.x, to.y);
    XSync(dpy_, False);
}

void Desktop::minimise(Window w) {
    XIconifyWindow(dpy_, w, DefaultScreen(dpy_));
    XSync(dpy_, False);
}

void Desktop::activate(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    // A window manager that guards against focus stealing may turn down a request marked as coming
    // from an ordinary application.
    e.xclient.data.l[0] = 2;  // from a pager
    e.xclient.data.l[1] = CurrentTime;
    // The message goes to the root window with these masks because that is where the window
    // manager listens for such requests.
    XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(dpy_, False);
}

Window Desktop::backdrop(const Rect& where, Rgb colour) {
    XSetWindowAttributes a{};
    // Keeps the window manager from framing, placing or raising the window.
    a.override_redirect = True;
    // The reverse of the unpacking in pixel(). With a background pixel set, the server paints the
    // window itself and no Expose event needs handling.
    a.background_pixel = (static_cast<unsigned long>(colour.r) << 16) |
                         (static_cast<unsigned long>(colour.g) << 8) | static_cast<unsigned long>(colour.b);
    a.event_mask = ButtonPressMask;
    const Window w = XCreateWindow(dpy_, DefaultRootWindow(dpy_), where.left, where.top,
                                   static_cast<unsigned>(where.width()),
                                   static_cast<unsigned>(where.height()), 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XMapWindow(dpy_, w);
    XLowerWindow(dpy_, w);
    XSync(dpy_, False);
    // Being listed here is what makes pressesOn() count for this window.
    presses_.emplace_back(w, 0);
    return w;
}

// Empties the connection's event queue, adding each press to the backdrop it fell on, so asking
// about one backdrop loses nothing for another. Counts run from the window's creation and are not
// reset; a window that is no backdrop gives 0.
int Desktop::pressesOn(Window w) {
    // Brings presses the server has already delivered into the queue. The False matters: True
    // would throw the queued events away.
    XSync(dpy_, False);
    while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type == ButtonPress) {
            for (auto& [window, count] : presses_) {
                if (window == e.xbutton.window) {
                    ++count;
                }
            }
        }
    }
    for (const auto& [window, count] : presses_) {
        if (window == w) {
            return count;
        }
    }
    return 0;
}

// ---- Displays of a test's own -----------------------------------------------------------------

namespace {

// In a child just forked: the session bus it may reach is the test run's own, which the test
// command starts and names in STRIP_RUN_BUS, or none at all; never the bus of whoever started the
// tests. A test that gives a child a bus of its own names it in the child's environment after this.
void onTheRunsBusOnly() {
    // An empty variable counts as a missing one. The address is then set to "disabled:" and not
    // just removed, since a D-Bus client without an address may look for the user's bus by itself.
    const char* runs = std::getenv("STRIP_RUN_BUS");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", runs && *runs ? runs : "disabled:", 1);
}

// In a child just forked: becomes the command, or ends with 127 when it cannot run.
[[noreturn]] void execCommand(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& a : command) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    // execvp finds the end of the arguments by this null pointer. The others point into the
    // command's own strings, which must live until the exec.
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// Starts a command with its output thrown away, to be killed when its parent dies. keepFd, if
// given, becomes descriptor 3 in the child. Returns -1 when the fork fails, which stop() then
// passes over.
int spawn(const std::vector<std::string>& command, int keepFd = -1) {
    const int pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (keepFd >= 0) {
            ::dup2(keepFd, 3);
        }
        onTheRunsBusOnly();
        execCommand(command);
    }
    return pid;
}

// Waits without limit for the process to end, so the signal must be one that ends it. Setting pid
// to -1 makes a second call do nothing and keeps a reused number from being signalled.
void stop(int& pid, int signal = SIGTERM) {
    if (pid > 0) {
        ::kill(pid, signal);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

}  // namespace

OwnDisplay::OwnDisplay(std::vector<std::string> server, bool windowManager) {
    if (const char* d = std::getenv("DISPLAY")) {
        previous_ = d;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return;
    }
    // The server picks a free display number itself and writes it to descriptor 3 once it takes
    // connections, so reading the number also waits for the server.
    server.insert(server.end(), {"-displayfd", "3", "-nolisten", "tcp"});
    server_ = spawn(server, pipeFds[1]);
    ::close(pipeFds[1]);
    std::string number;
    char c;
    // Ends at the newline, or at end of file if the server dies first; the latter works because
    // our own copy of the writing end is already closed. "99" and a newline make DISPLAY ":99".
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    ::close(pipeFds[0]);
    // No number means no server: ready_ stays false and DISPLAY is left as it was.
    if (number.empty()) {
        return;
    }
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    if (windowManager) {
        // Started after DISPLAY is set, since the child inherits it.
        windowManager_ = spawn({"openbox", "--sm-disable"});
        // Up once it has announced itself on the root window.
        ready_ = eventually([] {
            return run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
                   std::string::npos;
        });
    } else {
        ready_ = true;
    }
}

// The window manager goes first, while its server still runs. DISPLAY then gets its former value,
// or is removed if it had none.
OwnDisplay::~OwnDisplay() {
    stop(windowManager_);
    kill();
    if (previous_.empty()) {
        ::unsetenv("DISPLAY");
    } else {
        ::setenv("DISPLAY", previous_.c_str(), 1);
    }
}

// stop() marks the server as gone, so the destructor may call this again without effect.
void OwnDisplay::kill() {
    stop(server_, SIGKILL);
}

// ---- The program ------------------------------------------------------------------------------

std::filesystem::path stripBinary() {
    return STRIP_BINARY;
}

StripProcess::StripProcess(std::filesystem::path folder,
                           std::vector<std::pair<std::string, std::string>> environment,
                           std::optional<unsigned> user, StandardError standardError)
    : folder_(std::move(folder)) {
    const auto exe = folder_ / "volume-strip";
    // Overwriting lets a test run the program again in the same folder and find its settings
    // there. The earlier run must have ended, as Linux refuses to write to a program that is
    // running.
    std::filesystem::copy_file(stripBinary(), exe, std::filesystem::copy_options::overwrite_existing);
    // The constructor returns without waiting for the program to come up. A failure in the child
    // shows as its exit status: 126 when the user could not be changed, 127 when the program could
    // not be run.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that crashed
        // Kept for the test to read; opened before any change of user, so that it can be.
        const auto errors = folder_ / "stderr.txt";
        int pipeEnds[2] = {-1, -1};
        // The pipe is made in the child, so once its reading end is closed there is no reader
        // anywhere and a write to standard error raises SIGPIPE. In this case stderr.txt is not
        // written.
        if (standardError == StandardError::ClosedPipe && ::pipe(pipeEnds) == 0) {
            ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever this process does
            ::close(pipeEnds[0]);
            ::dup2(pipeEnds[1], STDERR_FILENO);
            ::close(pipeEnds[1]);
        } else if (const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                   fd >= 0) {
            ::dup2(fd, STDERR_FILENO);
        }
        onTheRunsBusOnly();
        for (const auto& [name, value] : environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        // The order matters: after setuid the process would no longer have the right to change its
        // groups.
        if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0)) {
            ::_exit(126);
        }
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
}

// SIGKILL leaves the program no chance to save anything; a test that cares how it ends calls
// terminate() first.
StripProcess::~StripProcess() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Noticing the end also collects the process, and its exit status is dropped: wait() or
// terminate() called afterwards gives -1. Call one of those first when the status matters.
bool StripProcess::running() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

int StripProcess::terminate(int signal) {
    if (pid_ <= 0) {
        return -1;
    }
    ::kill(pid_, signal);
    return wait();
}

std::string StripProcess::errors() const {
    std::ifstream in(folder_ / "stderr.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int StripProcess::wait() {
    if (pid_ <= 0) {
        return -1;
    }
    int status = 0;
    const bool ended = eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
    // pid_ is kept, so the destructor can still kill a program that would not end.
    if (!ended) {
        return -1;
    }
    pid_ = -1;
    // Death by a signal is given as a shell does it: SIGTERM, 15, becomes 143 and SIGKILL, 9,
    // becomes 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

// With four seconds for each start, a panel that fails to show takes about twelve seconds to be
// given up.
constexpr int PanelStarts = 3;

// Whether the trayer of that process maps its panel (a dock window) within a few seconds: it takes
// well under one when it does. When it does not, says so; the caller ends it and starts another.
bool panelComes(Desktop& desk, int pid) {
    if (eventually([&] { return desk.viewableWindowOfType(pid, "_NET_WM_WINDOW_TYPE_DOCK").has_value(); },
                   std::chrono::seconds(4))) {
        return true;
    }
    std::fprintf(stderr, "trayer %d did not show its panel; starting another\n", pid);
    return false;
}

}  // namespace

void restartTray(bool restart) {
    // Only the tray of this display: other X servers on the machine keep theirs.
    const std::string display = std::string("DISPLAY=") + std::getenv("DISPLAY");
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        // Also passes over entries of /proc that are no process, and processes that have just
        // gone: neither gives a name to read.
        if (!(comm >> name) || name != "trayer") {
            continue;
        }
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        std::string var;
        while (std::getline(environ, var, '\0')) {
            // environ holds NAME=value entries separated by zero bytes. Comparing the whole entry
            // keeps ":9" from matching ":99".
            if (var == display) {
                ::kill(std::stoi(entry.path().filename().string()), SIGTERM);
            }
        }
    }
    // The old tray need not be a child of this process, so it cannot be waited for with waitpid;
    // it gets a moment to go instead.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!restart) {
        return;
    }
    Desktop desk;
    for (int attempt = 0; attempt < PanelStarts; ++attempt) {
        // Unlike a Helper, this tray gets a session of its own and no death signal, so it can
        // outlive the test. The exec keeps the process id, by which panelComes() finds the panel.
        const int pid = ::fork();
        if (pid == 0) {
            ::setsid();
            // With all three standard streams replaced, the tray does not hold the test's output
            // open, for which a runner reading it through a pipe would otherwise wait.
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            onTheRunsBusOnly();
            ::execlp("trayer", "trayer", "--edge", "bottom", "--align", "right", "--SetDockType", "true",
                     "--SetPartialStrut", "true", "--widthtype", "request", "--height", "24", "--transparent",
                     "false", "--tint", "0x404040", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (panelComes(desk, pid)) {
            return;
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ADD_FAILURE() << "no trayer showed its panel";
}

std::unique_ptr<Helper> startPanel(const std::vector<std::string>& arguments) {
    Desktop desk;
    std::vector<std::string> command{"trayer"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    for (int attempt = 0; attempt < PanelStarts; ++attempt) {
        auto panel = std::make_unique<Helper>(command);
        if (panelComes(desk, panel->pid())) {
            return panel;
        }
        // Without this the destructor would try SIGTERM first and might wait ten seconds for it.
        panel->stop(SIGKILL);
    }
    ADD_FAILURE() << "no trayer showed its panel";
    return nullptr;
}

Window waitForStrip(Desktop& desk, const StripProcess& strip) {
    std::optional<Window> w;
    // The condition stores what it finds in w, so the window that satisfied it is the one
    // returned. ADD_FAILURE does not end the test: the caller goes on and may get 0.
    if (!eventually([&] { return (w = desk.viewableWindowOf(strip.pid(), StripTitle)).has_value(); })) {
        ADD_FAILURE() << "the strip never appeared";
    }
    return w.value_or(0);
}

bool answerBox(Desktop& desk, int pid, const std::string& caption) {
    std::optional<Window> box;
    if (!eventually([&] { return (box = desk.viewableWindowOf(pid, caption)).has_value(); })) {
        ADD_FAILURE() << "no box \"" << caption << "\"";
        return false;
    }
    // Each try clicks, presses Return and gives the box two seconds to go; tries begin for up to
    // twenty seconds, so the last may end a little after that.
    const bool gone = eventually(
        [&] {
            const Rect b = desk.geometry(*box);
            desk.click({b.left + b.width() / 2, b.top + b.height() / 2});
            desk.key("Return");
            return eventually([&] { return !desk.viewable(*box); }, std::chrono::seconds(2));
        },
        std::chrono::seconds(20));
    if (!gone) {
        ADD_FAILURE() << "the box \"" << caption << "\" stays";
    }
    return gone;
}

bool barFilledAround(Desktop& desk, const Rect& strip, double fraction) {
    // Inside the bar's 2-pixel frame, 215 pixels long at the strip's first width; segments have
    // gaps, so look a few pixels either side.
    const int x = strip.left + 47 + static_cast<int>(fraction * 215);
    for (int dx = -4; dx <= 4; ++dx) {
        const Rgb c = desk.pixel({x + dx, strip.top + 12});
        // Clearly green: 60, 200, 80 passes, while a grey of 64, 64, 64 fails on green and white
        // fails on red.
        if (c.g > 150 && c.r < 140 && c.b < 150) {
            return true;
        }
    }
    return false;
}

// ---- Sound server -----------------------------------------------------------------------------

int sinkVolume() {
    // "Volume: front-left: 26553 /  41% / ..."
    const std::string out = run("pactl get-sink-volume @DEFAULT_SINK@");
    std::smatch m;
    // Takes the raw number of the front-left channel, which is finer than the percentage: 26553 of
    // 65536 is about 40.5%, printed as 41%.
    if (!std::regex_search(out, m, std::regex(R"(front-left:\s*(\d+))"))) {
        throw std::runtime_error("unexpected pactl output: " + out);
    }
    return std::stoi(m[1]);
}

// A bare number is a raw volume to pactl, 65536 being 100%. Throws, through run(), when pactl
// fails.
void setSinkVolume(int raw) {
    run("pactl set-sink-volume @DEFAULT_SINK@ " + std::to_string(raw));
}

// The tolerance goes both ways: at a volume of 26553 the levels 26552 to 26554 pass.
bool soundServerAt(int level) {
    return std::abs(sinkVolume() - level) <= 1;
}

// Asks through outputOf(), so a failing pactl reads as not muted, where sinkVolume() would throw.
bool sinkMuted() {
    return outputOf("pactl get-sink-mute @DEFAULT_SINK@").find("yes") != std::string::npos;
}

// ---- Programs a test starts for itself ----------------------------------------------------------

Helper::Helper(const std::vector<std::string>& command,
               const std::vector<std::pair<std::string, std::string>>& environment,
               const std::filesystem::path& output, const std::filesystem::path& folder) {
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::setpgid(0, 0);  // its own children (a compositor's X server) go with it
        // Opened before the change of folder, so a relative path counts from the test's own
        // folder. Appending keeps what an earlier helper wrote to the same file.
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        onTheRunsBusOnly();
        for (const auto& [name, value] : environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        execCommand(command);
    }
}

// Up to ten seconds for SIGTERM to work, then SIGKILL.
Helper::~Helper() {
    if (!stop()) {
        stop(SIGKILL);
    }
}

bool Helper::running() {
    if (pid_ <= 0) {
        return false;
    }
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

bool Helper::wait() {
    return eventually([&] { return !running(); });
}

// Signals the whole process group, then the process itself, in case it has not yet made its group.
// Only the process itself is waited for, not its children.
bool Helper::stop(int signal) {
    if (!running()) {
        return true;
    }
    ::kill(-pid_, signal);
    ::kill(pid_, signal);
    return wait();
}

std::string outputOf(const std::string& command) {
    try {
        return run(command);
    } catch (const std::exception&) {
        // Whatever the command printed before it failed is dropped as well.
        return {};
    }
}

// One request shows a single moment, where many calls of pixel() could straddle a redraw. The
// point x, y of the area is at index y * width + x: in an area 10 wide, 3, 2 is at 23.
std::vector<Rgb> pixelsOf(Desktop& desk, const Rect& area) {
    std::vector<Rgb> pixels;
    Display* dpy = desk.display();
    XSync(dpy, False);
    XImage* image =
        XGetImage(dpy, DefaultRootWindow(dpy), area.left, area.top, static_cast<unsigned>(area.width()),
                  static_cast<unsigned>(area.height()), AllPlanes, ZPixmap);
    // An area that is not wholly on the screen cannot be read and gives an empty vector, so check
    // the size before indexing.
    if (!image) {
        return pixels;
    }
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            pixels.push_back(Rgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                 static_cast<int>(p & 0xFF)});
        }
    }
    XDestroyImage(image);
    return pixels;
}
