#pragma once

#include <string>

// The full path of the running executable, from /proc/self/exe. Throws PlatformError when the
// link cannot be read (no /proc). When the file has been deleted or replaced since the program
// started, the kernel's " (deleted)" mark is taken off: the path is where the program was started
// from.
std::string currentExecutablePath();

// linkTarget without the " (deleted)" the kernel adds to the target of /proc/<pid>/exe once the
// file is gone: only when it ends so and no file by that whole name exists, so that a program
// whose own name ends in " (deleted)" keeps it.
std::string withoutDeletedMark(std::string linkTarget);
