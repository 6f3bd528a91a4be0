#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ports/window_system.h"

// The window system as a record of what the program asked of it, with screens and a pointer
// that tests set up. Modal boxes return at once and are remembered.
class SimWindowSystem : public WindowSystem {
public:
    struct Message {
        std::string caption;
        std::string text;
        MessageKind kind;
    };

    StripView view;    // as last presented
    int presents = 0;  // how many times a changed view was presented
    Rect bounds;
    bool visible = false;
    bool minimised = false;
    int broughtToFront = 0;
    int taskbarHidden = 0;
    int focusTaken = 0;
    int focusGivenBack = 0;
    bool quitRequested = false;
    std::vector<Message> messages;
    std::vector<std::string> errors;  // told without a box
    std::vector<Monitor> screens{{Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}}};
    Point cursor;
    std::vector<Point> popups;
    std::vector<Rect> moves;  // every bounds the strip was given, in order

    // Runs when a modal box is shown, while it is open (events may be handled there).
    std::function<void(const Message&)> onMessage;
    // Runs when the menu opens, while it is open, as onMessage does for a box.
    std::function<void()> onPopup;

    const ControlView& control(ControlId id) const { return *view.control(id); }
    const MenuItemView& item(MenuItemId id) const { return *view.item(id); }
    // The control a view shows at a point of the strip; Background where there is none.
    ControlId controlUnder(Point at) const {
        const ControlView* c = controlAt(view.controls, at);
        return c ? c->id : ControlId::Background;
    }

    void present(const StripView& v) override {
        view = v;
        ++presents;
    }
    void setBounds(const Rect& b) override {
        bounds = b;
        moves.push_back(b);
    }
    void setVisible(bool v) override { visible = v; }
    void bringToFront() override {
        ++broughtToFront;
        minimised = false;
    }
    bool isMinimised() override { return minimised; }
    void hideTaskbarButton() override { ++taskbarHidden; }
    void takeFocus() override { ++focusTaken; }
    void giveFocusBack() override { ++focusGivenBack; }
    void quit() override { quitRequested = true; }
    void showMessage(const std::string& caption, const std::string& text, MessageKind kind) override {
        messages.push_back({caption, text, kind});
        if (onMessage) {
            onMessage(messages.back());
        }
    }
    void reportError(const std::string& text) override { errors.push_back(text); }
    std::vector<Monitor> monitors() override { return screens; }
    Point cursorPos() override { return cursor; }
    void popupMenu(Point at) override {
        popups.push_back(at);
        if (onPopup) {
            onPopup();
        }
    }
};
