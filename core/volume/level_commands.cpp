/*
 * Works out new bar positions from the current one or the pointer, then reads back what the bar
 * holds after setPosition.
 */
#include "core/volume/level_commands.h"

#include <algorithm>
#include <cmath>

#include "ports/events.h"

namespace {

long long step(const LevelBar& bar) {
    // Widened before subtracting, so a wide range cannot overflow; a range below 10 gives 0.
    return (static_cast<long long>(bar.maximum()) - bar.minimum()) / 10;
}

}  // namespace

Level stepUp(LevelBar& bar) {
    bar.setPosition(bar.position() + step(bar));
    return bar.position();
}

Level stepDown(LevelBar& bar) {
    bar.setPosition(bar.position() - step(bar));
    return bar.position();
}

Level wheelTurn(LevelBar& bar, int notches) {
    const long long step = (static_cast<long long>(bar.maximum()) - bar.minimum()) / 20;
    bar.setPosition(bar.position() + step * notches);
    return bar.position();
}

int WheelNotches::add(int delta) {
    if ((delta > 0 && pending_ < 0) || (delta < 0 && pending_ > 0)) {
        pending_ = 0;
    }
    // Far beyond any real turn, and well inside int either way.
    pending_ += std::clamp(delta, -1000 * WheelNotch, 1000 * WheelNotch);
    // Truncates toward zero: minus one and a half notches gives -1 and keeps minus half pending.
    const int notches = pending_ / WheelNotch;
    pending_ -= notches * WheelNotch;
    return notches;
}

Level levelAtPointer(LevelBar& bar, int x, int width) {
    const double range = static_cast<double>(bar.maximum()) - bar.minimum();
    // Over 0 to 65535, x 50 of width 100 gives 32767.5, rounded to 32768.
    const double v = bar.minimum() + range * (static_cast<double>(x) / width);
    // nearbyint rounds in the default mode, to nearest with ties to even.
    bar.setPosition(static_cast<long long>(std::nearbyint(v)));
    return bar.position();
}
