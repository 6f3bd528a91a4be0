/*
 * Steps between the floor (bench/floor_window.c) and the strip, for the Windows benchmark
 * (bench/windows.sh): the floor's window with some of what the program does before its window
 * shows that is not the window itself. Built twice:
 *
 *   -DWITH_LIBRARIES  the program's DLLs and manifest: comctl32 6 (side by side), shell32 and ole32
 *                     loaded with the process, the common controls initialised
 *   -DWITH_ENDPOINT   that, and the default output's endpoint volume opened and read in line before
 *                     the window is shown (COM, the device enumerator, the default device, its
 *                     IAudioEndpointVolume, level and mute): what the program's start would cost if
 *                     it did not reach the endpoint on a thread of its own while it makes its window
 *
 *   x86_64-w64-mingw32-g++-posix -O2 -static -municode -mwindows -s -DWITH_ENDPOINT \
 *       -o start_endpoint.exe start_steps.cpp manifest.o -lcomctl32 -lshell32 -lole32
 */
#include <windows.h>
#include <commctrl.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <objbase.h>
#include <shellapi.h>

namespace {

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Never true: keeps shell32 among the imports, as the program's notification icon does.
volatile bool never = false;

#ifdef WITH_ENDPOINT
void openEndpoint() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IMMDeviceEnumerator* enumerator = nullptr;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator)))) {
        return;
    }
    IMMDevice* device = nullptr;
    if (SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &device))) {
        IAudioEndpointVolume* volume = nullptr;
        if (SUCCEEDED(device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_INPROC_SERVER, nullptr,
                                       reinterpret_cast<void**>(&volume)))) {
            float level = 0;
            BOOL muted = FALSE;
            volume->GetMasterVolumeLevelScalar(&level);
            volume->GetMute(&muted);
            volume->Release();
        }
        device->Release();
    }
    enumerator->Release();
}
#endif

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_PROGRESS_CLASS | ICC_BAR_CLASSES;
    InitCommonControlsEx(&controls);
    if (never) {
        Shell_NotifyIconW(NIM_DELETE, nullptr);
        CoUninitialize();
    }

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"BenchFloor";
    if (!RegisterClassW(&windowClass)) {
        return 1;
    }
    const HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED, L"BenchFloor",
                                        L"Bench floor", WS_POPUP, 0, 0, 309, 22, nullptr, nullptr, instance, nullptr);
    if (!window) {
        return 1;
    }
    SetLayeredWindowAttributes(window, RGB(0, 0, 255), 0, LWA_COLORKEY);
#ifdef WITH_ENDPOINT
    // Where the program opens it: its window made, not shown yet.
    openEndpoint();
#endif
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
