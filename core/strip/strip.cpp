#include "core/strip/strip.h"

#include <exception>
#include <string>

#include "core/icon/icon_actions.h"
#include "core/strip/error_box.h"
#include "core/volume/level_commands.h"

Strip::Strip(Ports ports)
    : ports_(ports),
      placement_(ports.window, Rect::fromSize(0, 0, StripLayout::StartWidth, StripLayout::Height)),
      pointer_(layout_, placement_, *this),
      volume_(ports.volume),
      settings_(ports.settings) {
    publish();
}

// An error a handler raises ends that handler and is shown; either way the view is brought up to
// date.
template <typename Handler>
void Strip::guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        showMessage(errorBoxText(e.what()), MessageKind::Error);
    }
    publish();
}

// A box is modal: the strip shows its state of now while it is open.
void Strip::showMessage(const std::string& text, MessageKind kind) {
    publish();
    ports_.window.showMessage(std::string(ApplicationTitle), text, kind);
}

void Strip::create() {
    guarded([this] { onCreate(); });
}

void Strip::show() {
    visible_ = true;
    ports_.window.setVisible(true);
    guarded([this] { onShown(); });
}

void Strip::destroy() {
    guarded([this] { onDestroy(); });
}

void Strip::dispatch(const Event& event) {
    guarded([&] { std::visit([this](const auto& e) { handle(e); }, event); });
}

// ---- Lifecycle -------------------------------------------------------------------------------

void Strip::onCreate() {
    loadSettings();
    addIcon();
    openVolume();
    updateIconTooltip();
    // A host that draws the icon's menu itself has the items from the start.
    refreshMenu();
    volumeKeysState_ = ports_.volumeKeys.state();
    if (volumeKeysWanted_ && volumeKeysState_.availability != VolumeKeys::Availability::Absent) {
        takeVolumeKeys();
        // Told once, where such words go; a box at every start would be worse than the keys.
        if (!volumeKeysHeld_) {
            ports_.window.reportError("the volume keys are not to be had: " + volumeKeysState_.reason);
        }
    }
}

void Strip::onShown() {
    ports_.window.hideTaskbarButton();
}

void Strip::onClose() {
    saveSettings();
    removeIcon();
}

void Strip::onDestroy() {
    // Found or still looked for, the volume lets go.
    volume_.close();
}

// A minimised strip comes back too: bringing it to the front restores it.
void Strip::showStrip() {
    shownForAMoment_ = false;
    if (!visible_) {
        visible_ = true;
        ports_.window.setVisible(true);
        onShown();
    }
    ports_.window.bringToFront();
}

void Strip::hideStrip() {
    visible_ = false;
    ports_.window.setVisible(false);
}

void Strip::close() {
    // A close is never refused, but an error on the way (a save that failed) ends it here and the
    // program goes on.
    onClose();
    closing_ = true;
    ports_.window.quit();
}

// The system ends the program: the place is saved, but a failure is only told, never asked about,
// so that nothing holds up a logout.
void Strip::end() {
    if (!closing_) {
        try {
            saveSettings();
        } catch (const std::exception& e) {
            ports_.window.reportError(e.what());
        }
        removeIcon();
        closing_ = true;
    }
    ports_.window.quit();
}

void Strip::saveBeforeExit() {
    if (closing_) {
        return;
    }
    closing_ = true;
    try {
        saveSettings();
    } catch (const std::exception& e) {
        ports_.window.reportError(e.what());
    }
}

void Strip::handle(const CloseRequest&) {
    close();
}

void Strip::handle(const EndRequest&) {
    end();
}

// ---- Moves by the window system ----------------------------------------------------------------

// A move someone else made goes through the snap rule like the strip's own; from then on the
// strip is where the window is.
void Strip::handle(const WindowMoved& e) {
    placement_.windowMoved(e.at.x, e.at.y);
}

// The controls anchored right follow the window's right edge, and the bar stretches between them.
void Strip::handle(const WindowResized& e) {
    if (e.width <= 0 || e.height <= 0) {
        return;
    }
    layout_.setWidth(e.width);
    placement_.windowResized(e.width, e.height);
}

void Strip::handle(const ScreensChanged&) {
    placement_.bringOnScreen();
}

// The strip has no taskbar entry: minimised with no icon in a notification area, nothing could
// bring it back.
void Strip::handle(const WindowMinimised& e) {
    if (e.minimised && visible_ && !ports_.icon.inArea()) {
        ports_.window.bringToFront();
    }
}

// ---- Pointer -----------------------------------------------------------------------------------

void Strip::handle(const MousePress& e) {
    pointer_.press(e);
}

void Strip::handle(const MouseMove& e) {
    pointer_.move(e);
}

void Strip::handle(const MouseRelease& e) {
    pointer_.release(e);
}

void Strip::onClosePicture() {
    close();
}

void Strip::onContextMenu() {
    if (!closing_) {
        openMenu();
    }
}

void Strip::onGrab() {
    ports_.window.takeFocus();
}

// ---- Volume ------------------------------------------------------------------------------------

void Strip::openVolume() {
    const bool found = volume_.open(
        [this](const VolumeReport& report) { std::visit([this](const auto& e) { dispatch(e); }, report); });
    if (!found) {
        // The volume goes on looking; the bar comes alive once it reports that it has come.
        showMessage(std::string(NoVolumeMessage), MessageKind::Plain);
        return;
    }
    takeKeptOutput();
    takeRange();
    // A volume that has not answered yet leaves the bar at its start; the level follows.
    if (const auto level = volume_.level()) {
        bar_.setPosition(*level);
        muted_ = volume_.muted();
    }
}

void Strip::takeRange() {
    const VolumeRange range = volume_.range();
    bar_.setRange(range.minimum, range.maximum);
}

// A level the user sets is heard: the write unmutes the output.
void Strip::applyBar(Level level) {
    muted_ = false;
    volume_.apply(level);
}

// The wheel moves the level as the step pictures do, a twentieth of the range per notch; parts of a
// notch wait for the rest of it.
void Strip::turnWheel(int delta) {
    if (const int notches = wheel_.add(delta); notches != 0) {
        step([notches](LevelBar& bar) { return wheelTurn(bar, notches); });
    }
}

void Strip::handle(const MouseWheel& e) {
    turnWheel(e.delta);
}

// A step that leaves the bar where it was writes no level: at the top of the scale the output may
// be louder still (a sound server allows more than 100%), and writing the top would lower it. A
// muted output is unmuted all the same, as by any level command.
template <typename Command>
void Strip::step(Command command) {
    if (!volume_.available()) {
        return;
    }
    const Level before = bar_.position();
    if (command(bar_) != before) {
        applyBar(bar_.position());
    } else if (muted_) {
        muted_ = false;
        volume_.unmute();
    }
}

// Set as the bar would be set there; the silence rule and unmuting apply as to any level command.
void Strip::setLevel(Level level) {
    step([level](LevelBar& bar) {
        bar.setPosition(level);
        return bar.position();
    });
}

// Shown, then hidden again once the keys have been still for a moment.
void Strip::showForAMoment() {
    if (!visible_) {
        showStrip();
        shownForAMoment_ = true;
    }
    const unsigned moment = ++moment_;
    ports_.scheduler.after(VolumeKeyShowing, [this, moment] {
        if (moment == moment_ && shownForAMoment_ && !closing_) {
            guarded([this] {
                shownForAMoment_ = false;
                hideStrip();
            });
        }
    });
}

void Strip::onVolumeUp() {
    step(stepUp);
}

void Strip::onVolumeDown() {
    step(stepDown);
}

// Only the left button sets the level: the right one is the menu's, and the others do nothing.
void Strip::onBarPress(MouseButton button, int x) {
    if (button == MouseButton::Left && volume_.available()) {
        applyBar(levelAtPointer(bar_, x, layout_.control(ControlId::LevelBar).bounds.width()));
    }
}

// Minimised or hidden, the bar follows all the same: the next command starts from the level of
// now, not from the one the strip was minimised at.
void Strip::onVolumeChanged(Level level, bool muted) {
    if (!volume_.available()) {
        return;
    }
    bar_.setPosition(level);
    muted_ = muted;
}

void Strip::handle(const VolumeChanged& e) {
    onVolumeChanged(e.level, e.muted);
}

// While the volume is away the bar keeps its last level; writes do nothing until it is back.
void Strip::handle(const VolumeLost&) {}

// Back after a loss; or come at last, where none was found at start (a sound server that started
// after the strip), and the strip has a volume from now on; or another way to it that has taken
// over. The bar takes the range of the volume as it is now, then its level.
void Strip::handle(const VolumeBack& e) {
    volume_.arrived();
    takeKeptOutput();
    takeRange();
    onVolumeChanged(e.level, e.muted);
    updateIconTooltip();
}

// ---- Settings ----------------------------------------------------------------------------------

void Strip::loadSettings() {
    const StripSettings::Stored stored = settings_.load();
    choices_.volumeKeys = stored.volumeKeys;
    choices_.output = stored.output;
    volumeKeysWanted_ = stored.volumeKeys.value_or(false);
    // Top, then left, each as a move of its own; snapping is still off, so the place is exact.
    placement_.moveTo(bounds().left, stored.top.value_or(bounds().top));
    placement_.moveTo(stored.left.value_or(bounds().left), bounds().top);
    menu_.setSnapTicked(stored.snap.value_or(menu_.snapTicked()));
    placement_.bringOnScreen();
    onSnapToEdges();
}

void Strip::saveSettings() {
    settings_.save(Point{bounds().left, bounds().top}, menu_.snapTicked(), choices_);
}

// ---- Display modes -----------------------------------------------------------------------------

void Strip::setMiniMode(bool mini) {
    layout_.setMiniMode(mini);
    placement_.setWidth(layout_.width());
    menuChanged();
}

// ---- Notification-area icon and menu -----------------------------------------------------------

void Strip::setTitle(std::string_view title) {
    title_ = std::string(title);
}

// Whether the icon really is in a notification area decides whether the strip may be hidden.
void Strip::addIcon() {
    iconTooltip_ = iconTooltip();
    ports_.icon.show(iconTooltip_);
    menuChanged();
}

// The output is known once the volume has come, and changes when another is chosen anywhere.
void Strip::updateIconTooltip() {
    if (iconWanted_ && iconTooltip() != iconTooltip_) {
        addIcon();
    }
}

// The title, and under it the output the strip is the volume of.
std::string Strip::iconTooltip() const {
    const Outputs outputs = volume_.outputs();
    for (const Output& o : outputs.list) {
        if (o.id == outputs.current && !o.name.empty()) {
            return title_ + "\n" + o.name;
        }
    }
    return title_;
}

void Strip::removeIcon() {
    ports_.icon.hide();
    menuChanged();
}

// One menu at a time: the menu runs modally, and a request that comes while it is open (a click,
// a host's call on the bus) would open it again inside its own loop, deeper each time.
void Strip::openMenu() {
    openMenuAt(ports_.window.cursorPos());
}

void Strip::openMenuAt(Point at) {
    if (menuOpen_) {
        return;
    }
    menuOpen_ = true;
    struct Closed {
        bool& open;
        ~Closed() { open = false; }
    } closed{menuOpen_};
    refreshMenu();
    publish();
    ports_.window.popupMenu(at);
}

void Strip::onIconAction(const IconInput& input) {
    switch (iconAction(input)) {
        case IconAction::SetHoveredTitle: setTitle(HoveredTitle); break;
        case IconAction::ShowStrip: showStrip(); break;
        case IconAction::OpenMenu: openMenu(); break;
        case IconAction::None: break;
    }
}

void Strip::handle(const IconInput& e) {
    onIconAction(e);
    if (e.gesture == IconGesture::Wheel) {
        turnWheel(e.wheelDelta);
    }
}

void Strip::handle(const IconAreaChanged&) {
    // A notification area that comes back gets the icon again; a strip hidden to an icon that has
    // gone is shown, so that it is never out of reach.
    if (iconWanted_) {
        addIcon();
    }
    if ((!visible_ || ports_.window.isMinimised()) && !ports_.icon.inArea()) {
        showStrip();
    }
    menuChanged();
}

void Strip::hideIcon() {
    showStrip();
    saveSettings();
    removeIcon();
    iconWanted_ = false;
    menuChanged();
}

void Strip::hideToIcon() {
    hideStrip();
}

void Strip::showIcon() {
    addIcon();
    iconWanted_ = true;
    menuChanged();
}

void Strip::onSnapToEdges() {
    placement_.setSnapping(menu_.snapTicked());
}

void Strip::handle(const MenuChoice& e) {
    switch (e.item) {
        case MenuItemId::HideIcon: hideIcon(); break;
        case MenuItemId::HideToIcon: hideToIcon(); break;
        case MenuItemId::ShowIcon: showIcon(); break;
        case MenuItemId::SnapToEdges:
            // The item ticks itself before its handler runs.
            menu_.setSnapTicked(!menu_.snapTicked());
            onSnapToEdges();
            break;
        case MenuItemId::Close: close(); break;
        case MenuItemId::Mute: setMuted(!muted_); break;
        case MenuItemId::OutputChoice: chooseOutput(e.key); break;
        case MenuItemId::SoundSettings: ports_.soundSettings.open(); break;
        case MenuItemId::StartWithSession: ports_.autostart.setEnabled(!ports_.autostart.enabled()); break;
        case MenuItemId::VolumeKeys: toggleVolumeKeys(); break;
        case MenuItemId::MiniMode: setMiniMode(true); break;
        case MenuItemId::FullMode: setMiniMode(false); break;
        default: break;
    }
}

// ---- The model, handed to the view -------------------------------------------------------------

void Strip::menuChanged() {
    menu_.setIconShown(iconWanted_, ports_.icon.inArea());
    menu_.setMiniMode(layout_.miniMode());
    menu_.setVolume(volume_.available(), muted_, volume_.outputs());
    menu_.setVolumeKeys(volumeKeysState_, volumeKeysWanted_);
}

void Strip::refreshMenu() {
    menu_.setSoundSettings(ports_.soundSettings.available());
    menu_.setStartWithSession(ports_.autostart.offered(), ports_.autostart.enabled());
    volumeKeysState_ = ports_.volumeKeys.state();
}

StripView Strip::view() const {
    StripView v;
    v.title = title_;
    v.controls = layout_.controls();
    v.bar = BarView{bar_.minimum(), bar_.maximum(), bar_.position(), muted_};
    v.menu = menu_.items();
    v.iconShown = ports_.icon.inArea();
    return v;
}

void Strip::publish() {
    menuChanged();
    StripView now = view();
    if (!published_ || now != *published_) {
        published_ = std::move(now);
        ports_.window.present(*published_);
    }
}
