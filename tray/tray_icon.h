#pragma once

#include <cstdint>
#include <string_view>

#include "platform/tray_service.h"

constexpr std::uint32_t TrayIconId = 1;
constexpr std::uint32_t TrayIconFlags = 7;  // message, icon and tip
constexpr std::size_t TrayTipLength = 63;

// The icon record for the window's current title.
TrayIconRecord makeTrayIconRecord(std::string_view title);

// What a mouse message over the icon asks for.
enum class TrayAction { None, SetTitle, Show, OpenMenu };
TrayAction trayAction(std::uintptr_t mouseMessage);
