/*
 * Gives Qt's accessibility layer a tree for the strip: a window interface whose children are light
 * interfaces, one for each shown control. Nothing is stored about a control but its id; each
 * question looks the control up in the strip's current view, so answers follow the view without
 * any syncing. What a reader asks for travels the other way, through the strip's activate, clickAt
 * and takeFocus, the first two of which queue their events to the loop. The announce functions at
 * the end compare two views, or take a focus change, and send Qt the matching events, provided
 * accessibility is active.
 */
#include "adapters/qt/strip_accessibility.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include "adapters/qt/strip_widget.h"

namespace {

// Said of the bar while the output is muted: its level is kept, and nothing is heard.
const char* const MutedDescription = "Звук вимкнено";

// The bar's position as a whole per cent, rounded to nearest by adding half the range before
// dividing. With minimum 0, maximum 40 and position 25 it is (2500 + 20) / 40 = 63. An empty or
// reversed range gives 0, which also keeps the division from dividing by zero.
int percentOf(const BarView& bar) {
    const long long range = static_cast<long long>(bar.maximum) - bar.minimum;
    if (range <= 0) {
        return 0;
    }
    // A position outside the range counts as the nearer end, so the result stays within 0 to 100.
    // The 64-bit type keeps the subtraction and the multiplication by 100 from overflowing an int.
    const long long at = std::clamp<long long>(static_cast<long long>(bar.position) - bar.minimum, 0, range);
    return static_cast<int>((at * 100 + range / 2) / range);
}

// What a screen reader lists: the controls shown, left to right as they are read.
std::vector<ControlId> shownControls(const StripView& view) {
    // These point into the view's own list, so they serve only within this call; ids are what
    // leaves it.
    std::vector<const ControlView*> shown;
    for (const ControlView& c : view.controls) {
        if (c.visible) {
            shown.push_back(&c);
        }
    }
    // Stable, so controls with the same left edge keep the view's order. Child indexes and the
    // reorder check both rest on this order being the same for equal views.
    std::stable_sort(shown.begin(), shown.end(), [](const ControlView* a, const ControlView* b) {
        return a->bounds.left < b->bounds.left;
    });
    std::vector<ControlId> ids;
    for (const ControlView* c : shown) {
        ids.push_back(c->id);
    }
    return ids;
}

// One control of the strip. It has no object of its own: everything it says comes from the view
// the strip last drew, and it lasts as long as the strip does.
class ControlAccessible : public QAccessibleInterface,
                          public QAccessibleActionInterface,
                          public QAccessibleValueInterface {
public:
    ControlAccessible(StripWidget* strip, ControlId id) : strip_(strip), id_(id) {}

    // Turns false once the strip is destroyed or its view no longer has a control with this id; a
    // control that is merely hidden stays valid.
    bool isValid() const override { return control() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return strip_ ? strip_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return strip_ ? QAccessible::queryAccessibleInterface(strip_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        const ControlView* c = control();
        if (!c) {
            return {};
        }
        switch (t) {
            case QAccessible::Name:
                // The label is named by what it shows; the rest by their tooltips.
                return QString::fromStdString(c->kind == ControlKind::Label ? c->text : c->tooltip);
            case QAccessible::Description:
                // Using strip_ unchecked is sound here: control() returns something only while the
                // strip exists.
                return c->kind == ControlKind::Bar && strip_->view().bar.muted
                           ? QString::fromUtf8(MutedDescription)
                           : QString();
            case QAccessible::Value:
                return c->kind == ControlKind::Bar ? QStringLiteral("%1%").arg(percentOf(strip_->view().bar))
                                                   : QString();
            default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        const ControlView* c = control();
        if (!c) {
            return {};
        }
        const QPoint at = strip_->mapToGlobal(QPoint(c->bounds.left, c->bounds.top));
        return QRect(at, QSize(c->bounds.width(), c->bounds.height()));
    }

    QAccessible::Role role() const override {
        const ControlView* c = control();
        // A control that is gone has no kind to go by and is answered for as a button.
        switch (c ? c->kind : ControlKind::Button) {
            case ControlKind::Bar: return QAccessible::Slider;
            case ControlKind::Label: return QAccessible::StaticText;
            case ControlKind::Button: break;
        }
        return QAccessible::Button;
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        const ControlView* c = control();
        if (!c || !c->visible) {
            s.invisible = true;
            return s;
        }
        // The bar stands for the keyboard focus of the whole strip, so it is focused exactly when
        // the window is active. focusChild() of the window answers by the same test.
        if (c->kind == ControlKind::Bar) {
            s.focusable = true;
            s.focused = strip_->isActiveWindow();
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        const ControlView* c = control();
        if (!c) {
            return nullptr;
        }
        // Qt takes the result back from a void pointer as the interface it asked for. The cast to
        // that very base matters, since with several bases its address may differ from that of
        // this object. A label gets neither interface, and only the bar gets a value.
        if (type == QAccessible::ActionInterface && c->kind != ControlKind::Label) {
            return static_cast<QAccessibleActionInterface*>(this);
        }
        if (type == QAccessible::ValueInterface && c->kind == ControlKind::Bar) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return nullptr;
    }

    // A picture is pressed as a click presses it; the bar goes up and down as "Звук +" and
    // "Звук -" move it, and asked for the focus, the strip takes the keyboard.
    QStringList actionNames() const override {
        const ControlView* c = control();
        if (c && c->kind == ControlKind::Bar) {
            return {increaseAction(), decreaseAction(), setFocusAction()};
        }
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        const ControlView* c = control();
        if (!c) {
            return;
        }
        if (c->kind != ControlKind::Bar) {
            if (name == pressAction()) {
                // Only queued: the strip passes the event on from the loop, after this call has
                // returned.
                strip_->activate(id_);
            }
        } else if (name == increaseAction()) {
            // The step is that of the volume-up control, whose id is sent in place of the bar's
            // own.
            strip_->activate(ControlId::VolumeUp);
        } else if (name == decreaseAction()) {
            strip_->activate(ControlId::VolumeDown);
        } else if (name == setFocusAction()) {
            // False says that no mouse press is behind the request, so the strip does not date the
            // focus by the time of its last press.
            strip_->takeFocus(false);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == increaseAction()) {
            return {QStringLiteral("Up")};
        }
        if (name == decreaseAction()) {
            return {QStringLiteral("Down")};
        }
        return {};
    }

    QVariant currentValue() const override { return strip_ ? percentOf(strip_->view().bar) : 0; }
    // A value set is a press on the bar at that share of its length, as a click there would be.
    void setCurrentValue(const QVariant& value) override {
        const ControlView* c = control();
        if (!c || !value.canConvert<double>()) {
            return;
        }
        // For a bar with left edge 10 and width 200, a value of 25 gives a share of 0.25 and x =
        // 10 + 50 = 60, at half the bar's height. A value of 130 is first cut to 100.
        const double share = std::clamp(value.toDouble(), 0.0, 100.0) / 100.0;
        const Point at{c->bounds.left + static_cast<int>(std::lround(share * c->bounds.width())),
                       (c->bounds.top + c->bounds.bottom) / 2};
        // The press and release are queued too, so currentValue() read right after this may still
        // give the old level.
        strip_->clickAt(at);
    }
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    // Looked up anew on each call, because the strip replaces its view whenever it presents one.
    // The pointer must not be kept beyond the call that asked for it.
    const ControlView* control() const { return strip_ ? strip_->view().control(id_) : nullptr; }

    // Becomes null by itself when the widget is destroyed, which the methods here check for before
    // they use it.
    QPointer<StripWidget> strip_;
    ControlId id_;
};

// The strip's window, named by its title.
class StripAccessible : public QAccessibleWidget {
public:
    explicit StripAccessible(StripWidget* strip) : QAccessibleWidget(strip, QAccessible::Window) {}

    QString text(QAccessible::Text t) const override {
        // With an empty title the name is left to Qt's own widget interface.
        if (t == QAccessible::Name && !strip()->view().title.empty()) {
            return QString::fromStdString(strip()->view().title);
        }
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return static_cast<int>(shownControls(strip()->view()).size()); }
    // The index counts shown controls only, in the order of shownControls(), so the same index may
    // mean another control after a view change.
    QAccessibleInterface* child(int index) const override {
        const std::vector<ControlId> shown = shownControls(strip()->view());
        if (index < 0 || index >= static_cast<int>(shown.size())) {
            return nullptr;
        }
        return controlInterface(shown[static_cast<std::size_t>(index)]);
    }
    // Comparing pointers works because controlInterface() hands out the same object for an id each
    // time while Qt's cache holds it.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<ControlId> shown = shownControls(strip()->view());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (controlInterface(shown[i]) == child) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    // Qt asks in screen coordinates, while the view's bounds are measured from the strip's corner.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = strip()->mapFromGlobal(QPoint(x, y));
        const ControlView* c = controlAt(strip()->view().controls, Point{at.x(), at.y()});
        return c ? controlInterface(c->id) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const ControlView* bar = strip()->view().control(ControlId::LevelBar);
        if (strip()->isActiveWindow() && bar && bar->visible) {
            return controlInterface(ControlId::LevelBar);
        }
        return QAccessibleWidget::focusChild();
    }

    // The control's interface, made when first asked for; the cache keeps it.
    QAccessibleInterface* controlInterface(ControlId id) const {
        // The map keeps Qt's ids, not pointers, and the interface is fetched from the cache by id
        // each time. Registering hands the new object to that cache, so it must not be deleted
        // here.
        auto known = controls_.find(id);
        if (known == controls_.end()) {
            auto* made = new ControlAccessible(strip(), id);
            known = controls_.emplace(id, QAccessible::registerAccessibleInterface(made)).first;
        }
        return QAccessible::accessibleInterface(known->second);
    }

private:
    StripWidget* strip() const { return static_cast<StripWidget*>(widget()); }

    // Mutable because Qt's query methods are const, yet the first question about a control adds to
    // the map.
    mutable std::map<ControlId, QAccessible::Id> controls_;
};

// Qt offers this any object it needs an interface for; null leaves the object to other factories.
// A strip that is not a top-level window is left to them too.
QAccessibleInterface* stripFactory(const QString&, QObject* object) {
    if (auto* strip = dynamic_cast<StripWidget*>(object); strip && strip->isWindow()) {
        return new StripAccessible(strip);
    }
    return nullptr;
}

// Makes the window's interface on the first call and finds it in Qt's cache later. Null when Qt
// answers with an interface of another type, as it would without the factory installed.
StripAccessible* accessibleOf(StripWidget& strip) {
    return dynamic_cast<StripAccessible*>(QAccessible::queryAccessibleInterface(&strip));
}

void tell(QAccessibleInterface* about, QAccessible::Event what) {
    if (about) {
        QAccessibleEvent event(about, what);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace

void installStripAccessibility() {
    QAccessible::installFactory(stripFactory);
}

bool screenReadersListen() {
    return QAccessible::isActive();
}

// The strip must already hold the new view when this is called: a reader told of a change asks the
// interfaces back, and they answer from the strip's view, not from the one passed here.
void announceChanges(StripWidget& strip, const StripView& before, const StripView& after) {
    // Nobody listens: nothing is made for them.
    if (!QAccessible::isActive()) {
        return;
    }
    StripAccessible* window = accessibleOf(strip);
    if (!window) {
        return;
    }
    if (before.title != after.title) {
        tell(window, QAccessible::NameChanged);
    }
    for (const ControlView& now : after.controls) {
        const ControlView* was = before.control(now.id);
        QAccessibleInterface* control = window->controlInterface(now.id);
        // Showing or hiding goes before a change of name, so a control that appears with a new
        // tooltip is told once, as shown. A hidden control's new name is not told.
        if (!was || was->visible != now.visible) {
            tell(control, now.visible ? QAccessible::ObjectShow : QAccessible::ObjectHide);
        } else if (now.visible && (was->tooltip != now.tooltip || was->text != now.text)) {
            tell(control, QAccessible::NameChanged);
        }
    }
    // Compares which controls are shown and their order; a control that moves without passing
    // another changes nothing here.
    if (shownControls(before) != shownControls(after)) {
        tell(window, QAccessible::ObjectReorder);
    }
    const ControlView* bar = after.control(ControlId::LevelBar);
    if (bar && bar->visible) {
        QAccessibleInterface* control = window->controlInterface(ControlId::LevelBar);
        // Compared as rounded per cents, so small moves stay silent: on a range of 0 to 1000,
        // going from 500 to 503 is 50 both times, while 505 gives 51. A mute change sends the
        // value even where the level is the same.
        if (percentOf(before.bar) != percentOf(after.bar) || before.bar.muted != after.bar.muted) {
            QAccessibleValueChangeEvent event(control, percentOf(after.bar));
            QAccessible::updateAccessibility(&event);
        }
        if (before.bar.muted != after.bar.muted) {
            tell(control, QAccessible::DescriptionChanged);
        }
    }
}

// Only gaining the focus is told; losing it sends nothing from here.
void announceFocus(StripWidget& strip, bool focused) {
    if (!focused || !QAccessible::isActive()) {
        return;
    }
    StripAccessible* window = accessibleOf(strip);
    if (!window) {
        return;
    }
    // With the bar hidden or absent, the focus is told of the window itself.
    const ControlView* bar = strip.view().control(ControlId::LevelBar);
    tell(bar && bar->visible ? window->controlInterface(ControlId::LevelBar) : window, QAccessible::Focus);
}
