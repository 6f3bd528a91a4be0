/*
 * Runs a small volume strip: window and icon events go in through dispatch, and changed state goes
 * out to the platform's window, tray and mixer. The strip's place, bar, layout and menu live in
 * members here, and the push methods hand them to the view after a change. Start-up loads
 * settings, adds the icon and opens the mixer, in that order. Closing saves the settings before it
 * removes the icon and ends the loop, so a failed save leaves the program running. Errors thrown
 * by a handler end as a message box.
 */
#include "app/main_window.h"

#include <cstdlib>
#include <exception>
#include <limits>
#include <string>

#include "settings/settings_file.h"
#include "tray/tray_icon.h"
#include "volume/level_commands.h"

// Adds a full stop to a message that ends in a character above '.' in code order, such as a letter
// or digit. One ending in '.', '!' or ')' stays as it is, and an empty one stays empty.
std::string errorBoxText(std::string_view message) {
    std::string text(message);
    if (message.empty()) {
        return text;
    }
    // Decode the last character, which may be several bytes long.
    std::size_t start = message.size() - 1;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so this steps back to its first byte,
    // or to the start of the text if there is none.
    while (start > 0 && (static_cast<unsigned char>(message[start]) & 0xC0) == 0x80) {
        --start;
    }
    char32_t last = static_cast<unsigned char>(message[start]);
    if (last >= 0xC0) {
        const int length = last >= 0xF0 ? 4 : last >= 0xE0 ? 3 : 2;
        // Keeps the payload bits of the lead byte: five for a length of 2, four for 3, three for
        // 4. For the bytes C3 BC, C3 leaves 3, and the loop makes (3 << 6) | 3C = FC.
        last &= 0x3F >> (length - 1);
        for (std::size_t i = start + 1; i < message.size(); ++i) {
            last = (last << 6) | (static_cast<unsigned char>(message[i]) & 0x3F);
        }
    }
    if (last > U'.') {
        text += '.';
    }
    return text;
}

namespace {

// An exception skips the rest of the handler but undoes nothing already done, so handlers must
// order their steps with that in mind. Exceptions not derived from std::exception pass through.
template <typename Handler>
void guarded(WindowSystem& window, Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        window.showMessage(std::string(ApplicationTitle), errorBoxText(e.what()), MessageKind::Error);
    }
}

// Squared gap between two rectangles, 0 when they touch or overlap. Gaps of 30 across and 40 down
// give 2500; the root is not needed for comparing.
long long distance(const Rect& a, const Rect& b) {
    const long long dx = std::max({0, a.left - b.right, b.left - a.right});
    const long long dy = std::max({0, a.top - b.bottom, b.top - a.bottom});
    return dx * dx + dy * dy;
}

// Shared area, 0 when the rectangles merely touch. Both sides are tested for sign first, as two
// negative ones would multiply to a positive area.
long long overlap(const Rect& a, const Rect& b) {
    const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// The monitor a rectangle is on: the one it overlaps most, else the nearest.
const Monitor* monitorOf(const std::vector<Monitor>& monitors, const Rect& r) {
    // Stays null when there are no monitors. Otherwise it points into the caller's vector, which
    // must outlive the result.
    const Monitor* best = nullptr;
    long long bestOverlap = 0;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const auto& m : monitors) {
        const long long o = overlap(m.screen, r);
        const long long d = distance(m.screen, r);
        // Distance counts only until some monitor overlaps; from then on only a larger overlap
        // wins. On a tie the earlier monitor in the list stays.
        if (o > bestOverlap || (bestOverlap == 0 && o == 0 && d < bestDistance)) {
            best = &m;
            bestOverlap = o;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace

// Hands the view the whole starting state, so that it agrees with the members before any event
// arrives.
TForm1::TForm1(Platform platform) : platform_(platform), mixer_(platform.mixer) {
    platform_.window.setTitle(title_);
    platform_.window.setBounds(bounds_);
    pushLayout();
    pushBar();
    menuChanged();
}

void TForm1::create() {
    guarded(platform_.window, [this] { FormCreate(); });
}

void TForm1::show() {
    visible_ = true;
    platform_.window.setVisible(true);
    guarded(platform_.window, [this] { FormShow(); });
}

void TForm1::destroy() {
    guarded(platform_.window, [this] { FormDestroy(); });
}

// The type held by the event picks the handle overload. The mixer's change callback comes through
// here too, and so has the same error handling.
void TForm1::dispatch(const Event& event) {
    guarded(platform_.window, [&] { std::visit([this](const auto& e) { handle(e); }, event); });
}

// ---- Lifecycle -------------------------------------------------------------------------------

void TForm1::FormCreate() {
    LoadSettings();
    AddTrayIcon();
    OpenMixer();
}

void TForm1::FormShow() {
    platform_.window.hideTaskbarButton();
}

void TForm1::FormClose() {
    SaveSettings();
    RemoveTrayIcon();
}

void TForm1::FormDestroy() {
    // The mixer may never have opened, in which case there is nothing to close.
    if (mixer_.state().MixerAvailable) {
        mixer_.CloseMixer();
    }
}

void TForm1::OpenFileClick() {
    if (!visible_) {
        visible_ = true;
        platform_.window.setVisible(true);
        FormShow();
    }
    // Done for a visible strip as well, which may be behind other windows.
    platform_.window.bringToFront();
}

void TForm1::hide() {
    visible_ = false;
    platform_.window.setVisible(false);
}

void TForm1::close() {
    // A close is never refused, but an error in FormClose (a save that failed) ends it here and
    // the program goes on.
    FormClose();
    closing_ = true;
    platform_.window.quit();
}

// ---- Pointer -----------------------------------------------------------------------------------

void TForm1::handle(const MousePress& e) {
    const ControlId target = layout_.controlAt(e.at);
    if (e.button == MouseButton::Left) {
        captured_ = target;
        // Drops the candidate of an earlier press. A press reported as a double click sets no new
        // one, so its release clicks nothing, though it still captures the pointer.
        clickCandidate_.reset();
        if (!e.doubleClick) {
            clickCandidate_ = target;
        }
    }
    const Point p = layout_.toControl(target, e.at);
    switch (target) {
        case ControlId::Image3: Image3MouseDown(e.button, p.x, p.y); break;
        case ControlId::Form: FormMouseDown(e.button, p.x, p.y); break;
        case ControlId::VolBar: VolBarMouseDown(e.button, p.x, p.y); break;
        default: break;
    }
}

void TForm1::handle(const MouseMove& e) {
    if (drag_.DragActive && !e.buttonHeld) {
        // The button went up where we could not see it; never drag a pointer with no button.
        drag_.DragActive = false;
        return;
    }
    // Only the left button keeps the pointer on the pressed control.
    const ControlId target = captured_ ? *captured_ : layout_.controlAt(e.at);
    const Point p = layout_.toControl(target, e.at);
    if (target == ControlId::Image3) {
        Image3MouseMove(p.x, p.y);
    } else if (target == ControlId::Form) {
        FormMouseMove(p.x, p.y);
    }
}

void TForm1::handle(const MouseRelease& e) {
    const bool left = e.button == MouseButton::Left;
    // A left release goes to the control that took the press, even if the pointer has since left
    // it.
    const ControlId target = left && captured_ ? *captured_ : layout_.controlAt(e.at);
    // The background has no click; it stands for "no candidate".
    const ControlId candidate = left && clickCandidate_ ? *clickCandidate_ : ControlId::Form;
    if (left) {
        captured_.reset();
        clickCandidate_.reset();
    }

    if (target == ControlId::Image3) {
        Image3MouseUp();
    } else if (target == ControlId::Form) {
        FormMouseUp();
    } else if (drag_.DragActive && drag_.button == e.button) {
        // A drag ends with the release of its button, wherever the pointer is.
        drag_.DragActive = false;
    }

    // A click needs press and release on the same control with the pointer still inside its
    // bounds, so sliding off before letting go cancels it.
    if (candidate != ControlId::Form && candidate == target &&
        layout_.control(candidate).bounds.contains(e.at)) {
        switch (candidate) {
            case ControlId::Image1: Image1Click(); break;
            case ControlId::Image2: Image2Click(); break;
            case ControlId::Image4: Image4Click(); break;
            default: break;
        }
    }

    const Rect strip = Rect::fromSize(0, 0, bounds_.width(), bounds_.height());
    if (e.button == MouseButton::Right && !closing_ && strip.contains(e.at)) {
        // The menu is brought up to date before it opens, since the icon may have come or gone
        // since the last push.
        menuChanged();
        platform_.window.popupMenu(platform_.window.cursorPos());
    }
}

// ---- Dragging and snapping ---------------------------------------------------------------------

void TForm1::dragStart(MouseButton button, int X, int Y) {
    drag_.DragActive = true;
    drag_.DragOriginX = X;
    drag_.DragOriginY = Y;
    drag_.button = button;
}

// X and Y are relative to the pressed control, which travels with the strip, so their difference
// from the origin is the distance still to go. Grabbed at X 10 and now at 13, the strip moves 3 to
// the right, which puts the pointer back at 10.
void TForm1::dragMove(int X, int Y) {
    if (!drag_.DragActive) {
        return;
    }
    // Left, then Top, as two moves of their own: each is snapped on its own.
    moveTo(bounds_.left + X - drag_.DragOriginX, bounds_.top);
    moveTo(bounds_.left, bounds_.top + Y - drag_.DragOriginY);
}

void TForm1::Image3MouseDown(MouseButton button, int X, int Y) {
    dragStart(button, X, Y);
}
void TForm1::Image3MouseMove(int X, int Y) {
    dragMove(X, Y);
}
void TForm1::Image3MouseUp() {
    drag_.DragActive = false;
}
void TForm1::FormMouseDown(MouseButton button, int X, int Y) {
    dragStart(button, X, Y);
}
void TForm1::FormMouseMove(int X, int Y) {
    dragMove(X, Y);
}
void TForm1::FormMouseUp() {
    drag_.DragActive = false;
}

Rect TForm1::workAreaOf(const Rect& r) {
    const auto monitors = platform_.window.monitors();
    const Monitor* m = monitorOf(monitors, r);
    // With no monitor to ask, the rectangle itself stands in for the work area.
    return m ? m->workArea : r;
}

// Changes the strip's place but not its size, and tells the window only if the place really
// changed.
void TForm1::moveTo(int left, int top) {
    const int width = bounds_.width();
    const int height = bounds_.height();
    if (screenSnap_) {
        // The monitor is chosen by where the strip is now, not by where it is going.
        const Rect area = workAreaOf(bounds_);
        if (std::abs(left - area.left) < SnapBuffer) {
            left = area.left;
        }
        if (std::abs(top - area.top) < SnapBuffer) {
            top = area.top;
        }
        // Tested after the left edge, so the right edge wins when both are near. With the area
        // ending at 1920 and a width of 200, a left of 1715 is 5 short; if that is under
        // SnapBuffer, left becomes 1720.
        if (std::abs(left + width - area.right) < SnapBuffer) {
            left = area.right - width;
        }
        if (std::abs(top + height - area.bottom) < SnapBuffer) {
            top = area.bottom - height;
        }
    }
    const Rect moved = Rect::fromSize(left, top, width, height);
    if (moved != bounds_) {
        bounds_ = moved;
        platform_.window.setBounds(bounds_);
    }
}

void TForm1::N4Click() {
    // Dragging obeys screenSnap_, not the menu tick, so the tick must be set before this is
    // called.
    screenSnap_ = menu_.snapTicked();
}

// ---- Display modes -----------------------------------------------------------------------------

void TForm1::setWidth(int width) {
    layout_.setWidth(width);
    // The left edge stays put and the right one moves. Layout and bounds must change together, as
    // moveTo takes its width from the bounds.
    bounds_.right = bounds_.left + width;
    platform_.window.setBounds(bounds_);
}

void TForm1::N9Click() { setMiniMode(true); }

void TForm1::N11Click() { setMiniMode(false); }

// The bar and the label take turns: exactly one of them is visible after this call.
void TForm1::setMiniMode(bool mini) {
    setWidth(mini ? StripLayout::MiniWidth : StripLayout::FullWidth);
    layout_.setVisible(ControlId::VolBar, !mini);
    layout_.setVisible(ControlId::Label1, mini);
    miniMode_ = mini;
    pushLayout();
    menuChanged();
}

// ---- Volume ------------------------------------------------------------------------------------

void TForm1::OpenMixer() {
    // The callback holds this object, so the mixer must not report changes after the object is
    // gone; FormDestroy closes it.
    const auto level = mixer_.open([this] { dispatch(MixerChange{}); });
    if (!level) {
        platform_.window.showMessage(std::string(ApplicationTitle), std::string(NoMixerMessage),
                                     MessageKind::Plain);
        return;
    }
    const auto& control = mixer_.state().VolumeControl;
    // The range comes first, so that the level is placed on the control's own scale.
    bar_.setRange(control.Minimum, control.Maximum);
    bar_.setPosition(static_cast<std::int32_t>(*level));
    pushBar();
}

// The bar is shown as bar_ stands; the level given goes to the mixer alone. Callers check first
// that a mixer is available.
void TForm1::applyBar(int level) {
    pushBar();
    mixer_.ApplyLevel(level);
}

void TForm1::Image1Click() {
    if (mixer_.state().MixerAvailable) {
        applyBar(stepUp(bar_));
    }
}

void TForm1::Image2Click() {
    if (mixer_.state().MixerAvailable) {
        applyBar(stepDown(bar_));
    }
}

// Sets the level on the press itself, whichever button it is, from how far along the bar's width
// the pointer stands.
void TForm1::VolBarMouseDown(MouseButton, int X, int) {
    if (mixer_.state().MixerAvailable) {
        applyBar(levelAtPointer(bar_, X, layout_.control(ControlId::VolBar).bounds.width()));
    }
}

// Takes over a level changed elsewhere. It only reads and never applies, so a change is not echoed
// back to the mixer. While minimised, the news is dropped and the bar keeps its old position.
void TForm1::MixCtrlChange() {
    if (!mixer_.state().MixerAvailable || platform_.window.isMinimised()) {
        return;
    }
    bar_.setPosition(static_cast<std::int32_t>(mixer_.ReadLevel()));
    pushBar();
}

void TForm1::handle(const MixerChange&) {
    MixCtrlChange();
}

void TForm1::Image4Click() {
    close();
}

void TForm1::handle(const CloseRequest&) {
    close();
}

// ---- Settings ----------------------------------------------------------------------------------

std::string TForm1::settingsPath() {
    return SettingsPath(platform_.profiles.executablePath());
}

void TForm1::LoadSettings() {
    {
        const auto file = platform_.profiles.open(settingsPath());
        const auto number = [&](std::string_view section, std::string_view key, int fallback) {
            // Where the text yields no number, the present value is kept.
            return readInteger(file->readString(section, key, "")).value_or(fallback);
        };
        moveTo(bounds_.left, number(PlacementSection, "Top", bounds_.top));
        moveTo(number(PlacementSection, "Left", bounds_.left), bounds_.top);
        menu_.setSnapTicked(number(StateSection, "Snap", menu_.snapTicked() ? 1 : 0) != 0);
    }

    // A place wholly off every screen (a monitor since removed) is brought back onto the
    // nearest one; a strip partly on a screen stays exactly where it was left.
    const auto monitors = platform_.window.monitors();
    // Measured against the whole screen, not the work area, so a strip lying under a taskbar still
    // counts as on screen.
    const bool onScreen = std::any_of(monitors.begin(), monitors.end(),
                                      [&](const Monitor& m) { return overlap(m.screen, bounds_) > 0; });
    if (!onScreen) {
        if (const Monitor* m = monitorOf(monitors, bounds_)) {
            const Rect& area = m->workArea;
            // Clamps the place to the work area: with an area from 0 to 1920 and a width of 200, a
            // left of 2500 becomes 1720. The outer max makes the left and top edges win if the
            // strip is larger than the area.
            moveTo(std::max(area.left, std::min(bounds_.left, area.right - bounds_.width())),
                   std::max(area.top, std::min(bounds_.top, area.bottom - bounds_.height())));
        }
    }

    pushMenu();
    // Last, so that the loaded snap setting takes effect only once the strip has been placed.
    N4Click();
}

// Uses the keys that LoadSettings reads. A failure is thrown on to the caller, where it stops a
// close or the removal of the icon.
void TForm1::SaveSettings() {
    const auto file = platform_.profiles.open(settingsPath());
    file->writeString(PlacementSection, "Top", std::to_string(bounds_.top));
    file->writeString(PlacementSection, "Left", std::to_string(bounds_.left));
    file->writeString(StateSection, "Snap", menu_.snapTicked() ? "1" : "0");
    file->flush();
}

// ---- Notification-area icon and menu -----------------------------------------------------------

void TForm1::setTitle(std::string_view title) {
    if (title_ != title) {
        title_ = std::string(title);
        platform_.window.setTitle(title_);
    }
}

// Whether the icon really is in a notification area decides whether the strip may be hidden.
void TForm1::AddTrayIcon() {
    // iconShown_ is left alone here: it records whether the icon is wanted, while the tray's own
    // iconShown tells whether it is there.
    platform_.tray.add(makeTrayIconRecord(title_));
    menuChanged();
}

void TForm1::RemoveTrayIcon() {
    platform_.tray.remove(makeTrayIconRecord(title_));
    menuChanged();
}

void TForm1::TrayIconMessage(std::uintptr_t, std::uintptr_t lParam) {
    switch (trayAction(lParam)) {
        case TrayAction::SetTitle: setTitle(HoveredTitle); break;
        case TrayAction::Show: OpenFileClick(); break;
        case TrayAction::OpenMenu:
            menuChanged();
            platform_.window.popupMenu(platform_.window.cursorPos());
            break;
        case TrayAction::None: break;
    }
}

void TForm1::handle(const IconMessage& e) {
    TrayIconMessage(e.wParam, e.lParam);
}

void TForm1::handle(const TrayAreaChanged&) {
    // A notification area that comes back gets the icon again; a strip hidden to an icon that has
    // gone is shown, so that it is never out of reach.
    if (iconShown_) {
        // Comes before the check below, which must see whether the icon could be put back.
        AddTrayIcon();
    }
    if (!visible_ && !platform_.tray.iconShown()) {
        OpenFileClick();
    }
    menuChanged();
}

void TForm1::N1Click() {
    // The strip is shown before its icon goes, so there is always a way to reach it. Should the
    // save fail, the icon and its flag stay as they were.
    OpenFileClick();
    SaveSettings();
    RemoveTrayIcon();
    iconShown_ = false;
    // RemoveTrayIcon refreshed the menu while iconShown_ was still true, so it is refreshed again
    // with the new value.
    menuChanged();
}

void TForm1::N2Click() {
    hide();
}

void TForm1::N3Click() {
    AddTrayIcon();
    iconShown_ = true;
    menuChanged();
}

void TForm1::N6Click() {
    close();
}

void TForm1::handle(const MenuChoice& e) {
    switch (e.item) {
        case MenuItemId::N1: N1Click(); break;
        case MenuItemId::N2: N2Click(); break;
        case MenuItemId::N3: N3Click(); break;
        case MenuItemId::N4:
            // The item ticks itself before its handler runs.
            menu_.setSnapTicked(!menu_.snapTicked());
            pushMenu();
            N4Click();
            break;
        case MenuItemId::N6: N6Click(); break;
        case MenuItemId::N9: N9Click(); break;
        case MenuItemId::N11: N11Click(); break;
        default: break;
    }
}

// ---- The model, handed to the view -------------------------------------------------------------

void TForm1::menuChanged() {
    // The menu gets both the wish for an icon and its real presence, as the two can differ while
    // there is no notification area.
    menu_.setIconShown(iconShown_, platform_.tray.iconShown());
    menu_.setMiniMode(miniMode_);
    pushMenu();
}

void TForm1::pushLayout() {
    for (const auto& c : layout_.controls()) {
        platform_.window.setControl(c.id, c.bounds, c.visible);
    }
}

void TForm1::pushBar() {
    platform_.window.setBar(bar_.minimum(), bar_.maximum(), bar_.position());
}

void TForm1::pushMenu() {
    for (const auto& item : menu_.items()) {
        platform_.window.setMenuItem(item.id, item.visible, item.enabled, item.checked);
    }
}
