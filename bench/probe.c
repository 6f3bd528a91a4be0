/*
 * probe: watches a desktop program from the outside, through the X server, ALSA and /proc.
 *
 *   probe launch --out FILE [--title T] [--timeout S] -- COMMAND...
 *       Runs COMMAND in this very process (so its pid is ours) and writes "PID WINDOW MS FIRST CPU"
 *       to FILE once a window of it is viewable: MS counted from just before exec, FIRST until it
 *       created its first window, CPU its threads' run time by then. Viewability is followed
 *       with X events (Create/Map/ReparentNotify on every window), not by polling.
 *   probe changes --pid P --count N [--low PCT --high PCT --wait MS --settle MS
 *                 --before CMD --after CMD]
 *       Alternates the master volume through ALSA ("default", Master) N times; after each change
 *       waits for the program's first redraw (X Damage on its windows) and lets it settle.
 *       Prints each change's latency and what the program spent over the series.
 *   probe click --pid P --x X --y Y --count N [--level PCT --gap MS --wait MS --settle MS]
 *       Sets the volume, then clicks at X,Y with XTest and times until ALSA reports the new volume.
 *   probe stall --pid P --title T --x X --y Y [--count N --gap MS --after MS]
 *       Clicks N times at X,Y with XTest, GAP ms apart, and all the while, until AFTER ms past the
 *       last click, pings the program's window titled T with _NET_WM_PING, one ping at a time: a
 *       client answers it from its event loop, so a ping's round trip is at least as long as
 *       whatever holds the loop when it comes. Prints, for each click, the longest round trip
 *       from it to the next click ("latency"), and the longest of all.
 *   probe redraw --pid P [--wait MS --settle MS] -- COMMAND...
 *       Follows X Damage on the program's windows, lets what is pending come in for SETTLE ms and
 *       drops it, then runs COMMAND (its output to our standard error) and times the program's
 *       first redraw from COMMAND's return, waiting up to WAIT ms for it. A redraw that comes while
 *       COMMAND still runs is the first one: the program was quicker than COMMAND's own return,
 *       and "latency" is then 0 ("during 1", "early" how long before the return it came). Also
 *       prints COMMAND's run time and the first redraw counted from COMMAND's start. Exits 1 when
 *       COMMAND fails, with nothing timed.
 *   probe idle --pid P [--seconds S]
 *       What the program spent over S seconds: utime+stime, run time, context switches, threads
 *       started and ended.
 *   probe pss PID [OTHER...]
 *       PID's proportional set size (KiB) when its pages are shared only with the OTHER pids.
 *   probe stat PID
 *       "TICKS_MS RUN_NS CTX RSS_KB PSS_KB USS_KB ANON_KB THREADS": CPU and context switches summed over
 *       the threads in /proc/PID/task, memory from /proc/PID/smaps_rollup.
 */
#define _GNU_SOURCE
#include "x_probe.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <alsa/asoundlib.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static Display *open_display(void) {
    Display *dpy = XOpenDisplay(NULL);
    if (!dpy) die("cannot open the display");
    XSetErrorHandler(ignore_x_error);
    int ev, err, major = 1, minor = 2;
    if (!XResQueryExtension(dpy, &ev, &err) || !XResQueryVersion(dpy, &major, &minor) ||
        major * 100 + minor < 102)
        die("the X server lacks X-Resource 1.2");
    return dpy;
}

typedef struct {
    Window *v;
    size_t n, cap;
} WinSet;

static int has(const WinSet *s, Window w) {
    for (size_t i = 0; i < s->n; ++i)
        if (s->v[i] == w) return 1;
    return 0;
}

static void add(WinSet *s, Window w) {
    if (s->n == s->cap) {
        s->cap = s->cap ? 2 * s->cap : 64;
        s->v = realloc(s->v, s->cap * sizeof *s->v);
        if (!s->v) die("out of memory");
    }
    s->v[s->n++] = w;
}

static WinSet watched, mine;
static pid_t target = -1;

/* Follows a window and everything below it: its own map/reparent and its children's creation. */
static void watch(Display *dpy, Window w, int check_owner) {
    if (has(&watched, w)) return;
    add(&watched, w);
    XSelectInput(dpy, w, StructureNotifyMask | SubstructureNotifyMask);
    if (check_owner && owner_pid(dpy, w) == target && !has(&mine, w)) add(&mine, w);
    Window root_ret, parent_ret, *children = NULL;
    unsigned int count = 0;
    if (XQueryTree(dpy, w, &root_ret, &parent_ret, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) watch(dpy, children[i], check_owner);
        if (children) XFree(children);
    }
}

/* The first of the program's windows that is viewable (and has the title, when one is asked). */
static Window viewable_one(Display *dpy, const char *title) {
    for (size_t i = 0; i < mine.n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, mine.v[i], &a) && a.map_state == IsViewable &&
            a.class == InputOutput && (!title || title_is(dpy, mine.v[i], title)))
            return mine.v[i];
    }
    return 0;
}

static void write_result(const char *out, const char *text) {
    char tmp[4096];
    snprintf(tmp, sizeof tmp, "%s.tmp", out);
    FILE *f = fopen(tmp, "w");
    if (!f) return;
    fputs(text, f);
    fclose(f);
    rename(tmp, out);
}

/* Run time (ms) of all the threads of a process so far, from /proc/PID/task/ * /schedstat. */
static double run_ms_of(pid_t pid) {
    char path[256];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR *d = opendir(path);
    if (!d) return -1;
    long long total = 0;
    struct dirent *e;
    while ((e = readdir(d))) {
        if (e->d_name[0] == '.') continue;
        char file[512];
        snprintf(file, sizeof file, "/proc/%d/task/%s/schedstat", (int)pid, e->d_name);
        FILE *f = fopen(file, "r");
        long long run = 0;
        if (f) {
            if (fscanf(f, "%lld", &run) == 1) total += run;
            fclose(f);
        }
    }
    closedir(d);
    return total / 1e6;
}

/* Runs in a grandchild: follows the X server until the program's window is viewable. */
static void follow_launch(Display *dpy, int t0_pipe, const char *out, const char *title,
                          double timeout_ms) {
    double t0;
    if (read(t0_pipe, &t0, sizeof t0) != sizeof t0) {
        write_result(out, "error exec\n");
        _exit(1);
    }
    close(t0_pipe);
    double first_window_ms = -1;
    const int fd = ConnectionNumber(dpy);
    for (;;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            /* Stamped as it is taken off the queue: the checks below cost round trips of their
               own, which are the probe's time, not the program's. */
            const double seen_ms = now_ms() - t0;
            if (e.type == CreateNotify) {
                const size_t before = mine.n;
                watch(dpy, e.xcreatewindow.window, 1);
                if (first_window_ms < 0 && mine.n > before) first_window_ms = seen_ms;
            } else if (e.type != MapNotify && e.type != ReparentNotify) {
                continue;
            }
            const Window w = viewable_one(dpy, title);
            if (w) {
                const double ms = seen_ms;
                char text[200];
                snprintf(text, sizeof text, "%d %lu %.3f %.3f %.3f\n", (int)target, (unsigned long)w,
                         ms, first_window_ms, run_ms_of(target));
                write_result(out, text);
                _exit(0);
            }
        }
        const double left = t0 + timeout_ms - now_ms();
        if (left <= 0) break;
        struct pollfd p = {.fd = fd, .events = POLLIN};
        poll(&p, 1, (int)left + 1);
        if (p.revents & (POLLIN | POLLHUP)) {
            if (XEventsQueued(dpy, QueuedAfterReading) == 0 && (p.revents & POLLHUP)) break;
        }
    }
    write_result(out, "timeout\n");
    _exit(1);
}

static int cmd_launch(int argc, char **argv) {
    const char *out = NULL, *title = NULL;
    double timeout_ms = 60000;
    int i = 0;
    for (; i < argc; ++i) {
        if (!strcmp(argv[i], "--out") && i + 1 < argc) out = argv[++i];
        else if (!strcmp(argv[i], "--title") && i + 1 < argc) title = argv[++i];
        else if (!strcmp(argv[i], "--timeout") && i + 1 < argc) timeout_ms = atof(argv[++i]) * 1e3;
        else if (!strcmp(argv[i], "--")) { ++i; break; }
        else die("launch: unknown option");
    }
    if (!out || i >= argc) die("launch: --out FILE -- COMMAND... needed");
    char **command = argv + i;

    Display *dpy = open_display();
    fcntl(ConnectionNumber(dpy), F_SETFD, FD_CLOEXEC);
    target = getpid();
    watch(dpy, DefaultRootWindow(dpy), 0);
    XSync(dpy, False);

    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) die("pipe");
    const pid_t child = fork();
    if (child < 0) die("fork");
    if (child == 0) {
        /* A grandchild, so the program has no child of ours to be told about. */
        if (fork() == 0) {
            close(p[1]);
            follow_launch(dpy, p[0], out, title, timeout_ms);
        }
        _exit(0);
    }
    waitpid(child, NULL, 0);
    close(p[0]);
    const double t0 = now_ms();
    if (write(p[1], &t0, sizeof t0) != sizeof t0) die("pipe write");
    execvp(command[0], command);
    fprintf(stderr, "probe: cannot run %s: %s\n", command[0], strerror(errno));
    _exit(127);
}

/* ---- /proc ------------------------------------------------------------------------------------ */

/* CPU time, run time and context switches of each thread (from /proc/PID/task/TID/stat, schedstat
 * and status), so that a thread which ends or starts between two looks neither takes away what
 * the others spent nor is lost: what it spent between the looks is counted by its own delta.
 * ticks_ms is utime+stime of /proc/PID/stat, which also holds the threads that have ended. */
enum { MaxThreads = 1024 };

typedef struct {
    int tid;
    double ticks_ms;
    long long run_ns, ctx;
} ThreadUse;

typedef struct {
    double ticks_ms;
    int n;
    ThreadUse t[MaxThreads];
    long rss_kb, pss_kb, uss_kb, anon_kb;
} Usage;

typedef struct {
    double ticks_ms;
    long long run_ns, ctx;
    int started, ended;
} Spent;

static long long read_ll_field(const char *path, const char *key) {
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    char line[256];
    long long v = 0;
    const size_t n = strlen(key);
    while (fgets(line, sizeof line, f))
        if (!strncmp(line, key, n)) v += atoll(line + n);
    fclose(f);
    return v;
}

/* utime+stime in ms of a /proc stat file. */
static double stat_ticks_ms(const char *file) {
    FILE *f = fopen(file, "r");
    if (!f) return 0;
    char buf[2048];
    const size_t n = fread(buf, 1, sizeof buf - 1, f);
    buf[n] = 0;
    fclose(f);
    const char *s = strrchr(buf, ')');
    unsigned long long utime = 0, stime = 0;
    /* After ") ": the state is field 3; utime and stime are fields 14 and 15. */
    if (!s || sscanf(s + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                     &stime) != 2)
        return 0;
    return (double)(utime + stime) * 1000.0 / sysconf(_SC_CLK_TCK);
}

static void usage_of(pid_t pid, Usage *u) {
    memset(u, 0, sizeof *u);
    char path[256];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    u->ticks_ms = stat_ticks_ms(path);
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR *d = opendir(path);
    if (!d) return;
    struct dirent *e;
    while ((e = readdir(d)) && u->n < MaxThreads) {
        if (e->d_name[0] == '.') continue;
        ThreadUse *t = &u->t[u->n++];
        t->tid = atoi(e->d_name);
        char file[512];
        snprintf(file, sizeof file, "/proc/%d/task/%s/stat", (int)pid, e->d_name);
        t->ticks_ms = stat_ticks_ms(file);
        snprintf(file, sizeof file, "/proc/%d/task/%s/schedstat", (int)pid, e->d_name);
        FILE *f = fopen(file, "r");
        if (f) {
            if (fscanf(f, "%lld", &t->run_ns) != 1) t->run_ns = 0;
            fclose(f);
        }
        snprintf(file, sizeof file, "/proc/%d/task/%s/status", (int)pid, e->d_name);
        t->ctx = read_ll_field(file, "voluntary_ctxt_switches:") +
                 read_ll_field(file, "nonvoluntary_ctxt_switches:");
    }
    closedir(d);
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", (int)pid);
    u->rss_kb = (long)read_ll_field(path, "Rss:");
    u->pss_kb = (long)read_ll_field(path, "Pss:");
    u->uss_kb = (long)(read_ll_field(path, "Private_Clean:") + read_ll_field(path, "Private_Dirty:"));
    u->anon_kb = (long)read_ll_field(path, "Anonymous:");
}

static const ThreadUse *thread_in(const Usage *u, int tid) {
    for (int i = 0; i < u->n; ++i)
        if (u->t[i].tid == tid) return &u->t[i];
    return NULL;
}

static Spent spent_between(const Usage *a, const Usage *b) {
    Spent s = {.ticks_ms = b->ticks_ms - a->ticks_ms};
    for (int i = 0; i < b->n; ++i) {
        const ThreadUse *was = thread_in(a, b->t[i].tid);
        if (was) {
            s.run_ns += b->t[i].run_ns - was->run_ns;
            s.ctx += b->t[i].ctx - was->ctx;
        } else {
            ++s.started;
            s.run_ns += b->t[i].run_ns;
            s.ctx += b->t[i].ctx;
        }
    }
    for (int i = 0; i < a->n; ++i)
        if (!thread_in(b, a->t[i].tid)) ++s.ended;
    return s;
}

static void print_spent(const Spent *s) {
    printf("ticks_ms %.1f\nrun_ns %lld\nctx %lld\nthreads_started %d\nthreads_ended %d\n",
           s->ticks_ms, s->run_ns, s->ctx, s->started, s->ended);
}

static Usage snap0, snap1;

static int cmd_stat(int argc, char **argv) {
    if (argc < 1) die("stat PID");
    usage_of(atoi(argv[0]), &snap0);
    long long run = 0, ctx = 0;
    for (int i = 0; i < snap0.n; ++i) {
        run += snap0.t[i].run_ns;
        ctx += snap0.t[i].ctx;
    }
    printf("%.1f %lld %lld %ld %ld %ld %ld %d\n", snap0.ticks_ms, run, ctx, snap0.rss_kb, snap0.pss_kb,
           snap0.uss_kb, snap0.anon_kb, snap0.n);
    return snap0.n ? 0 : 1;
}

static int cmd_idle(int argc, char **argv) {
    pid_t pid = 0;
    double seconds = 20;
    for (int i = 0; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--pid")) pid = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--seconds")) seconds = atof(argv[i + 1]);
        else die("idle: unknown option");
    }
    if (pid <= 0) die("idle: --pid needed");
    usage_of(pid, &snap0);
    if (snap0.n == 0) die("idle: no such process");
    const struct timespec ts = {(time_t)seconds, (long)((seconds - (time_t)seconds) * 1e9)};
    nanosleep(&ts, NULL);
    usage_of(pid, &snap1);
    const Spent s = spent_between(&snap0, &snap1);
    print_spent(&s);
    return 0;
}

/* ---- PSS among a given set of processes -------------------------------------------------------
 * The kernel's Pss divides a shared page among every process on the machine that maps it, so it
 * moves when something outside the benchmark maps the same libraries. This divides each resident
 * page of PID only among PID and the OTHERS named (the benchmark's own desktop), through
 * /proc/PID/pagemap (page frame numbers need root). */

typedef struct {
    unsigned long long *v;
    size_t n, cap;
} Frames;

static void frames_add(Frames *f, unsigned long long pfn) {
    if (f->n == f->cap) {
        f->cap = f->cap ? 2 * f->cap : 4096;
        f->v = realloc(f->v, f->cap * sizeof *f->v);
        if (!f->v) die("out of memory");
    }
    f->v[f->n++] = pfn;
}

static int cmp_frame(const void *a, const void *b) {
    const unsigned long long x = *(const unsigned long long *)a, y = *(const unsigned long long *)b;
    return x < y ? -1 : x > y;
}

/* The page frames resident in a process, one per mapped page (a frame mapped twice, twice). */
static int frames_of(pid_t pid, Frames *out) {
    char path[256];
    snprintf(path, sizeof path, "/proc/%d/maps", (int)pid);
    FILE *maps = fopen(path, "r");
    snprintf(path, sizeof path, "/proc/%d/pagemap", (int)pid);
    const int pm = open(path, O_RDONLY);
    if (!maps || pm < 0) {
        if (maps) fclose(maps);
        if (pm >= 0) close(pm);
        return -1;
    }
    const long page = sysconf(_SC_PAGESIZE);
    char line[4096];
    unsigned long long buf[512];
    while (fgets(line, sizeof line, maps)) {
        unsigned long long start, end;
        if (sscanf(line, "%llx-%llx", &start, &end) != 2 || strstr(line, "[vsyscall]")) continue;
        for (unsigned long long at = start / page; at < end / page;) {
            size_t want = end / page - at;
            if (want > 512) want = 512;
            const ssize_t got = pread(pm, buf, want * 8, (off_t)(at * 8));
            if (got <= 0) break;
            for (ssize_t i = 0; i < got / 8; ++i) {
                const unsigned long long e = buf[i];
                const unsigned long long pfn = e & ((1ULL << 55) - 1);
                if ((e >> 63) & 1 && pfn) frames_add(out, pfn);
            }
            at += (unsigned long long)(got / 8);
        }
    }
    fclose(maps);
    close(pm);
    return 0;
}

static int cmd_pss(int argc, char **argv) {
    if (argc < 1) die("pss PID [OTHER...]");
    Frames mine_frames = {0};
    if (frames_of(atoi(argv[0]), &mine_frames) != 0) die("pss: cannot read the process");
    if (mine_frames.n == 0) die("pss: no page frames (not root?)");
    const int others = argc - 1;
    Frames *other = calloc(others ? others : 1, sizeof *other);
    for (int i = 0; i < others; ++i) {
        frames_of(atoi(argv[i + 1]), &other[i]);
        qsort(other[i].v, other[i].n, sizeof *other[i].v, cmp_frame);
    }
    /* Each frame's share: its mappings in PID over all its mappings in PID and the others. */
    qsort(mine_frames.v, mine_frames.n, sizeof *mine_frames.v, cmp_frame);
    double pages = 0;
    for (size_t i = 0; i < mine_frames.n;) {
        size_t j = i;
        while (j < mine_frames.n && mine_frames.v[j] == mine_frames.v[i]) ++j;
        const double own = (double)(j - i);
        double all = own;
        for (int k = 0; k < others; ++k) {
            const unsigned long long *hit =
                bsearch(&mine_frames.v[i], other[k].v, other[k].n, sizeof *other[k].v, cmp_frame);
            if (!hit) continue;
            /* Every mapping of the frame in that process. */
            const unsigned long long *lo = hit, *hi = hit;
            while (lo > other[k].v && lo[-1] == *hit) --lo;
            while (hi + 1 < other[k].v + other[k].n && hi[1] == *hit) ++hi;
            all += (double)(hi - lo + 1);
        }
        pages += own * own / all;
        i = j;
    }
    printf("%.0f\n", pages * sysconf(_SC_PAGESIZE) / 1024.0);
    return 0;
}

/* ---- ALSA: the master volume of "default" ------------------------------------------------------ */

typedef struct {
    snd_mixer_t *mixer;
    snd_mixer_elem_t *master;
    long min, max;
} Mixer;

static Mixer open_mixer(void) {
    Mixer m = {0};
    if (snd_mixer_open(&m.mixer, 0) < 0 || snd_mixer_attach(m.mixer, "default") < 0 ||
        snd_mixer_selem_register(m.mixer, NULL, NULL) < 0 || snd_mixer_load(m.mixer) < 0)
        die("cannot open the ALSA mixer \"default\"");
    snd_mixer_selem_id_t *id;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_name(id, "Master");
    m.master = snd_mixer_find_selem(m.mixer, id);
    if (!m.master) die("no Master on \"default\"");
    snd_mixer_selem_get_playback_volume_range(m.master, &m.min, &m.max);
    return m;
}

static long percent_raw(const Mixer *m, double pct) {
    return m->min + (long)((m->max - m->min) * pct / 100.0 + 0.5);
}

static void set_volume(Mixer *m, long raw) { snd_mixer_selem_set_playback_volume_all(m->master, raw); }

static long get_volume(Mixer *m) {
    long v = 0;
    snd_mixer_selem_get_playback_volume(m->master, SND_MIXER_SCHN_FRONT_LEFT, &v);
    return v;
}

static void drain_mixer(Mixer *m) { snd_mixer_handle_events(m->mixer); }

/* ---- X Damage on the program's windows -------------------------------------------------------- */

static int damage_event = -1;

static void collect_mine(Display *dpy, Window w) {
    XWindowAttributes a;
    if (owner_pid(dpy, w) == target && XGetWindowAttributes(dpy, w, &a) && a.class == InputOutput)
        add(&mine, w);
    Window root_ret, parent_ret, *children = NULL;
    unsigned int count = 0;
    if (XQueryTree(dpy, w, &root_ret, &parent_ret, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) collect_mine(dpy, children[i]);
        if (children) XFree(children);
    }
}

static Display *damage_display(pid_t pid) {
    Display *dpy = open_display();
    int error_base;
    if (!XDamageQueryExtension(dpy, &damage_event, &error_base)) die("no X Damage");
    damage_event += XDamageNotify;
    target = pid;
    collect_mine(dpy, DefaultRootWindow(dpy));
    if (mine.n == 0) die("the program has no window");
    for (size_t i = 0; i < mine.n; ++i) XDamageCreate(dpy, mine.v[i], XDamageReportRawRectangles);
    XSync(dpy, False);
    return dpy;
}

/* Waits up to limit_ms for the first damage; returns its time, or a negative number. */
static double wait_damage(Display *dpy, double limit_ms) {
    const double end = now_ms() + limit_ms;
    for (;;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == damage_event) return now_ms();
        }
        const double left = end - now_ms();
        if (left <= 0) return -1;
        struct pollfd p = {.fd = ConnectionNumber(dpy), .events = POLLIN};
        poll(&p, 1, (int)left + 1);
    }
}

/* Lets events come in for ms, and drops them. */
static void settle(Display *dpy, double ms) {
    const double end = now_ms() + ms;
    for (;;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
        }
        const double left = end - now_ms();
        if (left <= 0) return;
        struct pollfd p = {.fd = ConnectionNumber(dpy), .events = POLLIN};
        poll(&p, 1, (int)left + 1);
    }
}

static void run_hook(const char *cmd) {
    if (cmd && *cmd && system(cmd) != 0) fprintf(stderr, "probe: \"%s\" failed\n", cmd);
}

static int cmd_changes(int argc, char **argv) {
    pid_t pid = 0;
    int count = 50;
    double low = 25, high = 85, wait_ms = 1000, settle_ms = 100;
    const char *before = NULL, *after = NULL;
    for (int i = 0; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--pid")) pid = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--count")) count = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--low")) low = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--high")) high = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--wait")) wait_ms = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--settle")) settle_ms = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--before")) before = argv[i + 1];
        else if (!strcmp(argv[i], "--after")) after = argv[i + 1];
        else die("changes: unknown option");
    }
    if (pid <= 0) die("changes: --pid needed");
    Display *dpy = damage_display(pid);
    Mixer m = open_mixer();

    /* Start from the high level, handled and quiet. */
    set_volume(&m, percent_raw(&m, high));
    wait_damage(dpy, wait_ms);
    settle(dpy, settle_ms * 3);
    drain_mixer(&m);
    run_hook(before);
    settle(dpy, settle_ms);

    usage_of(pid, &snap0);
    int redraws = 0;
    for (int i = 0; i < count; ++i) {
        const long raw = percent_raw(&m, i % 2 == 0 ? low : high);
        settle(dpy, 0);
        const double t0 = now_ms();
        set_volume(&m, raw);
        const double t1 = wait_damage(dpy, wait_ms);
        if (t1 >= 0) {
            ++redraws;
            printf("latency %.3f\n", t1 - t0);
        } else {
            printf("latency none\n");
        }
        settle(dpy, settle_ms);
        drain_mixer(&m);
    }
    usage_of(pid, &snap1);
    run_hook(after);
    printf("changes %d\nredraws %d\n", count, redraws);
    const Spent spent = spent_between(&snap0, &snap1);
    print_spent(&spent);
    return 0;
}

/* Takes in what the X server has sent; notes when the first Damage event came, if none had yet. */
static void note_first_damage(Display *dpy, double *first) {
    while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == damage_event && *first < 0) *first = now_ms();
    }
}

static int cmd_redraw(int argc, char **argv) {
    pid_t pid = 0;
    double wait_ms = 10000, settle_ms = 200;
    int i = 0;
    for (; i < argc; ++i) {
        if (!strcmp(argv[i], "--pid") && i + 1 < argc) pid = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--wait") && i + 1 < argc) wait_ms = atof(argv[++i]);
        else if (!strcmp(argv[i], "--settle") && i + 1 < argc) settle_ms = atof(argv[++i]);
        else if (!strcmp(argv[i], "--")) { ++i; break; }
        else die("redraw: unknown option");
    }
    if (pid <= 0 || i >= argc) die("redraw: --pid P -- COMMAND... needed");
    char **command = argv + i;
    Display *dpy = damage_display(pid);
    fcntl(ConnectionNumber(dpy), F_SETFD, FD_CLOEXEC);
    settle(dpy, settle_ms);
    fflush(stdout);

    const double t0 = now_ms();
    const pid_t child = fork();
    if (child < 0) die("fork");
    if (child == 0) {
        dup2(2, 1);
        execvp(command[0], command);
        fprintf(stderr, "probe: cannot run %s: %s\n", command[0], strerror(errno));
        _exit(127);
    }
    /* Readable once the command has ended; its own children (a daemon it starts) do not count. */
    const int ended = (int)syscall(SYS_pidfd_open, child, 0);
    if (ended < 0) die("pidfd_open");
    double first = -1;
    for (;;) {
        note_first_damage(dpy, &first);
        struct pollfd p[2] = {{.fd = ConnectionNumber(dpy), .events = POLLIN},
                              {.fd = ended, .events = POLLIN}};
        poll(p, 2, -1);
        if (p[1].revents) {
            /* What came with the end was drawn before we saw it end. */
            note_first_damage(dpy, &first);
            break;
        }
    }
    const double t1 = now_ms();
    int status = 0;
    waitpid(child, &status, 0);
    close(ended);
    printf("command_ms %.3f\n", t1 - t0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        printf("failed %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        return 1;
    }
    if (first >= 0) {
        printf("during 1\nearly %.3f\nlatency 0\nfrom_start %.3f\n", t1 - first, first - t0);
        return 0;
    }
    const double t2 = wait_damage(dpy, wait_ms);
    if (t2 < 0) {
        printf("during 0\nlatency none\n");
        return 0;
    }
    printf("during 0\nlatency %.3f\nfrom_start %.3f\n", t2 - t1, t2 - t0);
    return 0;
}

/* Waits up to limit_ms for the master volume to differ from `from`; returns when, or -1. */
static double wait_volume_change(Mixer *m, long from, double limit_ms) {
    const double end = now_ms() + limit_ms;
    int n = snd_mixer_poll_descriptors_count(m->mixer);
    if (n < 1 || n > 16) n = 16;
    struct pollfd fds[16];
    for (;;) {
        snd_mixer_handle_events(m->mixer);
        if (get_volume(m) != from) return now_ms();
        const double left = end - now_ms();
        if (left <= 0) return -1;
        const int got = snd_mixer_poll_descriptors(m->mixer, fds, (unsigned)n);
        poll(fds, got > 0 ? (nfds_t)got : 0, left < 1 ? 1 : (int)left);
    }
}

static int cmd_click(int argc, char **argv) {
    pid_t pid = 0;
    int count = 7, x = 276, y = 11;
    double level = 30, gap_ms = 700, wait_ms = 1000, settle_ms = 150;
    for (int i = 0; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--pid")) pid = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--count")) count = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--x")) x = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--y")) y = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--level")) level = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--gap")) gap_ms = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--wait")) wait_ms = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--settle")) settle_ms = atof(argv[i + 1]);
        else die("click: unknown option");
    }
    if (pid <= 0) die("click: --pid needed");
    Display *dpy = damage_display(pid);
    int ev, err, major, minor;
    if (!XTestQueryExtension(dpy, &ev, &err, &major, &minor)) die("no XTest");
    Mixer m = open_mixer();
    const int screen = DefaultScreen(dpy);
    const int away_x = DisplayWidth(dpy, screen) / 2, away_y = DisplayHeight(dpy, screen) / 2;
    double last_click = now_ms() - gap_ms;
    int seen = 0;
    for (int i = 0; i < count; ++i) {
        /* A known level that the program has already taken and drawn. */
        set_volume(&m, percent_raw(&m, level));
        wait_damage(dpy, wait_ms);
        settle(dpy, settle_ms);
        drain_mixer(&m);
        const long from = get_volume(&m);
        const double since = now_ms() - last_click;
        if (since < gap_ms) settle(dpy, gap_ms - since);  /* never a double-click */
        XTestFakeMotionEvent(dpy, screen, x, y, CurrentTime);
        XSync(dpy, False);
        const double t0 = now_ms();
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        XFlush(dpy);
        last_click = t0;
        const double t1 = wait_volume_change(&m, from, wait_ms);
        XTestFakeMotionEvent(dpy, screen, away_x, away_y, CurrentTime);
        XFlush(dpy);
        if (t1 >= 0) {
            ++seen;
            printf("latency %.3f\n", t1 - t0);
        } else {
            printf("latency none\n");
        }
    }
    printf("clicks %d\nseen %d\n", count, seen);
    return 0;
}

/* ---- the event loop's stalls, through _NET_WM_PING ------------------------------------------- */

/* The program's top-level window with that title. */
static Window titled_window(Display *dpy, const char *title) {
    for (size_t i = 0; i < mine.n; ++i)
        if (title_is(dpy, mine.v[i], title)) return mine.v[i];
    return 0;
}

/* Sends one ping to w and waits (up to limit_ms) for the answer, which the client sends to the
   root window; returns the round trip, or a negative number. */
static double ping(Display *dpy, Window w, Atom protocols, Atom net_wm_ping, long serial, double limit_ms) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)net_wm_ping;
    e.xclient.data.l[1] = serial; /* the "timestamp", echoed back: which ping this is */
    e.xclient.data.l[2] = (long)w;
    const double t0 = now_ms();
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XFlush(dpy);
    const double end = t0 + limit_ms;
    for (;;) {
        while (XPending(dpy)) {
            XEvent r;
            XNextEvent(dpy, &r);
            if (r.type == ClientMessage && r.xclient.message_type == protocols &&
                (Atom)r.xclient.data.l[0] == net_wm_ping && r.xclient.data.l[1] == serial)
                return now_ms() - t0;
        }
        const double left = end - now_ms();
        if (left <= 0) return -1;
        struct pollfd p = {.fd = ConnectionNumber(dpy), .events = POLLIN};
        poll(&p, 1, (int)left + 1);
    }
}

static int cmd_stall(int argc, char **argv) {
    pid_t pid = 0;
    const char *title = NULL;
    int count = 7, x = 276, y = 11;
    double gap_ms = 700, after_ms = 5000;
    for (int i = 0; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--pid")) pid = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--title")) title = argv[i + 1];
        else if (!strcmp(argv[i], "--count")) count = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--x")) x = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--y")) y = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--gap")) gap_ms = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--after")) after_ms = atof(argv[i + 1]);
        else die("stall: unknown option");
    }
    if (pid <= 0 || !title) die("stall: --pid and --title needed");
    Display *dpy = open_display();
    int ev, err, major, minor;
    if (!XTestQueryExtension(dpy, &ev, &err, &major, &minor)) die("no XTest");
    target = pid;
    collect_mine(dpy, DefaultRootWindow(dpy));
    const Window w = titled_window(dpy, title);
    if (!w) die("stall: no window with that title");
    const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    const Atom net_wm_ping = XInternAtom(dpy, "_NET_WM_PING", False);
    /* The answer goes to the root window, for those who listen to its structure's changes (Qt's
       mask; the window manager's SubstructureRedirect is taken). */
    XSelectInput(dpy, DefaultRootWindow(dpy), StructureNotifyMask);
    XSync(dpy, False);
    const int screen = DefaultScreen(dpy);
    long serial = 1;
    if (ping(dpy, w, protocols, net_wm_ping, serial++, 5000) < 0) die("stall: the window answers no ping");

    const double start = now_ms();
    const double end = start + (count - 1) * gap_ms + after_ms;
    double longest = 0, window_longest = 0;
    int clicks = 0, unanswered = 0;
    while (now_ms() < end) {
        if (clicks < count && now_ms() >= start + clicks * gap_ms) {
            if (clicks > 0) printf("latency %.3f\n", window_longest);
            window_longest = 0;
            XTestFakeMotionEvent(dpy, screen, x, y, CurrentTime);
            XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
            XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
            ++clicks;
        }
        /* Sent right after the click, so the first ping waits for whatever the click set off. */
        double rtt = ping(dpy, w, protocols, net_wm_ping, serial++, 10000);
        if (rtt < 0) {
            ++unanswered;
            rtt = 10000;
        }
        if (rtt > window_longest) window_longest = rtt;
        if (rtt > longest) longest = rtt;
        const struct timespec pause = {0, 2 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    printf("latency %.3f\n", window_longest);
    printf("clicks %d\npings %ld\nunanswered %d\nlongest %.3f\n", clicks, serial - 2, unanswered, longest);
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: probe launch|changes|click|stall|redraw|idle|pss|stat ...\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    if (!strcmp(argv[1], "launch")) return cmd_launch(argc - 2, argv + 2);
    if (!strcmp(argv[1], "changes")) return cmd_changes(argc - 2, argv + 2);
    if (!strcmp(argv[1], "click")) return cmd_click(argc - 2, argv + 2);
    if (!strcmp(argv[1], "stall")) return cmd_stall(argc - 2, argv + 2);
    if (!strcmp(argv[1], "redraw")) return cmd_redraw(argc - 2, argv + 2);
    if (!strcmp(argv[1], "stat")) return cmd_stat(argc - 2, argv + 2);
    if (!strcmp(argv[1], "idle")) return cmd_idle(argc - 2, argv + 2);
    if (!strcmp(argv[1], "pss")) return cmd_pss(argc - 2, argv + 2);
    fprintf(stderr, "probe: unknown command %s\n", argv[1]);
    return 2;
}
