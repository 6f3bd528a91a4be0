/* What the benchmark's X probes share: the clock, the way out, and what a window is. */
#pragma once

#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>

static inline double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static inline void die(const char *what) {
    fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    exit(2);
}

/* Windows vanish between an event and our look at them; their errors mean nothing here. */
static inline int ignore_x_error(Display *d, XErrorEvent *e) {
    (void)d;
    (void)e;
    return 0;
}

/* The pid of the client that created a window, as the X server knows it (the XRes extension). */
static inline pid_t owner_pid(Display *dpy, Window w) {
    XResClientIdSpec query = {.client = w, .mask = XRES_CLIENT_ID_PID_MASK};
    long n = 0;
    XResClientIdValue *values = NULL;
    if (XResQueryClientIds(dpy, 1, &query, &n, &values) != Success) return -1;
    pid_t pid = -1;
    /* XResGetClientPid answers -1 for any value that is not a pid. */
    for (long i = 0; i < n && pid == -1; ++i) pid = XResGetClientPid(&values[i]);
    XResClientIdsDestroy(n, values);
    return pid;
}

/* Whether the window's title (_NET_WM_NAME, else WM_NAME) is this one. */
static inline int title_is(Display *dpy, Window w, const char *title) {
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    int same = 0;
    if (XGetWindowProperty(dpy, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        same = strcmp((char *)data, title) == 0;
        XFree(data);
        if (same) return 1;
    }
    char *name = NULL;
    if (XFetchName(dpy, w, &name) && name) {
        same = strcmp(name, title) == 0;
        XFree(name);
    }
    return same;
}
