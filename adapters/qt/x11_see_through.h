#pragma once

#include <vector>

#include <QRect>

class QWidget;

// What lets an X window be see-through where it draws nothing: a compositing manager that blends
// it with what lies beneath, or else a shape that leaves those pixels out of the window.

// Whether the window has an alpha channel for a compositor to blend (a 32-bit visual). False off X.
bool x11WindowHasAlpha(QWidget& window);

// Sets where the window shows and, within that, where it takes the pointer: each in device
// pixels, rectangles in any order. False off X: nothing was set.
bool x11SetShape(QWidget& window, const std::vector<QRect>& shown, const std::vector<QRect>& input);
