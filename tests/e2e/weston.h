#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/temp_folder.h"

// weston, headless and drawn with pixman, with Xwayland, on a socket and a runtime folder of the
// test's own (in folder, beside its configuration and its log). shellSettings: the [shell]
// section's lines; extra: more of weston's arguments.
class HeadlessWeston {
public:
    HeadlessWeston(const std::filesystem::path& folder, std::string socket, const std::string& shellSettings,
                   const std::vector<std::string>& extra = {})
        : folder_(folder), runtime_(folder / "run"), socket_(std::move(socket)) {
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        std::ofstream(folder_ / "weston.ini") << "[core]\nxwayland=true\nidle-time=0\n[shell]\n" << shellSettings;
        std::vector<std::string> command{"weston", "--backend=headless-backend.so", "--use-pixman"};
        command.insert(command.end(), extra.begin(), extra.end());
        command.push_back("--config=" + (folder_ / "weston.ini").string());
        command.push_back("--socket=" + socket_);
        command.push_back("--log=" + (folder_ / "weston.log").string());
        server_.emplace(command,
                        std::vector<std::pair<std::string, std::string>>{{"XDG_RUNTIME_DIR", runtime_.string()}});
        ready_ = eventually([&] {
            std::smatch m;
            const std::string text = log();
            if (std::regex_search(text, m, std::regex(R"(xserver listening on display (:\d+))"))) {
                xDisplay_ = m[1];
            }
            return !xDisplay_.empty() && std::filesystem::exists(runtime_ / socket_);
        });
    }

    bool ready() const { return ready_; }
    std::string log() const { return readBytes(folder_ / "weston.log"); }
    const std::filesystem::path& folder() const { return folder_; }
    // The display Xwayland answers on.
    const std::string& xDisplay() const { return xDisplay_; }
    // What a Wayland client needs to find the compositor.
    std::vector<std::pair<std::string, std::string>> waylandOnly() const {
        return {{"XDG_RUNTIME_DIR", runtime_.string()}, {"WAYLAND_DISPLAY", socket_}};
    }

private:
    std::filesystem::path folder_;
    std::filesystem::path runtime_;
    std::string socket_;
    std::optional<Helper> server_;
    std::string xDisplay_;
    bool ready_ = false;
};
