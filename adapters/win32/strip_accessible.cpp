/*
 * Answers accessibility clients for the strip and its bar with two COM objects that read one
 * shared snapshot of what is on show. StripAccessibility::answer makes both objects on the first
 * request for either and hands out the one that fits the window. StripAccessibility::present swaps
 * the snapshot and raises events for what differs, so clients know to ask again. Nearly every
 * query first turns the client's child id into a control through resolve, which also turns clients
 * away once the strip has gone. Child ids are places in the sorted list of visible controls,
 * worked out afresh in each call, so they hold only until the set of controls changes.
 */
#include "adapters/win32/strip_accessible.h"

#include <oleacc.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "adapters/win32/wide_text.h"

namespace {

// Said of the bar's level while nothing is heard: the level is kept.
constexpr wchar_t MutedNote[] = L"звук вимкнено";
// What a button's default action is called, as the system calls a push button's.
constexpr wchar_t PressAction[] = L"Press";

// The controls a client sees: those shown, left to right, as the user reads them; a control's
// child id is its place here plus one.
std::vector<const ControlView*> childrenOf(const StripView& view) {
    // The pointers go into view.controls, so the list is good only while that view stays
    // unchanged; callers build it, use it and drop it within one call. With controls at left 40,
    // 10 and a hidden one at 0, the list is 10 then 40, giving child ids 1 and 2.
    std::vector<const ControlView*> children;
    for (const ControlView& c : view.controls) {
        if (c.visible) {
            children.push_back(&c);
        }
    }
    // Stable, so controls with the same left edge keep the view's order and their child ids do not
    // swap between calls.
    std::stable_sort(children.begin(), children.end(), [](const ControlView* a, const ControlView* b) {
        return a->bounds.left < b->bounds.left;
    });
    return children;
}

// Copies by length, so the result does not depend on a terminator. The string belongs to whoever
// receives it, which for these methods is the client; it is null when memory runs out.
BSTR stringOf(const std::wstring& text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// A text property: S_FALSE and no string where it is empty.
HRESULT giveText(const std::wstring& text, BSTR* out) {
    // *out is left untouched here: text() has already set it to null, and that is what the client
    // sees beside S_FALSE.
    if (text.empty()) {
        return S_FALSE;
    }
    *out = stringOf(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The tooltip comes first because a picture has no readable text of its own; a control without a
// tooltip falls back to its text.
std::wstring nameOf(const ControlView& c) {
    return toWide(!c.tooltip.empty() ? c.tooltip : c.text);
}

LONG roleOf(const ControlView& c) {
    switch (c.kind) {
        case ControlKind::Button: return ROLE_SYSTEM_PUSHBUTTON;
        case ControlKind::Bar: return ROLE_SYSTEM_PROGRESSBAR;
        case ControlKind::Label: return ROLE_SYSTEM_STATICTEXT;
    }
    // Reached only by a kind outside the cases above; the client still gets a valid, neutral role.
    return ROLE_SYSTEM_CLIENT;
}

// The keys that do what a button does while the strip has the focus.
std::wstring shortcutOf(const ControlView& c) {
    switch (c.id) {
        case ControlId::VolumeUp: return L"+";
        case ControlId::VolumeDown: return L"-";
        default: return {};
    }
}

// VariantInit marks the variant empty without releasing what it held: an out parameter arrives
// uninitialised, so there is nothing in it to free.
void setEmpty(VARIANT* v) {
    VariantInit(v);
}

// Also used for roles and states, which travel as VT_I4 just as child ids do.
void setChild(VARIANT* v, LONG id) {
    V_VT(v) = VT_I4;
    V_I4(v) = id;
}

// The variant carries a reference of its own, which the client gives up when it clears the
// variant.
void setObject(VARIANT* v, IDispatch* object) {
    object->AddRef();
    V_VT(v) = VT_DISPATCH;
    V_DISPATCH(v) = object;
}

}  // namespace

// State common to both client objects and their maker. Each of them holds it by shared_ptr, so an
// object a client keeps past the strip's end can still read connected. The two object pointers are
// uncounted: counted ones would form a cycle, as the objects themselves own this structure.
struct StripAccessibility::Shared {
    Strip strip;
    StripView view;
    // Turned off once, by StripAccessibility's destructor. Methods must look at it before they use
    // the windows or the callbacks in strip, which may be gone by then.
    bool connected = true;
    Object* stripObject = nullptr;  // the parent of the bar's object, and its child
    Object* barObject = nullptr;
};

// One client object: the strip's (its children the controls) or the bar's (no children). Every
// method of the interface answers; only IDispatch's, which Active Accessibility does without, and
// the deprecated name setter say they are not implemented.
class StripAccessibility::Object final : public IAccessible, public IOleWindow {
public:
    Object(std::shared_ptr<Shared> shared, bool bar) : shared_(std::move(shared)), bar_(bar) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        // IUnknown and IDispatch go through the IAccessible base on purpose. The class inherits
        // IUnknown twice, and COM tells objects apart by the IUnknown pointer, so every request
        // for it must yield the same address.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
        } else if (iid == __uuidof(IOleWindow)) {
            *out = static_cast<IOleWindow*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&references_));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because references_ no longer exists after delete this.
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        // The out values of these IDispatch methods are cleared although the call fails, so a
        // client that ignores the result does not read leftovers.
        if (count) {
            *count = 0;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) {
            *info = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                     UINT*) override {
        if (result) {
            VariantInit(result);
        }
        return E_NOTIMPL;
    }

    // IOleWindow
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
        if (!window) {
            return E_POINTER;
        }
        *window = shared_->connected ? root() : nullptr;
        return shared_->connected ? S_OK : CO_E_OBJNOTCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IAccessible: the object and its children.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        if (!parent) {
            return E_POINTER;
        }
        *parent = nullptr;
        if (!shared_->connected) {
            return CO_E_OBJNOTCONNECTED;
        }
        // The bar's object names the strip's object directly, with a reference for the caller. The
        // strip's own object goes on to the system's object for its window.
        if (bar_ && shared_->stripObject) {
            *parent = shared_->stripObject;
            (*parent)->AddRef();
            return S_OK;
        }
        // The strip's client lies in its window, as every window's client does.
        return AccessibleObjectFromWindow(shared_->strip.window, static_cast<DWORD>(OBJID_WINDOW),
                                          __uuidof(IDispatch), reinterpret_cast<void**>(parent));
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
        if (!count) {
            return E_POINTER;
        }
        *count = 0;
        if (!shared_->connected) {
            return CO_E_OBJNOTCONNECTED;
        }
        *count = bar_ ? 0 : static_cast<LONG>(childrenOf(shared_->view).size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
        if (!object) {
            return E_POINTER;
        }
        *object = nullptr;
        const ControlView* c = nullptr;
        const HRESULT found = resolve(child, c);
        if (found != S_OK) {
            return found;
        }
        if (!c) {
            return E_INVALIDARG;  // the object is no child of its own
        }
        // The bar is an object of its own, in its own window; the others are plain elements.
        if (c->kind == ControlKind::Bar && shared_->barObject) {
            *object = shared_->barObject;
            (*object)->AddRef();
            return S_OK;
        }
        // S_FALSE with a null object tells the client that the child exists but has no object, so
        // it keeps asking this one with the child id.
        return S_FALSE;
    }

    // IAccessible: what an element is.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        return text(child, name,
                    [this](const ControlView* c) { return c ? nameOf(*c) : toWide(shared_->view.title); });
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        if (!value) {
            return E_POINTER;
        }
        *value = nullptr;
        const ControlView* c = nullptr;
        const HRESULT found = resolve(child, c);
        if (found != S_OK) {
            return found;
        }
        // Does not go through text(): an element without a value is answered with an error, not
        // with the S_FALSE that text() gives for an empty string. The null check covers the strip
        // itself.
        if (!c || c->kind != ControlKind::Bar) {
            return DISP_E_MEMBERNOTFOUND;
        }
        *value = stringOf(barValue(shared_->view.bar));
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
        return text(child, description, [](const ControlView*) { return std::wstring(); });
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (!role) {
            return E_POINTER;
        }
        setEmpty(role);
        const ControlView* c = nullptr;
        const HRESULT found = resolve(child, c);
        if (found != S_OK) {
            return found;
        }
        setChild(role, c ? roleOf(*c) : ROLE_SYSTEM_CLIENT);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        if (!state) {
            return E_POINTER;
        }
        setEmpty(state);
        const ControlView* c = nullptr;
        const HRESULT found = resolve(child, c);
        if (found != S_OK) {
            return found;
        }
        // The conditional covers the whole && expression: the state starts at 0 only if the
        // strip's window is visible and the control, if one is named, is shown. A shown button
        // ends with 0, since it is neither focusable nor read-only.
        LONG s = IsWindowVisible(shared_->strip.window) && (!c || c->visible) ? 0 : STATE_SYSTEM_INVISIBLE;
        // GetFocus knows only the calling thread's focus, so this answer depends on running on the
        // thread that owns the windows.
        const HWND focus = GetFocus();
        if (!c) {
            s |= STATE_SYSTEM_FOCUSABLE | (focus == shared_->strip.window ? STATE_SYSTEM_FOCUSED : 0);
        } else if (c->kind == ControlKind::Bar) {
            s |= STATE_SYSTEM_READONLY | STATE_SYSTEM_FOCUSABLE |
                 (focus == shared_->strip.bar ? STATE_SYSTEM_FOCUSED : 0);
        } else if (c->kind == ControlKind::Label) {
            s |= STATE_SYSTEM_READONLY;
        }
        setChild(state, s);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return text(child, help, [](const ControlView*) { return std::wstring(); });
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
        if (!file || !topic) {
            return E_POINTER;
        }
        *file = nullptr;
        *topic = 0;
        // The id is resolved although there is no help to give, so that a wrong id or a departed
        // strip gets its own error.
        const ControlView* c = nullptr;
        const HRESULT found = resolve(child, c);
        return found != S_OK ? found : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
        return text(child, shortcut,
                    [](const ControlView* c) { return c ? shortcutOf(*c) : std::wstring(); });
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return text(child, action, [](const ControlView* c) {
            return c && c->kind == ControlKind::Button ? std::wstring(PressAction) : std::wstring();
        });
    }

    // IAccessible: focus and selection. The strip, or in its full mode the bar, takes the keys.
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focused) override {
        if (!focused) {
            return E_POINTER;
        }
        setEmpty(focused);
        if (!shared_->connected) {
            return CO_E_OBJNOTCONNECTED;
        }
        const HWND focus = GetFocus();
        // CHILDID_SELF here means the window of the object being asked: the strip's for one, the
        // bar's for the other.
        if (focus == root()) {
            setChild(focused, CHILDID_SELF);
            return S_OK;
        }
        // Focus in the bar is below the strip, so the strip's object passes on the bar's object.
        // The bar's object, asked while the strip has the focus, falls through to S_FALSE.
        if (!bar_ && focus == shared_->strip.bar && shared_->barObject) {
            setObject(focused, shared_->barObject);
            return S_OK;
        }
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selected) override {
        if (!selected) {
            return E_POINTER;
        }
        setEmpty(selected);
        return shared_->connected ? S_FALSE : CO_E_OBJNOTCONNECTED;  // nothing here is selected
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        const ControlView* c = nullptr;
        const HRESULT found = resolve(child, c);
        if (found != S_OK) {
            return found;
        }
        constexpr long Known = SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION | SELFLAG_EXTENDSELECTION |
                               SELFLAG_ADDSELECTION | SELFLAG_REMOVESELECTION;
        // Unknown bits and adding together with removing are malformed requests. They are told
        // apart from well-formed ones that nothing here supports, which get DISP_E_MEMBERNOTFOUND
        // below.
        if ((flags & ~Known) != 0 || (flags & SELFLAG_ADDSELECTION && flags & SELFLAG_REMOVESELECTION)) {
            return E_INVALIDARG;
        }
        const bool focusable = !c || c->kind == ControlKind::Bar;
        // The flags must be exactly SELFLAG_TAKEFOCUS. Focus combined with SELFLAG_TAKESELECTION
        // passes the check above but is refused here, as is focus on a button or label.
        if (flags != SELFLAG_TAKEFOCUS || !focusable) {
            return DISP_E_MEMBERNOTFOUND;  // nothing here is selected, nor focused alone
        }
        if (shared_->strip.takeFocus) {
            shared_->strip.takeFocus();
        }
        return S_OK;
    }

    // IAccessible: places on the screen.
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                          VARIANT child) override {
        if (!left || !top || !width || !height) {
            return E_POINTER;
        }
        *left = *top = *width = *height = 0;
        const ControlView* c = nullptr;
        const HRESULT found = resolve(child, c);
        if (found != S_OK) {
            return found;
        }
        RECT r{};
        // A control asked for through the strip's object has only its bounds in the strip, which
        // toScreen converts. The strip itself and the bar's object are whole windows, measured by
        // their client area.
        if (c && !bar_) {
            r = shared_->strip.toScreen(c->bounds);
        } else {
            GetClientRect(root(), &r);
            // The rectangle is mapped as two points, its corners, from the client area to the
            // screen.
            MapWindowPoints(root(), nullptr, reinterpret_cast<POINT*>(&r), 2);
        }
        *left = r.left;
        *top = r.top;
        *width = r.right - r.left;
        *height = r.bottom - r.top;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        if (!end) {
            return E_POINTER;
        }
        setEmpty(end);
        const ControlView* c = nullptr;
        const HRESULT found = resolve(start, c);
        if (found != S_OK) {
            return found;
        }
        if (direction < NAVDIR_UP || direction > NAVDIR_LASTCHILD) {
            return E_INVALIDARG;
        }
        // The bar's object gets an empty list, so idOf below finds nothing and gives 0 for it.
        const auto children = bar_ ? std::vector<const ControlView*>{} : childrenOf(shared_->view);
        long to = 0;  // a child id; 0 for none that way
        if (direction == NAVDIR_FIRSTCHILD || direction == NAVDIR_LASTCHILD) {
            if (c) {
                return E_INVALIDARG;  // a plain element has no children
            }
            // Ids count from 1, so the last child's id is the number of children, and an empty
            // strip leaves 0.
            to = children.empty()                 ? 0
                 : direction == NAVDIR_FIRSTCHILD ? 1
                                                  : static_cast<long>(children.size());
        } else if (c) {
            // One row of controls: next is to the right, previous to the left.
            const long at = idOf(children, c);
            // With three children, next from 3 gives 0 and previous from 1 gives 0: the row does
            // not wrap round. Up and down leave to at 0, as there is only one row.
            if (direction == NAVDIR_NEXT || direction == NAVDIR_RIGHT) {
                to = at < static_cast<long>(children.size()) ? at + 1 : 0;
            } else if (direction == NAVDIR_PREVIOUS || direction == NAVDIR_LEFT) {
                to = at - 1;
            }
        }
        // The object's own siblings are its parent's to tell.
        if (to <= 0) {
            return S_FALSE;
        }
        giveChild(children[static_cast<std::size_t>(to - 1)], to, end);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* hit) override {
        if (!hit) {
            return E_POINTER;
        }
        setEmpty(hit);
        if (!shared_->connected) {
            return CO_E_OBJNOTCONNECTED;
        }
        RECT client{};
        GetClientRect(root(), &client);
        // at is turned into client coordinates for the test against the client area, while x and y
        // stay in screen coordinates for fromScreen further down.
        POINT at{x, y};
        ScreenToClient(root(), &at);
        if (!PtInRect(&client, at)) {
            return S_FALSE;
        }
        if (!bar_) {
            const ControlView* c = controlAt(shared_->view.controls, shared_->strip.fromScreen(POINT{x, y}));
            const auto children = childrenOf(shared_->view);
            if (c) {
                giveChild(c, idOf(children, c), hit);
                return S_OK;
            }
        }
        // Inside the window but on no control, or anywhere within the bar when its own object is
        // asked.
        setChild(hit, CHILDID_SELF);
        return S_OK;
    }

    // IAccessible: acting on an element.
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        const ControlView* c = nullptr;
        const HRESULT found = resolve(child, c);
        if (found != S_OK) {
            return found;
        }
        // Only buttons have an action. S_OK afterwards says that the element has one, not that its
        // effect is already there to see.
        if (!c || c->kind != ControlKind::Button) {
            return DISP_E_MEMBERNOTFOUND;
        }
        if (shared_->strip.press) {
            shared_->strip.press(c->id);
        }
        return S_OK;
    }
    // Deprecated in Active Accessibility itself: servers do not implement it.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    // The level is set through the strip's own commands; the value itself is only read.
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR) override {
        const ControlView* c = nullptr;
        const HRESULT found = resolve(child, c);
        return found != S_OK ? found : DISP_E_MEMBERNOTFOUND;
    }

private:
    // Private, so that an object can end only through Release, when its last reference goes.
    ~Object() = default;

    // The window this object stands for; its focus, hit test and whole-window location are all
    // measured against it.
    HWND root() const { return bar_ ? shared_->strip.bar : shared_->strip.window; }

    // The element a child id names: nullptr for the object itself. E_INVALIDARG for an id that
    // names none; an error of its own once the strip has gone.
    HRESULT resolve(const VARIANT& child, const ControlView*& c) const {
        // On S_OK, a null c means the strip itself, and only for the strip's object: the bar's
        // object always yields the bar's control. Callers rely on this when they test !c, and must
        // not use c after any other result.
        c = nullptr;
        if (!shared_->connected) {
            return CO_E_OBJNOTCONNECTED;
        }
        if (V_VT(&child) != VT_I4) {
            return E_INVALIDARG;
        }
        const LONG id = V_I4(&child);
        // The bar's object knows only CHILDID_SELF, and even that fails while the view has no
        // level bar to describe.
        if (bar_) {
            c = shared_->view.control(ControlId::LevelBar);
            return id == CHILDID_SELF && c ? S_OK : E_INVALIDARG;
        }
        if (id == CHILDID_SELF) {
            return S_OK;
        }
        const auto children = childrenOf(shared_->view);
        if (id < 1 || id > static_cast<LONG>(children.size())) {
            return E_INVALIDARG;
        }
        c = children[static_cast<std::size_t>(id - 1)];
        return S_OK;
    }

    // Compares addresses, not control ids, so c must come from the same view as the list. 0 means
    // absent, which no child has, as ids start at 1.
    static long idOf(const std::vector<const ControlView*>& children, const ControlView* c) {
        const auto it = std::find(children.begin(), children.end(), c);
        return it == children.end() ? 0 : static_cast<long>(it - children.begin()) + 1;
    }

    // Hands out the bar as an object and other controls as a plain id, in line with get_accChild.
    // c must not be null.
    void giveChild(const ControlView* c, long id, VARIANT* out) const {
        if (c->kind == ControlKind::Bar && shared_->barObject) {
            setObject(out, shared_->barObject);
        } else {
            setChild(out, id);
        }
    }

    // The common path of the text properties: clear the result, find the element, then let textOf
    // word it. textOf runs only after resolve succeeds and must accept null, which stands for the
    // strip.
    template <typename Text>
    HRESULT text(const VARIANT& child, BSTR* out, Text textOf) const {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        const ControlView* c = nullptr;
        const HRESULT found = resolve(child, c);
        return found != S_OK ? found : giveText(textOf(c), out);
    }

    // Starts at one for the reference StripAccessibility keeps in strip_ or bar_ and releases in
    // its destructor.
    LONG references_ = 1;
    std::shared_ptr<Shared> shared_;
    bool bar_;
};

StripAccessibility::StripAccessibility(Strip strip) : shared_(std::make_shared<Shared>()) {
    shared_->strip = std::move(strip);
}

StripAccessibility::~StripAccessibility() {
    // Comes before the disconnecting below, so that from here on the objects refuse their work.
    // The raw pointers are cleared as well, since the objects may be deleted by the Release below.
    shared_->connected = false;
    shared_->stripObject = nullptr;
    shared_->barObject = nullptr;
    for (Object* o : {strip_, bar_}) {
        if (o) {
            // Clients in other programs are cut off; those in this one see the objects answer so.
            CoDisconnectObject(static_cast<IAccessible*>(o), 0);
            // Gives up only our reference; an object that a client in this program still holds
            // lives on, disconnected, until that client releases it.
            o->Release();
        }
    }
    // Last, since CoDisconnectObject above still needs the apartment. It balances the one
    // successful CoInitializeEx in answer.
    if (inCom_) {
        CoUninitialize();
    }
}

StripAccessibility::Object* StripAccessibility::object(bool bar) {
    // A reference to the member itself, so the assignment below fills strip_ or bar_ and later
    // calls return the same object.
    Object*& o = bar ? bar_ : strip_;
    if (!o) {
        o = new Object(shared_, bar);
        (bar ? shared_->barObject : shared_->stripObject) = o;
    }
    return o;
}

LRESULT StripAccessibility::answer(HWND window, WPARAM wParam, LPARAM lParam) {
    // The object id is a 32-bit signed number and OBJID_CLIENT is negative. On 64-bit systems
    // lParam may arrive without sign extension, so it is cut to LONG before comparing.
    if (static_cast<LONG>(lParam) != OBJID_CLIENT ||
        (window != shared_->strip.window && window != shared_->strip.bar)) {
        return 0;
    }
    // The objects are handed over through COM, which the thread must have entered. An apartment
    // of its own, like the volume's: it may have been entered already, and is counted again.
    if (!inCom_) {
        // S_FALSE, for a thread already in such an apartment, counts as success and must be
        // balanced too. After a failure inCom_ stays false, so the next request tries again and
        // the destructor leaves COM alone.
        const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        inCom_ = SUCCEEDED(entered);
    }
    // Both are made together: each names the other as its parent or child.
    object(false);
    object(true);
    // LresultFromObject takes the references it needs, so ours remain and the same objects serve
    // later requests.
    return LresultFromObject(__uuidof(IAccessible), wParam,
                             static_cast<IAccessible*>(window == shared_->strip.bar ? bar_ : strip_));
}

void StripAccessibility::present(const StripView& view) {
    // The old view is kept whole for comparing, and the new one is in place before any event goes
    // out: a client that answers an event with a query must read the new state.
    const StripView before = std::move(shared_->view);
    shared_->view = view;
    const auto was = childrenOf(before);
    const auto now = childrenOf(view);

    const ControlView* bar = view.control(ControlId::LevelBar);
    // The values are compared as read out, so muting alone is announced but a step lost in
    // rounding is not: on a range of 0 to 1000, moving from 500 to 504 stays at 50%.
    if (bar && bar->visible && barValue(view.bar) != barValue(before.bar)) {
        NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, shared_->strip.bar, OBJID_CLIENT, CHILDID_SELF);
    }
    // Controls are matched by id because the two lists point into different views. This form of
    // std::equal also compares lengths, and a changed order counts as a difference.
    const bool sameChildren =
        std::equal(was.begin(), was.end(), now.begin(), now.end(),
                   [](const ControlView* a, const ControlView* b) { return a->id == b->id; });
    // After a reorder the child ids mean other controls, so single names are not announced. The
    // loop in the other branch may index was with now's positions because both lists have the same
    // length there.
    if (!sameChildren) {
        NotifyWinEvent(EVENT_OBJECT_REORDER, shared_->strip.window, OBJID_CLIENT, CHILDID_SELF);
    } else {
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (nameOf(*now[i]) != nameOf(*was[i])) {
                NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, shared_->strip.window, OBJID_CLIENT,
                               static_cast<LONG>(i + 1));
            }
        }
    }
    // The title is the name of the strip itself, not of a child, so it is checked whether or not
    // the children changed.
    if (view.title != before.title) {
        NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, shared_->strip.window, OBJID_CLIENT, CHILDID_SELF);
    }
}

std::wstring StripAccessibility::barValue(const BarView& bar) {
    const long range = static_cast<long>(bar.maximum) - bar.minimum;
    // Position 35 in a range of 20 to 60 is 15 of 40, or 37.5, which lround takes to 38. An empty
    // or reversed range gives 0 instead of dividing by it.
    const long percent =
        range > 0 ? std::lround(100.0 * (static_cast<long>(bar.position) - bar.minimum) / range) : 0;
    std::wstring value = std::to_wstring(percent) + L"%";
    if (bar.muted) {
        value += L" (" + std::wstring(MutedNote) + L")";
    }
    return value;
}
