#pragma once

#include <string>

// The full path of the running executable, from /proc/self/exe. Throws PlatformError when the
// link cannot be read (no /proc).
std::string currentExecutablePath();
