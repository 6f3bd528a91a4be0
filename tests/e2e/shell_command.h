#pragma once

// What the install and package tests ask of the system's own tools: a shell command's status and
// output, and the Debian package the test command built.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

// A command's exit status and everything it wrote (standard error too); -1 when it did not exit.
std::pair<int, std::string> runCommand(const std::string& command);

// Whether the shell finds a program.
bool onPath(const std::string& program);

// The package scripts/package.sh made: $STRIP_DEB, else the newest in build-package/.
std::optional<std::filesystem::path> builtPackage();
