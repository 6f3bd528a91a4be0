#pragma once

#include <cstdint>

// A level of the master volume, and each bound of its range: one type for both, on the scale the
// volume's range gives (0 to 65535 for every way to the volume there is).
using Level = std::int32_t;
