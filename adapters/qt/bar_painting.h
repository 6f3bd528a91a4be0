#pragma once

#include <QPainter>
#include <QRect>

#include "ports/strip_view.h"

// The level bar as the strip draws it, straight onto the device's pixels: a sunken frame, a light
// trough and segments, after the classic segmented bar. Every line and segment edge lies on a
// whole pixel, so the frame's lines stay at every scale and no edge is smeared.

// A coordinate of the layout on the device's pixel grid, and a rectangle with its edges on it.
int onGrid(int at, qreal scale);
QRect toDevice(const QRect& layout, qreal scale);

// Width in device pixels of the filled part of a bar at that place (in the layout's units).
int barFill(const QRect& place, const BarView& bar, qreal scale);
void paintBar(QPainter& painter, const QRect& place, const BarView& bar, qreal scale);
// The focus mark while the strip has the keyboard: a dotted line round the bar, on the light ring
// between its frame and its segments, so that neither the bar's place nor its shape changes.
void paintFocusMark(QPainter& painter, const QRect& place, qreal scale);
