/*
 * Finds the dots per inch for a window and scales system metrics to match. The newer calls are
 * looked up by name at run time, so a Windows without them yields null pointers and the code falls
 * back to GDI's figure.
 */
#include "adapters/win32/window_dpi.h"

#include "adapters/win32/system_library.h"

namespace {

template <typename Function>
Function systemFunction(HMODULE library, const char* name) {
    return library ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)))
                   : nullptr;
}

int systemDpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) {
        ReleaseDC(nullptr, screen);
    }
    // Falling back to 96 keeps the result above zero, which metricForDpi relies on when it divides
    // by it.
    return dpi > 0 ? dpi : 96;
}

}  // namespace

const DpiQueries& DpiQueries::system() {
    // The lookup runs once, on the first call; later calls share the result.
    static const DpiQueries queries = [] {
        DpiQueries found;
        found.forWindow = systemFunction<ForWindow>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
        if (!found.forWindow) {
            found.forMonitor = systemFunction<ForMonitor>(systemLibrary(L"shcore.dll"), "GetDpiForMonitor");
        }
        return found;
    }();
    return queries;
}

int windowDpi(HWND window, const DpiQueries& queries) {
    if (queries.forWindow) {
        // Zero means failure, so the monitor is asked next.
        if (const UINT dpi = queries.forWindow(window)) {
            return static_cast<int>(dpi);
        }
    }
    if (queries.forMonitor) {
        UINT x = 0, y = 0;
        const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
        if (monitor && SUCCEEDED(queries.forMonitor(monitor, DpiQueries::EffectiveDpi, &x, &y)) && y > 0) {
            return static_cast<int>(y);
        }
    }
    return systemDpi();
}

int metricForDpi(int metric, int dpi) {
    using ForDpi = int(WINAPI*)(int, UINT);
    static const auto forDpi =
        systemFunction<ForDpi>(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi");
    if (forDpi) {
        return forDpi(metric, static_cast<UINT>(dpi));
    }
    const int atSystem = systemDpi();
    // Adding half the divisor rounds to nearest: 15 at 120 over 96 gives 3696 / 192 = 19, not 18.
    return (GetSystemMetrics(metric) * dpi * 2 + atSystem) / (2 * atSystem);
}
