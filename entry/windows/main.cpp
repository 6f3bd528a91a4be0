#include <windows.h>
#include <commctrl.h>

#include <string_view>

#include "adapters/win32/audio_warm_up.h"
#include "adapters/win32/core_audio_volume.h"
#include "adapters/win32/one_strip.h"
#include "adapters/win32/run_key_autostart.h"
#include "adapters/win32/shell_sound_settings.h"
#include "adapters/win32/system_library.h"
#include "adapters/win32/system_volume_keys.h"
#include "adapters/win32/win32_event_loop.h"
#include "adapters/win32/win32_notification_icon.h"
#include "adapters/win32/win32_settings_storage.h"
#include "adapters/win32/win32_window_system.h"
#include "core/strip/strip.h"

namespace {

void tellOnStandardError(std::string_view line) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error && error != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
}

}  // namespace

// The Windows program: the Win32 adapters handed to the core, and the UI thread's message loop.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    // Before anything else loads a library: the system's own, from the system's folder alone.
    keepLibrariesToTheSystemFolder();
    // One strip per session: a later start asks the one there is to show itself, and ends before
    // it has made or read anything.
    OneStrip session(instance);
    if (!session.first()) {
        switch (session.handOver()) {
            case OneStrip::HandOver::Asked: return 0;
            case OneStrip::HandOver::NoAnswer:
                tellOnStandardError("volume-strip: the strip that runs already does not answer\n");
                return 1;
            case OneStrip::HandOver::Taken: break;
        }
    }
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
    ShellSoundSettings soundSettings;
    RunKeyAutostart autostart;
    SystemVolumeKeys volumeKeys;
    Strip strip(Ports{window, volume, settings, icon, loop, soundSettings, autostart, volumeKeys});

    const auto sink = [&strip](const Event& e) { strip.dispatch(e); };
    window.setSink(sink);
    icon.setSink(sink);
    strip.create();
    int status = 0;
    // Ended already while the start-up box was open: the loop is not entered.
    if (!strip.closing()) {
        strip.show();
        // A later start that came while the strip was being made is told now that it is shown.
        session.listen(sink);
        // The volume holds its own references by now: the thread lets go of its own, once the strip
        // is up.
        audio.finish();
        status = loop.run();
    }
    strip.destroy();
    return status;
}
