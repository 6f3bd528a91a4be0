#pragma once

// The strip's controls, in the order they are created (later pictures are drawn over earlier
// ones). Background stands for the strip itself where no control is.
enum class ControlId { VolumeUp, VolumeDown, MoveHandle, ClosePicture, MiniLabel, LevelBar, Background };

enum class MouseButton { Left, Right, Middle };

// The context menu's items, top to bottom as the menu lists them.
enum class MenuItemId {
    HideToIcon,
    SeparatorAfterHide,
    ShowIcon,
    HideIcon,
    SeparatorAfterIcon,
    SnapToEdges,
    SeparatorAfterSnap,
    MiniMode,
    FullMode,
    SeparatorBeforeClose,
    Close,
};
