/*
 * Keeps one tooltip control for the owner window and replaces its whole set of tools on request.
 * ids_ remembers what was added, so that the next set() can remove it.
 */
#include "adapters/win32/control_tooltips.h"

#include <commctrl.h>

#include "adapters/win32/wide_text.h"

ControlTooltips::ControlTooltips(HINSTANCE instance, HWND owner) : owner_(owner) {
    tooltips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, instance, nullptr);
}

ControlTooltips::~ControlTooltips() {
    if (tooltips_) {
        DestroyWindow(tooltips_);
    }
}

void ControlTooltips::set(const std::vector<Tool>& tools) {
    // The control finds a tool by its hwnd and uId together, so these must match the values used
    // when adding it.
    for (const UINT_PTR id : ids_) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = owner_;
        tool.uId = id;
        SendMessageW(tooltips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    ids_.clear();
    UINT_PTR next = 1;
    for (const Tool& t : tools) {
        std::wstring text = toWide(t.text);
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // The control subclasses the window to see its mouse messages, so nothing has to relay
        // them.
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = owner_;
        tool.lpszText = text.data();
        // A child window is identified by its handle, an area by a number counted from 1: area,
        // window, area gives 1, the handle, 2.
        if (t.window) {
            tool.uFlags |= TTF_IDISHWND;
            tool.uId = reinterpret_cast<UINT_PTR>(t.window);
        } else {
            tool.uId = next++;
            tool.rect = t.area;
        }
        if (SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool))) {
            ids_.push_back(tool.uId);
        }
    }
}
