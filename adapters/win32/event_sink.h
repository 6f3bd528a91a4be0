#pragma once

#include <functional>

#include "ports/events.h"

// Where the Win32 views hand what the user and the system did: the strip's one dispatch.
using EventSink = std::function<void(const Event&)>;
