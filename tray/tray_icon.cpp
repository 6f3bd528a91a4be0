#include "tray/tray_icon.h"

#include "platform/ids.h"

TrayIconRecord makeTrayIconRecord(std::string_view title) {
    // The tip holds 63 characters; cut on character boundaries, never inside a UTF-8 sequence.
    std::size_t end = 0;
    for (std::size_t chars = 0; end < title.size() && chars < TrayTipLength; ++chars) {
        ++end;
        while (end < title.size() && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) {
            ++end;
        }
    }
    TrayIconRecord r;
    r.uID = TrayIconId;
    r.uFlags = TrayIconFlags;
    r.uCallbackMessage = TrayCallbackMessage;
    r.tip = std::string(title.substr(0, end));
    return r;
}

TrayAction trayAction(std::uintptr_t mouseMessage) {
    switch (mouseMessage) {
        case 0x201: return TrayAction::Show;      // left button down
        case 0x205: return TrayAction::OpenMenu;  // right button up
        case 0x203: return TrayAction::None;      // left double-click: the press has shown it
        case 0x200:
        case 0x202:
        case 0x204:
        case 0x206:
        case 0x207:
        case 0x208:
        case 0x209:
        case 0x20A: return TrayAction::SetTitle;
        default: return TrayAction::None;
    }
}
