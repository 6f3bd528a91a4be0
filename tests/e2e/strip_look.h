#pragma once

// What the strip looks like on the screen: screenshots of an area, backdrops painted light or
// dark beneath it, and a compositing manager (xcompmgr) of the test's own.

#include <X11/Xlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/desktop.h"

namespace strip_look {

inline constexpr Rgb White{255, 255, 255};
inline constexpr Rgb Black{0, 0, 0};
// The blue a colour-keyed strip is drawn over: nothing of it may reach the screen.
inline constexpr Rgb KeyBlue{0, 0, 255};

inline double distance(Rgb a, Rgb b) {
    return std::hypot(a.r - b.r, a.g - b.g, a.b - b.b);
}

// Blue enough to be the key, or a picture's edge smoothed against it. The pictures' own blues
// (the handle's blue square) lie further off.
inline bool nearKeyBlue(Rgb c) {
    return distance(c, KeyBlue) <= 64;
}

// An area of the screen as it shows now, in screen coordinates.
struct Shot {
    Rect area;
    std::vector<Rgb> pixels;

    Rgb at(Point p) const {
        return pixels[static_cast<std::size_t>((p.y - area.top) * area.width() + (p.x - area.left))];
    }
    std::vector<Point> where(bool (*wanted)(Rgb)) const {
        std::vector<Point> found;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                if (wanted(at({x, y}))) {
                    found.push_back({x, y});
                }
            }
        }
        return found;
    }
    // Saved as PNG, for a person to look at.
    void save(const std::filesystem::path& file) const {
        const auto raw = file.string() + ".rgb";
        {
            std::ofstream out(raw, std::ios::binary);
            for (const Rgb& c : pixels) {
                const char bytes[3] = {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
                out.write(bytes, 3);
            }
        }
        const std::string size = std::to_string(area.width()) + "x" + std::to_string(area.height());
        std::system(("convert -size " + size + " -depth 8 'rgb:" + raw + "' '" + file.string() + "'").c_str());
        std::filesystem::remove(raw);
    }
};

inline Shot shoot(Desktop& desk, const Rect& area) {
    return Shot{area, pixelsOf(desk, area)};
}

inline std::string describe(const std::vector<Point>& points, const Shot& shot) {
    std::string text;
    for (std::size_t i = 0; i < points.size() && i < 8; ++i) {
        const Rgb c = shot.at(points[i]);
        text += " (" + std::to_string(points[i].x) + "," + std::to_string(points[i].y) + ")=" +
                std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    }
    return std::to_string(points.size()) + " pixels:" + text;
}

// Paints a backdrop (Desktop::backdrop) another colour; true once the screen shows it at a point
// where nothing lies above it.
inline bool paintBackdrop(Desktop& desk, Window backdrop, Rgb colour, Point seen) {
    Display* dpy = desk.display();
    XSetWindowBackground(dpy, backdrop,
                         (static_cast<unsigned long>(colour.r) << 16) |
                             (static_cast<unsigned long>(colour.g) << 8) | static_cast<unsigned long>(colour.b));
    XClearWindow(dpy, backdrop);
    XSync(dpy, False);
    return eventually([&] { return desk.pixel(seen) == colour; });
}

// The strip over a light and then a dark backdrop.
struct Looks {
    Shot light, dark;
    // Pixels that are neither backdrop and differ between the two: drawn partly see-through,
    // blended with what lies beneath.
    long blended() const {
        long n = 0;
        for (std::size_t i = 0; i < light.pixels.size(); ++i) {
            n += light.pixels[i] != White && dark.pixels[i] != Black && light.pixels[i] != dark.pixels[i];
        }
        return n;
    }
};

// nullopt when the screen never showed the backdrop at `seen`.
inline std::optional<Looks> looksOver(Desktop& desk, Window backdrop, const Rect& area, Point seen) {
    if (!paintBackdrop(desk, backdrop, White, seen)) {
        return std::nullopt;
    }
    Shot light = shoot(desk, area);
    if (!paintBackdrop(desk, backdrop, Black, seen)) {
        return std::nullopt;
    }
    return Looks{std::move(light), shoot(desk, area)};
}

inline bool compositorRunning(Desktop& desk) {
    Display* dpy = desk.display();
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
    return XGetSelectionOwner(dpy, XInternAtom(dpy, name.c_str(), False)) != 0;
}

// xcompmgr on the current display: up once it holds the compositing manager's selection; ended
// when this goes, and waited for until the selection is free.
class Compositor {
public:
    explicit Compositor(Desktop& desk) : desk_(desk) {
        process_.emplace(std::vector<std::string>{"xcompmgr"});
        ready_ = eventually([&] { return compositorRunning(desk_); });
    }
    ~Compositor() { stop(); }
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    bool ready() const { return ready_; }
    // True once it has gone and let go of the selection.
    bool stop() {
        process_.reset();
        return eventually([&] { return !compositorRunning(desk_); });
    }

private:
    Desktop& desk_;
    std::optional<Helper> process_;
    bool ready_ = false;
};

}  // namespace strip_look
