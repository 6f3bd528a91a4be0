#pragma once

#include <windows.h>

// How a window's scale is asked of the system, the newest way first: the window's own dots per
// inch (GetDpiForWindow, Windows 10 from 1607), else those of the monitor it is on
// (GetDpiForMonitor, Windows 8.1), else the system's, the primary monitor's at sign-in. A way the
// system lacks, or one that answers nothing, passes to the next.
struct DpiQueries {
    using ForWindow = UINT(WINAPI*)(HWND);
    // GetDpiForMonitor's: the monitor, the kind of dots per inch (EffectiveDpi), and the answer.
    using ForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static constexpr int EffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

    ForWindow forWindow = nullptr;
    ForMonitor forMonitor = nullptr;

    // This system's: shcore.dll, from the system's folder, is only loaded where user32 cannot
    // tell a window's own.
    static const DpiQueries& system();
};

int windowDpi(HWND window, const DpiQueries& queries = DpiQueries::system());

// A system measure (an icon's width) at a scale: the system's own for that scale where it can tell
// one (Windows 10 from 1607), else the system's at its own scale, scaled.
int metricForDpi(int metric, int dpi);
