/*
 * Grabs the volume keys on the root window and turns their presses into events for the sink.
 * grabsNow() reads the keyboard's map and pairs each keycode with the lock modifier combinations;
 * grab() asks the server for those pairs and records in held_ what it got, and ungrab() gives that
 * back. held_ steers the rest: while it is empty the event filter passes everything on, and while
 * it is not, state() and take(true) ask the server nothing. Presses and keyboard changes that the
 * filter sees are acted on later, from the loop.
 */
#include "adapters/qt/x11_volume_keys.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include "adapters/qt/x11_window_state.h"

namespace {

// The keysyms, as X's keysymdef (XF86keysym.h) numbers them.
constexpr std::uint32_t RaiseVolume = 0x1008FF13;
constexpr std::uint32_t LowerVolume = 0x1008FF11;
constexpr std::uint32_t Mute = 0x1008FF12;
constexpr std::uint32_t NumLock = 0xFF7F;
constexpr std::uint32_t ScrollLock = 0xFF14;

constexpr std::uint8_t AccessRefused = 10;  // BadAccess

// xcb hands out replies allocated with malloc, which the caller must free.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Null without a Qt application or off X11. The connection stays Qt's, so nothing here closes it.
xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Every keycode that gives a keysym, in any group or level.
struct Keymap {
    std::uint8_t first = 0;
    int perKeycode = 0;
    std::vector<std::uint32_t> keysyms;

    static Keymap read(xcb_connection_t* c) {
        Keymap map;
        const xcb_setup_t* setup = xcb_get_setup(c);
        map.first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        Reply<xcb_get_keyboard_mapping_reply_t> reply(
            xcb_get_keyboard_mapping_reply(
                c, xcb_get_keyboard_mapping(c, map.first, static_cast<std::uint8_t>(count)), nullptr),
            &std::free);
        // Without a reply perKeycode stays 0, which keycodesOf() checks before it divides: the map
        // then has no keys.
        if (!reply) {
            return map;
        }
        map.perKeycode = reply->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
        map.keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
        return map;
    }

    std::vector<std::uint8_t> keycodesOf(std::uint32_t keysym) const {
        std::vector<std::uint8_t> codes;
        for (std::size_t i = 0; perKeycode > 0 && i < keysyms.size(); ++i) {
            // The table holds perKeycode keysyms for each keycode in turn. With first 8 and
            // perKeycode 7, index 801 belongs to keycode 8 + 801 / 7 = 122.
            const auto code = static_cast<std::uint8_t>(first + i / static_cast<std::size_t>(perKeycode));
            // One keycode may give the same keysym in several groups or levels, but is listed
            // once.
            if (keysyms[i] == keysym && std::find(codes.begin(), codes.end(), code) == codes.end()) {
                codes.push_back(code);
            }
        }
        return codes;
    }
};

// The modifier bits that the lock keys set where they are mapped: Caps Lock's is always Lock, Num
// Lock's and Scroll Lock's are whichever of Mod1 to Mod5 the keyboard gives them.
std::vector<std::uint16_t> lockMasks(xcb_connection_t* c, const Keymap& keymap) {
    std::vector<std::uint16_t> masks{XCB_MOD_MASK_LOCK};
    Reply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), &std::free);
    if (!reply) {
        return masks;
    }
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    for (const std::uint32_t lock : {NumLock, ScrollLock}) {
        const std::vector<std::uint8_t> lockCodes = keymap.keycodesOf(lock);
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                // The reply has a row of perModifier keycodes for each modifier, in the order
                // Shift, Lock, Control, Mod1 to Mod5; 0 marks an unused slot. A Num Lock keycode
                // found in row 4 (Mod2) gives the mask 1 << 4 = 0x10.
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                if (code != 0 && std::find(lockCodes.begin(), lockCodes.end(), code) != lockCodes.end()) {
                    const auto mask = static_cast<std::uint16_t>(1u << modifier);
                    if (std::find(masks.begin(), masks.end(), mask) == masks.end()) {
                        masks.push_back(mask);
                    }
                }
            }
        }
    }
    return masks;
}

// Every combination of the lock bits: none, each, and all together.
std::vector<std::uint16_t> combinations(const std::vector<std::uint16_t>& masks) {
    std::vector<std::uint16_t> all;
    // Each bit of subset says whether the mask at that index is in. Masks 0x02 and 0x10 give 0,
    // 0x02, 0x10 and 0x12. A grab matches only its exact modifiers, so a combination left out
    // would make the keys go unnoticed while those locks are on.
    for (unsigned subset = 0; subset < (1u << masks.size()); ++subset) {
        std::uint16_t m = 0;
        for (std::size_t bit = 0; bit < masks.size(); ++bit) {
            if (subset & (1u << bit)) {
                m = static_cast<std::uint16_t>(m | masks[bit]);
            }
        }
        if (std::find(all.begin(), all.end(), m) == all.end()) {
            all.push_back(m);
        }
    }
    return all;
}

}  // namespace

X11VolumeKeys::X11VolumeKeys(Scheduler& loop) : loop_(loop), connection_(qtConnection()) {
    if (Display* dpy = x11Display()) {
        root_ = static_cast<std::uint32_t>(DefaultRootWindow(dpy));
    }
    if (connection_) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

// The server is told before the object goes, since the connection outlives it and the grabs would
// stay in force.
X11VolumeKeys::~X11VolumeKeys() {
    if (connection_) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        ungrab();
        xcb_flush(connection_);
    }
}

std::vector<X11VolumeKeys::Grab> X11VolumeKeys::grabsNow() {
    const Keymap keymap = Keymap::read(connection_);
    const std::vector<std::uint16_t> modifiers = combinations(lockMasks(connection_, keymap));
    std::vector<Grab> grabs;
    const struct {
        std::uint32_t keysym;
        VolumeKeyKind key;
    } keys[] = {{RaiseVolume, VolumeKeyKind::Raise},
                {LowerVolume, VolumeKeyKind::Lower},
                {Mute, VolumeKeyKind::Mute}};
    for (const auto& k : keys) {
        for (const std::uint8_t code : keymap.keycodesOf(k.keysym)) {
            // Three keys on one keycode each, with four lock combinations, make 12 grabs.
            for (const std::uint16_t m : modifiers) {
                grabs.push_back(Grab{code, m, k.key});
            }
        }
    }
    return grabs;
}

// Replaces held_ without releasing what was in it, so it is called only while held_ is empty.
X11VolumeKeys::Outcome X11VolumeKeys::grab() {
    std::vector<Grab> grabs = grabsNow();
    if (grabs.empty()) {
        return Outcome::NoKeys;
    }
    // All asked for at once, then each answer read: one round trip.
    std::vector<xcb_void_cookie_t> cookies;
    for (const Grab& g : grabs) {
        cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, g.modifiers, g.keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    std::vector<Grab> taken;
    bool refused = false;
    for (std::size_t i = 0; i < grabs.size(); ++i) {
        // Null means the grab succeeded. Each cookie has the index of its grab, which ties the
        // answer to the right key.
        xcb_generic_error_t* error = xcb_request_check(connection_, cookies[i]);
        if (!error) {
            taken.push_back(grabs[i]);
        } else if (error->error_code == AccessRefused) {
            // Another client has this key with these modifiers. Any other error only leaves this
            // one grab out of taken.
            refused = true;
        }
        std::free(error);
    }
    // Stored before the refusal is looked at, because ungrab() releases what held_ lists.
    held_ = std::move(taken);
    if (refused) {
        ungrab();
        return Outcome::Held;
    }
    return held_.empty() ? Outcome::NoKeys : Outcome::Taken;
}

void X11VolumeKeys::ungrab() {
    for (const Grab& g : held_) {
        xcb_ungrab_key(connection_, g.keycode, root_, g.modifiers);
    }
    held_.clear();
}

// Finding out whether another client holds them takes them for a moment: X has no other way to
// tell.
VolumeKeys::State X11VolumeKeys::state() {
    if (!connection_) {
        return {Availability::Absent, ""};
    }
    // Answered without a trial: that would end in ungrab() and drop the grabs in force.
    if (!held_.empty()) {
        return {Availability::Free, ""};
    }
    switch (grab()) {
        case Outcome::Taken: ungrab(); return {Availability::Free, ""};
        case Outcome::Held: return {Availability::Held, HeldReason};
        case Outcome::NoKeys: break;
    }
    // A keyboard without volume keys has nothing to offer.
    return {Availability::Absent, ""};
}

bool X11VolumeKeys::take(bool on) {
    if (!connection_) {
        return false;
    }
    if (!on) {
        ungrab();
        xcb_flush(connection_);
        return true;
    }
    // Taking twice asks the server once. False covers both a key held elsewhere and a keyboard
    // without these keys.
    return !held_.empty() || grab() == Outcome::Taken;
}

bool X11VolumeKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (held_.empty() || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client with SendEvent; the rest is the type.
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_MAPPING_NOTIFY) {
        // The keys may sit on other keycodes now: taken again once Qt has read the new map.
        loop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
            // take(false) may have run between the post and this call, so held_ is looked at
            // again: keys given up must not be grabbed anew.
            if (alive.lock() && !held_.empty()) {
                ungrab();
                grab();
            }
        });
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
        return false;
    }
    // A release has the same layout as a press, so one type reads both; detail is the keycode.
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    const auto ours =
        std::find_if(held_.begin(), held_.end(), [key](const Grab& g) { return g.keycode == key->detail; });
    // An event reported to a window other than the root is left to Qt, even for a grabbed keycode.
    if (ours == held_.end() || key->event != root_) {
        return false;
    }
    // A key held down repeats its press: each is a step, as a wheel's notches are.
    if (type == XCB_KEY_PRESS) {
        // The kind is copied, as held_ may be emptied or refilled before the call runs and ours
        // would then point nowhere. The weak pointer expires with this object, and sink_ is read
        // only when the call runs, so a sink set meanwhile gets the event.
        loop_.post([this, kind = ours->key, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock() && sink_) {
                sink_(VolumeKey{kind});
            }
        });
    }
    // Releases are swallowed as well, so Qt does not see half of a keystroke.
    return true;
}
