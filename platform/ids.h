#pragma once

#include <cstdint>

// The strip's controls, in the order they are created (later ones are drawn over earlier ones).
enum class ControlId { Image1, Image2, Image3, Image4, Label1, VolBar, Form };

enum class MouseButton { Left, Right, Middle };

// The context menu's items, top to bottom as the menu lists them.
enum class MenuItemId { N2, N7, N3, N1, N8, N4, N5, N9, N11, N10, N6 };

// Window message numbers the program answers to.
constexpr std::uint32_t WM_USER = 0x400;
constexpr std::uint32_t TrayCallbackMessage = WM_USER + 100;  // 0x464
constexpr std::uint32_t MM_MIXM_CONTROL_CHANGE = 0x3D1;
