#pragma once

#include <string>

// The full path of this very program's file, as the system started it; empty when the system
// cannot tell (it always can).
std::wstring programPath();
