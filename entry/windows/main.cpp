#include <windows.h>
#include <commctrl.h>

#include <string>

#include "adapters/win32/audio_warm_up.h"
#include "adapters/win32/core_audio_volume.h"
#include "adapters/win32/system_library.h"
#include "adapters/win32/win32_event_loop.h"
#include "adapters/win32/win32_notification_icon.h"
#include "adapters/win32/win32_settings_storage.h"
#include "adapters/win32/win32_window_system.h"
#include "core/strip/strip.h"

// The Windows program: the Win32 adapters handed to the core, and the UI thread's message loop.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    // Before anything else loads a library: the system's own, from the system's folder alone.
    keepLibrariesToTheSystemFolder();
    // Then: Windows' audio is reached on a thread of its own while the rest is made.
    AudioWarmUp audio;
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_PROGRESS_CLASS | ICC_BAR_CLASSES;
    InitCommonControlsEx(&controls);

    Win32EventLoop loop;
    CoreAudioVolume volume(loop);
    Win32SettingsStorage settings;
    Win32WindowSystem window(instance, showCommand, std::string(ApplicationTitle));
    Win32NotificationIcon icon(instance);
    Strip strip(Ports{window, volume, settings, icon});

    const auto sink = [&strip](const Event& e) { strip.dispatch(e); };
    window.setSink(sink);
    icon.setSink(sink);
    strip.create();
    int status = 0;
    // Ended already while the start-up box was open: the loop is not entered.
    if (!strip.closing()) {
        strip.show();
        // The volume holds its own references by now: the thread lets go of its own, once the strip
        // is up.
        audio.finish();
        status = loop.run();
    }
    strip.destroy();
    return status;
}
