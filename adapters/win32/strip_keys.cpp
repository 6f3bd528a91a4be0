#include "adapters/win32/strip_keys.h"

HeldModifiers HeldModifiers::now() {
    const auto down = [](int key) { return (GetKeyState(key) & 0x8000) != 0; };
    return HeldModifiers{down(VK_SHIFT), down(VK_CONTROL), down(VK_MENU)};
}

namespace {

// Bit 30 of a key message: the key was down already, the message is the keyboard's repeat.
bool isRepeat(LPARAM lParam) {
    return (lParam & (LPARAM{1} << 30)) != 0;
}

std::optional<KeyPress> stepKey(WPARAM key) {
    switch (key) {
        case VK_UP: return KeyPress{Key::Up};
        case VK_DOWN: return KeyPress{Key::Down};
        case VK_LEFT: return KeyPress{Key::Left};
        case VK_RIGHT: return KeyPress{Key::Right};
        case VK_PRIOR: return KeyPress{Key::PageUp};
        case VK_NEXT: return KeyPress{Key::PageDown};
        case VK_ADD: return KeyPress{Key::Plus};
        case VK_SUBTRACT: return KeyPress{Key::Minus};
        default: return std::nullopt;
    }
}

std::optional<KeyPress> onceKey(WPARAM key) {
    if (key >= '0' && key <= '9') {
        return KeyPress{Key::Digit, static_cast<int>(key - '0')};
    }
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) {
        return KeyPress{Key::Digit, static_cast<int>(key - VK_NUMPAD0)};
    }
    switch (key) {
        case VK_HOME: return KeyPress{Key::Home};
        case VK_END: return KeyPress{Key::End};
        case 'M': return KeyPress{Key::M};
        case VK_APPS: return KeyPress{Key::Menu};
        case VK_F10: return KeyPress{Key::F10};
        case VK_ESCAPE: return KeyPress{Key::Escape};
        default: return std::nullopt;
    }
}

}  // namespace

StripKey stripKeyOf(UINT message, WPARAM wParam, LPARAM lParam, HeldModifiers held) {
    // A character is what was typed, whatever it took (AltGr on some layouts); a key held with
    // Ctrl or Alt is a shortcut.
    if (message != WM_CHAR && (held.control || held.alt)) {
        return {};
    }
    StripKey key;
    switch (message) {
        // F10 is a system key: it comes as one even without Alt.
        case WM_SYSKEYDOWN:
            if (wParam == VK_F10) {
                key.ours = true;
                key.press = onceKey(wParam);
            }
            break;
        case WM_KEYDOWN:
            if ((key.press = stepKey(wParam))) {
                key.ours = true;
            } else if ((key.press = onceKey(wParam))) {
                key.ours = true;
            }
            break;
        case WM_CHAR:
            if (wParam == L'+') {
                key = StripKey{true, KeyPress{Key::Plus}};
            } else if (wParam == L'-') {
                key = StripKey{true, KeyPress{Key::Minus}};
            }
            break;
        default: break;
    }
    if (key.press && message != WM_CHAR && !stepKey(wParam) && isRepeat(lParam)) {
        key.press.reset();
    }
    if (key.press) {
        key.press->shift = held.shift;
    }
    return key;
}
