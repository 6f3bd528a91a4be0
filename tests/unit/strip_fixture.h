#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/main_window.h"
#include "platform/sim/sim_mixer.h"
#include "platform/sim/sim_profiles.h"
#include "platform/sim/sim_tray.h"
#include "platform/posix/text_codec.h"
#include "platform/sim/sim_window_system.h"

// A folder of its own for one test, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "strip-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// The program on the simulated platform, with its executable in a fresh folder.
class Strip {
public:
    TempDir dir;
    SimWindowSystem window;
    SimMixer mixer = SimMixer::withSpeakers(0, 65535, 0);
    SimProfiles profiles{(dir.path() / "volume-strip").string()};
    SimTray tray;
    std::unique_ptr<TForm1> form;

    std::filesystem::path settingsFile() const { return dir.path() / "volume-strip.ini"; }
    // The settings file as the program keeps it, in Windows-1251; given and read here as UTF-8.
    void writeSettings(const std::string& text) const { writeFile(settingsFile(), utf8ToCp1251(text)); }
    std::string settings() const { return cp1251ToUtf8(readFile(settingsFile())); }

    TForm1& start() {
        form = std::make_unique<TForm1>(Platform{window, mixer, profiles, tray});
        form->create();
        form->show();
        return *form;
    }

    // A left click at a point of the strip: press and release there.
    void click(Point at, MouseButton button = MouseButton::Left) {
        form->dispatch(MousePress{at, button, false});
        form->dispatch(MouseRelease{at, button});
    }
    // Centre of a control, in the strip's coordinates.
    Point centre(ControlId id) const {
        const Rect& b = form->layout().control(id).bounds;
        return Point{(b.left + b.right) / 2, (b.top + std::min(b.bottom, 22)) / 2};
    }
    void choose(MenuItemId item) { form->dispatch(MenuChoice{item}); }
};
