/*
 * Builds the strip from its adapters and runs it on Qt's event loop. The sink passes events from
 * the window and the icon to the Strip. SIGTERM and SIGINT reach it through a pipe as a
 * CloseRequest, so no strip code runs inside a signal handler.
 */
#include <csignal>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "adapters/alsa/alsa_volume.h"
#include "adapters/posix/posix_settings_storage.h"
#include "adapters/pulse/pulse_volume.h"
#include "adapters/qt/qt_event_loop.h"
#include "adapters/qt/qt_notification_icon.h"
#include "adapters/qt/qt_window_system.h"
#include "core/strip/strip.h"
#include "core/volume/volume_choice.h"

namespace {

int signalPipe[2] = {-1, -1};

// Calls only write, which is async-signal-safe; the byte's arrival is the message, not its value.
void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("volume-strip"));
    // Otherwise Qt would leave exec() by itself once the last window closed.
    QApplication::setQuitOnLastWindowClosed(false);

    QtEventLoop loop;
    // The sound server itself where one runs; ALSA's default device where none does.
    PulseVolume pulse(loop, loop);
    AlsaVolume alsa(loop, loop);
    VolumeChoice volume({&pulse, &alsa});
    PosixSettingsStorage settings;
    QtWindowSystem window;
    QtNotificationIcon icon;
    Strip strip(Ports{window, volume, settings, icon});

    const auto sink = [&strip](const Event& e) { strip.dispatch(e); };
    window.setSink(sink);
    icon.setSink(sink);

    // A termination request closes the strip the ordinary way, so its place is saved.
    if (::pipe(signalPipe) == 0) {
        // Installed only once the pipe exists, so the handler never writes to descriptor -1.
        std::signal(SIGTERM, onTerminate);
        std::signal(SIGINT, onTerminate);
        auto* terminate = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(terminate, &QSocketNotifier::activated, &app, [&strip] {
            char byte;
            [[maybe_unused]] const auto n = ::read(signalPipe[0], &byte, 1);
            strip.dispatch(CloseRequest{});
        });
    }

    strip.create();
    strip.show();
    const int status = QApplication::exec();
    strip.destroy();
    return status;
}
