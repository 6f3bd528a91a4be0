#pragma once

#include <windows.h>

// The libraries the program loads are the system's own, from the system's folder (System32):
// never a file of the same name put in the program's folder, the current folder or a folder on the
// PATH, which Windows would otherwise look in first.

// From here on, every library loaded by name in this process, by the program or by the system's
// libraries on its behalf, is looked for in the system's folder alone. First thing in the program.
void keepLibrariesToTheSystemFolder();

// A library of the system's, by name ("uxtheme.dll"), from the system's folder; nullptr where it is
// not there. The process keeps it loaded.
HMODULE systemLibrary(const wchar_t* name);
