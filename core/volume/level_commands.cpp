#include "core/volume/level_commands.h"

#include <cmath>

namespace {

long long step(const LevelBar& bar) {
    return (static_cast<long long>(bar.maximum()) - bar.minimum()) / 10;
}

}  // namespace

int stepUp(LevelBar& bar) {
    bar.setPosition(bar.position() + step(bar));
    return bar.position();
}

int stepDown(LevelBar& bar) {
    bar.setPosition(bar.position() - step(bar));
    return bar.position();
}

int levelAtPointer(LevelBar& bar, int x, int width) {
    const double range = static_cast<double>(bar.maximum()) - bar.minimum();
    const double v = bar.minimum() + range * (static_cast<double>(x) / width);
    // nearbyint rounds in the default mode, to nearest with ties to even.
    bar.setPosition(static_cast<long long>(std::nearbyint(v)));
    return bar.position();
}
