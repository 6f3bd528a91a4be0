/*
 * Turns one pointer input on the icon into one action; a case that breaks instead of returning
 * ends at the hovered title.
 */
#include "core/icon/icon_actions.h"

IconAction iconAction(const IconInput& input) {
    const bool left = input.button == MouseButton::Left;
    const bool right = input.button == MouseButton::Right;
    switch (input.gesture) {
        case IconGesture::Press:
            if (left) {
                return IconAction::ShowStrip;
            }
            break;
        case IconGesture::Release:
            if (right) {
                return IconAction::OpenMenu;
            }
            break;
        case IconGesture::DoubleClick:
            if (left) {
                return IconAction::None;
            }
            break;
        case IconGesture::Move:
        // A wheel turn gives only the title here; Strip handles its delta separately.
        case IconGesture::Wheel: break;
    }
    return IconAction::SetHoveredTitle;
}
