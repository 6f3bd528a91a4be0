/*
 * Turns layout units into device pixels and paints the level bar and its focus mark there. Both
 * painting functions round through the same grid helpers, so their edges agree at any scale. The
 * focus mark goes on after the bar, whose trough fill would cover it.
 */
#include "adapters/qt/bar_painting.h"

#include <algorithm>
#include <cmath>

// Halves round up, below zero too: at scale 1.5, 1 becomes 2 and -1 becomes -1.
int onGrid(int at, qreal scale) {
    return static_cast<int>(std::floor(at * scale + 0.5));
}

QRect toDevice(const QRect& r, qreal scale) {
    const int left = onGrid(r.left(), scale);
    const int top = onGrid(r.top(), scale);
    // Size is the difference of rounded edges, so neighbours meet without gap or overlap: at 1.5,
    // one-unit cells at 1 and 2 cover pixels 2 to 3 and 3 to 5.
    return QRect(left, top, onGrid(r.left() + r.width(), scale) - left,
                 onGrid(r.top() + r.height(), scale) - top);
}

int barFill(const QRect& place, const BarView& bar, qreal scale) {
    const int border = onGrid(2, scale);
    const long long inner = std::max(0, toDevice(place, scale).width() - 2 * border);
    const long long range = static_cast<long long>(bar.maximum) - bar.minimum;
    if (range <= 0) {
        return 0;
    }
    // Multiplying first in 64 bits keeps precision; division truncates, so with 100 pixels inside,
    // 65534 of 65535 gives 99.
    return static_cast<int>((static_cast<long long>(bar.position) - bar.minimum) * inner / range);
}

void paintBar(QPainter& p, const QRect& place, const BarView& bar, qreal scale) {
    const QRect r = toDevice(place, scale);
    const int line = std::max(1, onGrid(1, scale));
    p.fillRect(r, QColor(0xF0, 0xF0, 0xF0));
    const QColor shade(0xA0, 0xA0, 0xA0);
    const QColor light(0xFF, 0xFF, 0xFF);
    p.fillRect(QRect(r.left(), r.top(), r.width(), line), shade);
    p.fillRect(QRect(r.left(), r.top(), line, r.height()), shade);
    // QRect's bottom() and right() name the last pixel inside, hence the + 1.
    p.fillRect(QRect(r.left(), r.bottom() - line + 1, r.width(), line), light);
    p.fillRect(QRect(r.right() - line + 1, r.top(), line, r.height()), light);
    const int border = onGrid(2, scale);
    const QRect inner = r.adjusted(border, border, -border, -border);
    const int fill = barFill(place, bar, scale);
    // Segments 6 units wide with gaps of 2, the upper half of each lighter.
    constexpr int segment = 6;
    constexpr int gap = 2;
    const int upper = inner.height() - inner.height() / 2;
    for (int n = 0;; ++n) {
        // Each edge is rounded from its own layout position, so rounding errors never add up.
        const int from = onGrid(n * (segment + gap), scale);
        if (from >= fill) {
            break;
        }
        // The last segment is cut at the fill: at scale 1, a fill of 50 ends with pixels 48 and
        // 49.
        const int to = std::min(onGrid(n * (segment + gap) + segment, scale), fill);
        const QRect chunk(inner.left() + from, inner.top(), to - from, inner.height());
        // Muted, the fill goes grey: the level is kept, and nothing is heard.
        p.fillRect(chunk, bar.muted ? QColor(0x98, 0x98, 0x98) : QColor(0x2C, 0xB0, 0x3C));
        p.fillRect(QRect(chunk.left(), chunk.top(), chunk.width(), upper),
                   bar.muted ? QColor(0xC4, 0xC4, 0xC4) : QColor(0x6E, 0xD6, 0x7A));
    }
}

void paintFocusMark(QPainter& p, const QRect& place, qreal scale) {
    const QRect r = toDevice(place, scale);
    const int line = std::max(1, onGrid(1, scale));
    const QRect ring = r.adjusted(line, line, -line, -line);
    const QColor dot(0x00, 0x00, 0x00);
    // Every other dot of the ring's own width, as the classic focus rectangle has it.
    for (int x = ring.left(); x + line <= ring.right() + 1; x += 2 * line) {
        p.fillRect(QRect(x, ring.top(), line, line), dot);
        p.fillRect(QRect(x, ring.bottom() - line + 1, line, line), dot);
    }
    for (int y = ring.top(); y + line <= ring.bottom() + 1; y += 2 * line) {
        p.fillRect(QRect(ring.left(), y, line, line), dot);
        p.fillRect(QRect(ring.right() - line + 1, y, line, line), dot);
    }
}
