/*
 * The floor for the Windows benchmark (bench/windows.sh): the least a Win32 program can do to put
 * up a window like the strip's. One layered, topmost, tool, pop-up window of 309x22 at 0,0, keyed
 * on blue (the system's button face fills it, so nothing of it is see-through), shown, and a
 * message loop. Nothing else: no resources, no manifest, no controls, no timers, no threads.
 *
 *   x86_64-w64-mingw32-gcc-posix -O2 -static -municode -mwindows -s -o floor_window.exe floor_window.c
 */
#include <windows.h>

static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show) {
    (void)previous;
    (void)commandLine;
    (void)show;
    WNDCLASSW windowClass = {0};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"BenchFloor";
    if (!RegisterClassW(&windowClass)) return 1;
    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED, L"BenchFloor",
                                  L"Bench floor", WS_POPUP, 0, 0, 309, 22, NULL, NULL, instance, NULL);
    if (!window) return 1;
    SetLayeredWindowAttributes(window, RGB(0, 0, 255), 0, LWA_COLORKEY);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return (int)message.wParam;
}
