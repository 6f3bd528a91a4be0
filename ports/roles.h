#pragma once

// The strip's controls, in the order they are created (later pictures are drawn over earlier
// ones). Background stands for the strip itself where no control is.
enum class ControlId { VolumeUp, VolumeDown, MoveHandle, ClosePicture, MiniLabel, LevelBar, Background };

enum class MouseButton { Left, Right, Middle };

// The context menu's items, top to bottom as the menu lists them.
enum class MenuItemId {
    Outputs,       // a submenu: the outputs, each an OutputChoice
    OutputChoice,  // one output; which one its key says
    Mute,
    SoundSettings,
    SeparatorAfterSound,
    HideToIcon,
    SeparatorAfterHide,
    ShowIcon,
    HideIcon,
    SeparatorAfterIcon,
    SnapToEdges,
    StartWithSession,
    VolumeKeys,
    SeparatorAfterSnap,
    MiniMode,
    FullMode,
    SeparatorBeforeClose,
    Close,
};

// The keys the strip takes while it has the keyboard focus.
enum class Key {
    Up,
    Down,
    Left,
    Right,
    PageUp,
    PageDown,
    Home,
    End,
    Plus,
    Minus,
    Digit,  // 0 to 9, as the key event says
    M,
    Menu,
    F10,
    Escape,
};

// The keyboard's volume keys.
enum class VolumeKeyKind { Raise, Lower, Mute };
