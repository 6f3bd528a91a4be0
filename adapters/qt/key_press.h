#pragma once

#include <optional>

#include "ports/events.h"

class QKeyEvent;

// A key event as one of the keys the strip takes, as the core names them; none for any other key,
// and for any with Ctrl, Alt or the logo key held (Alt+F4 among them), which go on to whoever else
// wants them.
std::optional<KeyPress> keyPressOf(const QKeyEvent& event);
