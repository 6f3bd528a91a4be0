/*
 * Keeps the scheme's colours off the strip's colour key, in what controls are given and in a
 * static edge painted over the system's own.
 */
#include "adapters/win32/scheme_colours.h"

COLORREF schemeColour(int element, COLORREF keep) {
    const COLORREF colour = GetSysColor(element);
    return colour == KeyColour ? offTheKey(colour) : keep;
}

bool drawEdgeOffTheKey(HWND window) {
    if (!(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_STATICEDGE) ||
        (GetSysColor(COLOR_BTNSHADOW) != KeyColour && GetSysColor(COLOR_BTNHIGHLIGHT) != KeyColour)) {
        return false;
    }
    RECT r{};
    GetWindowRect(window, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    const HDC dc = GetWindowDC(window);
    if (!dc) {
        return false;
    }
    const HBRUSH shadow = CreateSolidBrush(offTheKey(GetSysColor(COLOR_BTNSHADOW)));
    const HBRUSH light = CreateSolidBrush(offTheKey(GetSysColor(COLOR_BTNHIGHLIGHT)));
    // FillRect leaves out the right and bottom bounds. At 10 by 10, top covers x 0 to 8 and right
    // covers x 9, so the light lines own both shared corners.
    const RECT top{0, 0, width - 1, 1}, left{0, 0, 1, height - 1};
    const RECT bottom{0, height - 1, width, height}, right{width - 1, 0, width, height};
    FillRect(dc, &top, shadow);
    FillRect(dc, &left, shadow);
    FillRect(dc, &bottom, light);
    FillRect(dc, &right, light);
    DeleteObject(shadow);
    DeleteObject(light);
    ReleaseDC(window, dc);
    return true;
}
