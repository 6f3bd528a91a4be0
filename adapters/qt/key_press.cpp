/*
 * Sifts the modifiers first, then takes digits by range and the other keys by a switch; a key that
 * matches neither gives none.
 */
#include "adapters/qt/key_press.h"

#include <QKeyEvent>

std::optional<KeyPress> keyPressOf(const QKeyEvent& e) {
    // These two flags are dropped so that 5 on the keypad counts as a plain 5.
    const Qt::KeyboardModifiers held = e.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    // Shift alone may remain: Shift+M passes with shift set, Ctrl+Shift+M gives none.
    if (held & ~Qt::ShiftModifier) {
        return std::nullopt;
    }
    const bool shift = held.testFlag(Qt::ShiftModifier);
    const int key = e.key();
    // Qt's digit codes run in a row, so Key_7 minus Key_0 gives 7.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        return KeyPress{Key::Digit, key - Qt::Key_0, shift};
    }
    // The number stays 0 for keys that are not digits.
    const auto press = [shift](Key k) { return std::optional<KeyPress>(KeyPress{k, 0, shift}); };
    switch (key) {
        case Qt::Key_Up: return press(Key::Up);
        case Qt::Key_Down: return press(Key::Down);
        case Qt::Key_Left: return press(Key::Left);
        case Qt::Key_Right: return press(Key::Right);
        case Qt::Key_PageUp: return press(Key::PageUp);
        case Qt::Key_PageDown: return press(Key::PageDown);
        case Qt::Key_Home: return press(Key::Home);
        case Qt::Key_End: return press(Key::End);
        case Qt::Key_Plus: return press(Key::Plus);
        case Qt::Key_Minus: return press(Key::Minus);
        case Qt::Key_M: return press(Key::M);
        case Qt::Key_Menu: return press(Key::Menu);
        case Qt::Key_F10: return press(Key::F10);
        case Qt::Key_Escape: return press(Key::Escape);
        default: return std::nullopt;
    }
}
