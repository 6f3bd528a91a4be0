/*
 * menu_probe: times what the Windows program does for a user under Wine, from the X server's side.
 *
 *   menu_probe menu --x X --y Y [--count N --gap MS --timeout MS --min-height PX]
 *       N times: a right-button click at X,Y through XTest (the pointer brought there from the
 *       screen's middle just before, so that no tooltip is on its way), and the time from the
 *       button's release until a pop-up window (override-redirect, at least PX high: a menu, not a
 *       tooltip) is mapped; then Escape, and the menu's unmapping waited for, and GAP ms before
 *       the next. Prints one "menu MS" line for each opening, "missed" for one that never came.
 *   menu_probe shown --title T [--timeout MS] -- COMMAND...
 *       Runs COMMAND (its output to our standard error), and times, from just before its exec, until
 *       a window titled T (of whichever process) is viewable and until COMMAND has ended. Prints
 *       "shown MS", "gone MS STATUS"; "shown none" when the window had not come by the time the
 *       timeout passed.
 */
#define _GNU_SOURCE
#include "x_probe.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Waits for the next X event until the deadline; 0 when none came. */
static int next_event(Display* dpy, XEvent* e, double deadline) {
    while (!XPending(dpy)) {
        const double left = deadline - now_ms();
        if (left <= 0)
            return 0;
        struct pollfd p = {.fd = ConnectionNumber(dpy), .events = POLLIN};
        poll(&p, 1, (int)left + 1);
    }
    XNextEvent(dpy, e);
    return 1;
}

static int is_menu(Display* dpy, Window w, int min_height) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) && a.override_redirect && a.height >= min_height;
}

static int cmd_menu(int argc, char** argv) {
    int x = -1, y = -1, count = 10, gap = 400, timeout = 10000, min_height = 60;
    for (int i = 0; i < argc; ++i) {
        if (!strcmp(argv[i], "--x") && i + 1 < argc)
            x = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--y") && i + 1 < argc)
            y = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--count") && i + 1 < argc)
            count = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--gap") && i + 1 < argc)
            gap = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--timeout") && i + 1 < argc)
            timeout = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--min-height") && i + 1 < argc)
            min_height = atoi(argv[++i]);
        else
            die("menu: unknown option");
    }
    if (x < 0 || y < 0)
        die("menu: --x and --y needed");
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy)
        die("cannot open the display");
    XSetErrorHandler(ignore_x_error);
    const Window root = DefaultRootWindow(dpy);
    /* Pop-up windows are the root's children: their maps come as the root's substructure. */
    XSelectInput(dpy, root, SubstructureNotifyMask);
    const KeyCode escape = XKeysymToKeycode(dpy, XK_Escape);
    /* Between the openings the pointer rests away from the strip, so that no tooltip of the strip's
       shows up or is on its way when the press comes. */
    const int away_x = DisplayWidth(dpy, DefaultScreen(dpy)) / 2,
              away_y = DisplayHeight(dpy, DefaultScreen(dpy)) / 2;
    for (int n = 0; n < count; ++n) {
        XTestFakeMotionEvent(dpy, -1, away_x, away_y, CurrentTime);
        XSync(dpy, False);
        usleep(gap * 1000);
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        XSync(dpy, False);
        usleep(30 * 1000);
        XTestFakeButtonEvent(dpy, 3, True, CurrentTime);
        XSync(dpy, False);
        usleep(30 * 1000);
        XEvent e;
        while (XPending(dpy))
            XNextEvent(dpy, &e);
        /* The strip opens its menu when the button is released, as a click ends. */
        const double t0 = now_ms();
        XTestFakeButtonEvent(dpy, 3, False, CurrentTime);
        XFlush(dpy);
        Window menu = 0;
        double ms = -1;
        while (!menu && next_event(dpy, &e, t0 + timeout)) {
            if (e.type == MapNotify && is_menu(dpy, e.xmap.window, min_height)) {
                ms = now_ms() - t0;
                menu = e.xmap.window;
            }
        }
        if (!menu) {
            printf("missed\n");
            fflush(stdout);
            continue;
        }
        printf("menu %.3f\n", ms);
        fflush(stdout);
        usleep(100 * 1000);
        XTestFakeKeyEvent(dpy, escape, True, CurrentTime);
        XTestFakeKeyEvent(dpy, escape, False, CurrentTime);
        XFlush(dpy);
        const double closing = now_ms();
        int gone = 0;
        while (!gone && next_event(dpy, &e, closing + timeout))
            gone = (e.type == UnmapNotify && e.xunmap.window == menu) ||
                   (e.type == DestroyNotify && e.xdestroywindow.window == menu);
    }
    XCloseDisplay(dpy);
    return 0;
}

/* A viewable window with the title among the root's children and theirs (the window manager's
 * frames hold the programs' windows). */
static int titled_viewable(Display* dpy, Window w, const char* title, int depth) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable && title_is(dpy, w, title))
        return 1;
    if (depth == 0)
        return 0;
    Window r, parent, *children = NULL;
    unsigned int n = 0;
    int found = 0;
    if (XQueryTree(dpy, w, &r, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i)
            found = titled_viewable(dpy, children[i], title, depth - 1);
        if (children)
            XFree(children);
    }
    return found;
}

static void select_all(Display* dpy, Window w, int depth) {
    XSelectInput(dpy, w, SubstructureNotifyMask | StructureNotifyMask);
    if (depth == 0)
        return;
    Window r, parent, *children = NULL;
    unsigned int n = 0;
    if (XQueryTree(dpy, w, &r, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i)
            select_all(dpy, children[i], depth - 1);
        if (children)
            XFree(children);
    }
}

static int cmd_shown(int argc, char** argv) {
    const char* title = NULL;
    double timeout = 20000;
    int i = 0;
    for (; i < argc; ++i) {
        if (!strcmp(argv[i], "--title") && i + 1 < argc)
            title = argv[++i];
        else if (!strcmp(argv[i], "--timeout") && i + 1 < argc)
            timeout = atof(argv[++i]);
        else if (!strcmp(argv[i], "--")) {
            ++i;
            break;
        } else
            die("shown: unknown option");
    }
    if (!title || i >= argc)
        die("shown: --title T -- COMMAND... needed");
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy)
        die("cannot open the display");
    XSetErrorHandler(ignore_x_error);
    const Window root = DefaultRootWindow(dpy);
    select_all(dpy, root, 2);
    XSync(dpy, False);
    if (titled_viewable(dpy, root, title, 2))
        die("shown: the window is in view already");

    const double t0 = now_ms();
    const pid_t child = fork();
    if (child < 0)
        die("fork");
    if (child == 0) {
        close(ConnectionNumber(dpy));
        dup2(2, 1);
        execvp(argv[i], argv + i);
        _exit(127);
    }
    double shown = -1, gone = -1;
    int status = -1;
    while ((shown < 0 || gone < 0) && now_ms() < t0 + timeout) {
        if (gone < 0) {
            int s = 0;
            if (waitpid(child, &s, WNOHANG) == child) {
                gone = now_ms() - t0;
                status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
            }
        }
        if (shown < 0) {
            XEvent e;
            /* A window mapped or framed anew: look again; new frames are followed too. */
            while (XPending(dpy)) {
                XNextEvent(dpy, &e);
                if (e.type == CreateNotify)
                    XSelectInput(dpy, e.xcreatewindow.window, SubstructureNotifyMask);
                if ((e.type == MapNotify || e.type == ReparentNotify) && titled_viewable(dpy, root, title, 2))
                    shown = now_ms() - t0;
            }
            if (shown >= 0)
                continue;
            struct pollfd p = {.fd = ConnectionNumber(dpy), .events = POLLIN};
            poll(&p, 1, gone < 0 ? 2 : 20);
        } else {
            usleep(1000);
        }
    }
    if (gone < 0)
        kill(child, SIGKILL), waitpid(child, NULL, 0);
    if (shown >= 0)
        printf("shown %.3f\n", shown);
    else
        printf("shown none\n");
    if (gone >= 0)
        printf("gone %.3f %d\n", gone, status);
    else
        printf("gone none\n");
    XCloseDisplay(dpy);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2)
        die("menu | shown, see the comment at the top");
    if (!strcmp(argv[1], "menu"))
        return cmd_menu(argc - 2, argv + 2);
    if (!strcmp(argv[1], "shown"))
        return cmd_shown(argc - 2, argv + 2);
    die("menu | shown, see the comment at the top");
    return 2;
}
