#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "adapters/alsa/alsa_volume.h"
#include "adapters/posix/desktop_sound_settings.h"
#include "adapters/posix/posix_settings_storage.h"
#include "adapters/posix/xdg_autostart.h"
#include "adapters/pulse/pulse_volume.h"
#include "adapters/qt/desktop_volume_keys.h"
#include "adapters/qt/platform_choice.h"
#include "adapters/qt/qt_event_loop.h"
#include "adapters/qt/qt_notification_icon.h"
#include "adapters/qt/qt_window_system.h"
#include "adapters/qt/single_instance.h"
#include "adapters/qt/strip_accessibility.h"
#include "core/strip/strip.h"
#include "core/volume/volume_choice.h"

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

// The strip while the program runs. Qt ends the process itself when the X server goes away, from
// inside the event loop: the place is saved on the way out.
Strip* running = nullptr;

void saveOnExit() {
    if (running) {
        running->saveBeforeExit();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A write to a pipe nobody reads (standard error of `volume-strip 2>&1 | head`, once head has
    // gone) fails instead of ending the program, which would lose the place.
    std::signal(SIGPIPE, SIG_IGN);
    preferX11OnWayland(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("volume-strip"));
    QApplication::setQuitOnLastWindowClosed(false);

    QtEventLoop loop;
    // One strip per session: a later start shows the one that runs, and ends having written
    // nothing. Before anything else is made, so that it ends quickly.
    SingleInstance instance(loop);
    switch (instance.claim()) {
        case SingleInstance::Claim::First: break;
        case SingleInstance::Claim::HandedOver: return 0;
        case SingleInstance::Claim::Silent:
            std::fprintf(stderr, "volume-strip: a strip runs in this session already, and did not answer\n");
            return 0;
    }

    // Screen readers see the strip's controls by the names the core gives them.
    installStripAccessibility();

    // The sound server itself where one runs; ALSA's default device where none does.
    PulseVolume pulse(loop, loop);
    AlsaVolume alsa(loop, loop);
    VolumeChoice volume({&pulse, &alsa});
    PosixSettingsStorage settings;
    QtWindowSystem window;
    QtNotificationIcon icon;
    DesktopSoundSettings soundSettings;
    XdgAutostart autostart;
    DesktopVolumeKeys volumeKeys(loop);
    Strip strip(Ports{window, volume, settings, icon, loop, soundSettings, autostart, volumeKeys});

    const auto sink = [&strip](const Event& e) { strip.dispatch(e); };
    window.setSink(sink);
    icon.setSink(sink);
    volumeKeys.setSink(sink);
    instance.onShowRequest([&strip] { strip.dispatch(ShowRequest{}); });
    window.mirrorMenuTo([&icon](const MenuItemView& item) { icon.setMenuItem(item); });

    // A termination request (a logout, Ctrl-C, the terminal closed) ends the program the ordinary
    // way, so its place is saved; also while a box or the menu is open.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action {};
        action.sa_handler = onTerminate;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            sigaction(signal, &action, nullptr);
        }
        auto* terminate = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(terminate, &QSocketNotifier::activated, &app, [&strip] {
            char bytes[16];
            while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            strip.dispatch(EndRequest{});
        });
    }
    running = &strip;
    std::atexit(saveOnExit);

    strip.create();
    int status = 0;
    // Ended already while the start-up box was open: the loop is not entered.
    if (!strip.closing()) {
        strip.show();
        status = QApplication::exec();
    }
    running = nullptr;
    strip.destroy();
    return status;
}
