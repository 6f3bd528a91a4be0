/*
 * One run of the Windows program for bench/large_settings.sh, inside Wine: starts it (its settings
 * file lies beside it), times it until its window is visible, lets it settle for a second, then
 * ends the session for it as a logoff does (WM_QUERYENDSESSION, then WM_ENDSESSION, which the
 * system waits on) and times that, and then its exit. Prints "START_MS ENDSESSION_MS EXIT_MS";
 * exits 1 when the program did not come or did not end within a minute.
 *
 *   x86_64-w64-mingw32-gcc-posix -O2 -static -municode -o large_settings_probe.exe large_settings_probe.c
 *   wine large_settings_probe.exe 'C:\path\volume-strip.exe'
 */
#include <windows.h>

#include <stdio.h>

/* "Регулятор звуку", the strip's title. */
static const wchar_t Title[] = L"\u0420\u0435\u0433\u0443\u043b\u044f\u0442\u043e\u0440 "
                               L"\u0437\u0432\u0443\u043a\u0443";

struct Search {
    DWORD pid;
    HWND found;
};

static BOOL CALLBACK visit(HWND window, LPARAM data) {
    struct Search* search = (struct Search*)data;
    DWORD pid = 0;
    wchar_t title[64];
    GetWindowThreadProcessId(window, &pid);
    if (pid == search->pid && IsWindowVisible(window) && GetWindowTextW(window, title, 64) > 0 &&
        lstrcmpW(title, Title) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

static double since(LARGE_INTEGER start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)(now.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fwprintf(stderr, L"usage: large_settings_probe PROGRAM.exe\n");
        return 2;
    }
    wchar_t folder[MAX_PATH * 2];
    lstrcpynW(folder, argv[1], MAX_PATH * 2);
    wchar_t* slash = wcsrchr(folder, L'\\');
    if (slash) {
        *slash = 0;
    }
    wchar_t commandLine[MAX_PATH * 2 + 4];
    swprintf(commandLine, MAX_PATH * 2 + 4, L"\"%ls\"", argv[1]);
    STARTUPINFOW startup = {0};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {0};
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(argv[1], commandLine, NULL, NULL, FALSE, 0, NULL, slash ? folder : NULL, &startup,
                        &process)) {
        fwprintf(stderr, L"cannot start %ls: %lu\n", argv[1], GetLastError());
        return 1;
    }
    struct Search search = {process.dwProcessId, NULL};
    while (!search.found && since(start) < 60000) {
        EnumWindows(visit, (LPARAM)&search);
        if (!search.found) {
            Sleep(2);
        }
    }
    const double startMs = since(start);
    if (!search.found) {
        TerminateProcess(process.hProcess, 1);
        fwprintf(stderr, L"no window\n");
        return 1;
    }
    Sleep(1000);

    LARGE_INTEGER ending;
    QueryPerformanceCounter(&ending);
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(search.found, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 60000, &answer);
    SendMessageTimeoutW(search.found, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 60000, &answer);
    const double endMs = since(ending);
    const BOOL ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
    const double exitMs = since(ending);
    if (!ended) {
        TerminateProcess(process.hProcess, 1);
        fwprintf(stderr, L"did not end\n");
        return 1;
    }
    printf("%.1f %.1f %.1f\n", startMs, endMs, exitMs);
    return 0;
}
