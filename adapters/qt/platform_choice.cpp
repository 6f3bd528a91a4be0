#include "adapters/qt/platform_choice.h"

#include <cstdlib>
#include <cstring>

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace {

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

bool platformChosen(int argc, char** argv) {
    if (set("QT_QPA_PLATFORM")) {
        return true;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
            std::strncmp(argv[i], "-platform=", 10) == 0 || std::strncmp(argv[i], "--platform=", 11) == 0) {
            return true;
        }
    }
    return false;
}

bool waylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return set("WAYLAND_DISPLAY") || (type && std::strcmp(type, "wayland") == 0);
}

// Connects and lets go at once: an X server named by DISPLAY that does not answer is no way.
bool xServerAnswers() {
    if (!set("DISPLAY")) {
        return false;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

}  // namespace

void preferX11OnWayland(int argc, char** argv) {
    // Off a Wayland session Qt takes X anyway.
    if (!waylandSession() || platformChosen(argc, argv) || !xServerAnswers()) {
        return;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
}

bool onWaylandItself() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
