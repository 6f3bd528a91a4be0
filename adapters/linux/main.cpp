#include <csignal>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "app/main_window.h"
#include "volume/mixer_choice.h"
#include "platform/alsa/alsa_mixer.h"
#include "platform/posix/profile_file_posix.h"
#include "platform/pulse/pulse_mixer.h"
#include "platform/qt/qt_fd_watcher.h"
#include "platform/qt/qt_tray.h"
#include "platform/qt/strip_window.h"

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("volume-strip"));
    QApplication::setQuitOnLastWindowClosed(false);

    QtFdWatcher watcher;
    // The sound server itself where one runs; ALSA's default device where none does.
    PulseMixer pulse(watcher);
    AlsaMixer alsa(watcher);
    MixerChoice mixer({&pulse, &alsa});
    PosixProfileService profiles;
    QtWindowSystem window;
    QtTray tray;
    TForm1 form(Platform{window, mixer, profiles, tray});

    const auto sink = [&form](const Event& e) { form.dispatch(e); };
    window.setSink(sink);
    tray.setSink(sink);
    window.strip().setPointerHelp(
        [&form](Point at) {
            const auto text = StripLayout::tooltip(form.layout().controlAt(at));
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        },
        [&form](Point at) {
            return StripLayout::pointer(form.layout().controlAt(at)) == PointerShape::Hand;
        });

    // A termination request closes the strip the ordinary way, so its place is saved.
    QSocketNotifier* terminate = nullptr;
    if (::pipe(signalPipe) == 0) {
        std::signal(SIGTERM, onTerminate);
        std::signal(SIGINT, onTerminate);
        terminate = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(terminate, &QSocketNotifier::activated, &app, [&form] {
            char byte;
            [[maybe_unused]] const auto n = ::read(signalPipe[0], &byte, 1);
            form.dispatch(CloseRequest{});
        });
    }

    form.create();
    form.show();
    const int status = QApplication::exec();
    form.destroy();
    return status;
}
