/*
 * items_probe: times the strip's sound items from the outside, through the X server.
 *
 *   items_probe menu --pid P --x X --y Y [--count N --submenu]
 *       N times: a right click (XTest) at X,Y, and the time from the press until the program's
 *       menu is drawn (the first X Damage on a new unmanaged window of it); with --submenu, then
 *       Down and Right, and the time from Right until the submenu is drawn too. Escape closes
 *       what is open, and the next round waits until it has gone. Prints "open MS" (and
 *       "submenu MS") per round.
 *   items_probe handover --pid P --title T -- COMMAND...
 *       Runs COMMAND (a second start) and times, from just before its exec, until the program's
 *       window titled T is viewable ("shown MS") and until COMMAND has ended ("gone MS", with its
 *       status); "both MS" is the later of the two.
 */
#define _GNU_SOURCE
#include "x_probe.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static Display *open_display(int *damage_event) {
    Display *dpy = XOpenDisplay(NULL);
    if (!dpy) die("cannot open the display");
    XSetErrorHandler(ignore_x_error);
    int error_base;
    if (damage_event && !XDamageQueryExtension(dpy, damage_event, &error_base)) die("no X Damage");
    if (damage_event) *damage_event += XDamageNotify;
    return dpy;
}

/* Waits for the event loop's next event for at most `left` ms; false when none came. */
static int wait_x(Display *dpy, double left) {
    if (XPending(dpy)) return 1;
    if (left <= 0) return 0;
    struct pollfd p = {.fd = ConnectionNumber(dpy), .events = POLLIN};
    poll(&p, 1, (int)left + 1);
    return XPending(dpy) > 0;
}

/* A new unmanaged window of the program mapped: damage is asked for on it, and its first damage
   awaited. Returns when it was drawn, or -1 within the limit. */
static double wait_drawn_popup(Display *dpy, int damage_event, pid_t pid, double limit_ms, Window *popup) {
    const double end = now_ms() + limit_ms;
    Window mapped = 0;
    while (wait_x(dpy, end - now_ms())) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == MapNotify && !mapped) {
            XWindowAttributes a;
            const Window w = e.xmap.window;
            if (XGetWindowAttributes(dpy, w, &a) && a.override_redirect && a.width > 48 && owner_pid(dpy, w) == pid) {
                mapped = w;
                XDamageCreate(dpy, w, XDamageReportRawRectangles);
                XSync(dpy, False);
            }
        } else if (e.type == damage_event && mapped && ((XDamageNotifyEvent *)&e)->drawable == mapped) {
            *popup = mapped;
            return now_ms();
        }
    }
    return -1;
}

static void key(Display *dpy, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XFlush(dpy);
}

/* Until every unmanaged window of the program has gone, for at most limit_ms. */
static void wait_closed(Display *dpy, Window w, double limit_ms) {
    const double end = now_ms() + limit_ms;
    for (;;) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return;
        if (!wait_x(dpy, end - now_ms())) return;
        XEvent e;
        XNextEvent(dpy, &e);
    }
}

static int cmd_menu(int argc, char **argv) {
    pid_t pid = 0;
    int x = -1, y = -1, count = 10, submenu = 0;
    for (int i = 0; i < argc; ++i) {
        if (!strcmp(argv[i], "--pid") && i + 1 < argc) pid = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--x") && i + 1 < argc) x = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--y") && i + 1 < argc) y = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--count") && i + 1 < argc) count = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--submenu")) submenu = 1;
        else die("menu: unknown option");
    }
    if (pid <= 0 || x < 0 || y < 0) die("menu: --pid, --x and --y needed");
    int damage_event = 0;
    Display *dpy = open_display(&damage_event);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);
    for (int round = 0; round < count; ++round) {
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        XSync(dpy, False);
        usleep(300000);  /* the pointer at rest: no double-click with the round before */
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
        }
        const double t0 = now_ms();
        XTestFakeButtonEvent(dpy, 3, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 3, False, CurrentTime);
        XFlush(dpy);
        Window menu = 0;
        const double t1 = wait_drawn_popup(dpy, damage_event, pid, 5000, &menu);
        if (t1 < 0) {
            printf("open none\n");
            continue;
        }
        printf("open %.3f\n", t1 - t0);
        Window sub = 0;
        if (submenu) {
            usleep(100000);
            key(dpy, XK_Down);
            const double t2 = now_ms();
            key(dpy, XK_Right);
            const double t3 = wait_drawn_popup(dpy, damage_event, pid, 5000, &sub);
            if (t3 < 0) printf("submenu none\n");
            else printf("submenu %.3f\n", t3 - t2);
            key(dpy, XK_Escape);
        }
        key(dpy, XK_Escape);
        wait_closed(dpy, menu, 5000);
        fflush(stdout);
    }
    return 0;
}

static Window titled_viewable(Display *dpy, pid_t pid, const char *title, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return 0;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = NULL;
    int same = 0;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &n, &after, &data) == Success &&
        data) {
        same = strcmp((char *)data, title) == 0;
        XFree(data);
    }
    return same && owner_pid(dpy, w) == pid ? w : 0;
}

/* The program's window with that title, found below the root, viewable or not. */
static Window find_titled(Display *dpy, pid_t pid, const char *title, Window under) {
    Window root, parent, *children = NULL;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(dpy, under, &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char *data = NULL;
        if (XGetWindowProperty(dpy, children[i], XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            if (strcmp((char *)data, title) == 0 && owner_pid(dpy, children[i]) == pid) found = children[i];
            XFree(data);
        }
        if (!found) found = find_titled(dpy, pid, title, children[i]);
    }
    if (children) XFree(children);
    return found;
}

static int cmd_handover(int argc, char **argv) {
    pid_t pid = 0;
    const char *title = NULL;
    int i = 0;
    for (; i < argc; ++i) {
        if (!strcmp(argv[i], "--pid") && i + 1 < argc) pid = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--title") && i + 1 < argc) title = argv[++i];
        else if (!strcmp(argv[i], "--")) { ++i; break; }
        else die("handover: unknown option");
    }
    if (pid <= 0 || !title || i >= argc) die("handover: --pid P --title T -- COMMAND... needed");
    Display *dpy = open_display(NULL);
    const Window w = find_titled(dpy, pid, title, DefaultRootWindow(dpy));
    if (!w) die("handover: the program has no such window");
    XSelectInput(dpy, w, StructureNotifyMask);
    XSync(dpy, False);
    if (titled_viewable(dpy, pid, title, w)) die("handover: the window is viewable already");
    fflush(stdout);

    const double t0 = now_ms();
    const pid_t child = fork();
    if (child < 0) die("fork");
    if (child == 0) {
        close(ConnectionNumber(dpy));
        execvp(argv[i], argv + i);
        _exit(127);
    }
    const int ended = (int)syscall(SYS_pidfd_open, child, 0);
    if (ended < 0) die("pidfd_open");
    double shown = -1, gone = -1;
    int status = 0;
    while (shown < 0 || gone < 0) {
        const double left = t0 + 10000 - now_ms();
        if (left <= 0) break;
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == MapNotify && shown < 0 && titled_viewable(dpy, pid, title, w)) shown = now_ms() - t0;
        }
        struct pollfd p[2] = {{.fd = ConnectionNumber(dpy), .events = POLLIN}, {.fd = ended, .events = POLLIN}};
        poll(p, 2, (int)left + 1);
        if (p[1].revents && gone < 0) {
            gone = now_ms() - t0;
            waitpid(child, &status, 0);
        }
    }
    if (shown < 0 && titled_viewable(dpy, pid, title, w)) shown = now_ms() - t0;
    if (shown < 0 || gone < 0) {
        printf("shown %s\ngone %s\n", shown < 0 ? "none" : "ok", gone < 0 ? "none" : "ok");
        return 1;
    }
    printf("shown %.3f\ngone %.3f\nstatus %d\nboth %.3f\n", shown, gone,
           WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), shown > gone ? shown : gone);
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: items_probe menu|handover ...\n");
        return 2;
    }
    if (!strcmp(argv[1], "menu")) return cmd_menu(argc - 2, argv + 2);
    if (!strcmp(argv[1], "handover")) return cmd_handover(argc - 2, argv + 2);
    fprintf(stderr, "usage: items_probe menu|handover ...\n");
    return 2;
}
