// The strip's accessibility objects under Wine, read in this process as a client reads them: the
// tree as the view changes it and what is announced of that, the places on the screen at the
// strip's scale, the actions and the focus, the answers Active Accessibility expects for what an
// element has not, and the objects once the strip has gone.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/windows/view_test_support.h"

namespace {

using namespace view_test;

// Active Accessibility names an element by an object and a child id in a VARIANT: CHILDID_SELF (0)
// is the object itself, and its children count from 1. A VT_I4 VARIANT owns no memory, so callers
// pass it on without clearing it.
VARIANT childId(LONG id) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = id;
    return v;
}

// Asks the window itself for its client object, as a screen reader would, and hands the caller one
// reference to release. A failure is only an EXPECT here and may leave null, so callers assert on
// the pointer before using it.
IAccessible* clientOf(HWND window) {
    IAccessible* object = nullptr;
    // OBJID_CLIENT is a negative LONG while the parameter is a DWORD, hence the cast.
    const HRESULT got = AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                                   __uuidof(IAccessible), reinterpret_cast<void**>(&object));
    EXPECT_EQ(got, S_OK);
    return object;
}

// A text property of one element: "(none)" where it has none (S_FALSE, or an error).
std::wstring textOf(IAccessible* object, HRESULT (STDMETHODCALLTYPE IAccessible::*property)(VARIANT, BSTR*),
                    LONG child = CHILDID_SELF) {
    BSTR value = nullptr;
    // Compared with S_OK and not tested with SUCCEEDED, because S_FALSE, the answer for "no such
    // property", is a success code too.
    if ((object->*property)(childId(child), &value) != S_OK || !value) {
        return L"(none)";
    }
    // A BSTR carries its own length. The text is copied out before the string, which the caller of
    // the property owns, is freed.
    std::wstring result(value, SysStringLen(value));
    SysFreeString(value);
    return result;
}
std::wstring nameOf(IAccessible* object, LONG child = CHILDID_SELF) {
    return textOf(object, &IAccessible::get_accName, child);
}
std::wstring valueOf(IAccessible* object, LONG child = CHILDID_SELF) {
    return textOf(object, &IAccessible::get_accValue, child);
}
// Reads a property that comes back as a VARIANT. A failed call and a value that is not VT_I4 both
// give -1; that has all bits set, so a masked state check tells a failure only if it also expects
// some bit to be clear.
LONG numberOf(IAccessible* object, HRESULT (STDMETHODCALLTYPE IAccessible::*property)(VARIANT, VARIANT*),
              LONG child = CHILDID_SELF) {
    VARIANT v;
    VariantInit(&v);
    return (object->*property)(childId(child), &v) == S_OK && V_VT(&v) == VT_I4 ? V_I4(&v) : -1;
}
LONG roleOf(IAccessible* object, LONG child = CHILDID_SELF) {
    return numberOf(object, &IAccessible::get_accRole, child);
}
LONG stateOf(IAccessible* object, LONG child = CHILDID_SELF) {
    return numberOf(object, &IAccessible::get_accState, child);
}

// Whether two interfaces are of one object.
bool sameObject(IUnknown* a, IUnknown* b) {
    // COM promises one pointer per object only for IUnknown; other interfaces of the same object
    // may have different addresses. So both sides are asked for IUnknown before comparing.
    IUnknown* x = nullptr;
    IUnknown* y = nullptr;
    a->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&x));
    b->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&y));
    // The test for null keeps two failed queries from counting as the same object.
    const bool same = x && x == y;
    if (x) {
        x->Release();
    }
    if (y) {
        y->Release();
    }
    return same;
}

// What the strip's process announces, as a client hooked to it hears it.
struct Heard {
    DWORD event;
    HWND window;
    LONG child;
};
// Global because a WinEvent callback gets no pointer of the caller's own. It outlives each test,
// so SetUp empties it.
std::vector<Heard> heard;
// Runs on the thread that set the hook, while that thread handles its messages, so the list needs
// no lock. Events about other parts of a window, such as its frame or the caret, are dropped.
void CALLBACK hear(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
    if (object == OBJID_CLIENT) {
        heard.push_back({event, window, child});
    }
}
// Counts by event and window whatever the child id, so the strip's events and those of the bar's
// own window are told apart by the handle.
std::size_t heardOf(DWORD event, HWND window) {
    return static_cast<std::size_t>(std::count_if(
        heard.begin(), heard.end(), [&](const Heard& h) { return h.event == event && h.window == window; }));
}

// Each test starts with a visible strip, the bar halfway (32768 of 65535), a hook listening to
// this process and the strip's client object in hand. Hooked events arrive through the message
// loop, so tests call settle() before they count what was heard.
class AccessibleViewTest : public ViewTest {
protected:
    void SetUp() override {
        // S_FALSE, for a thread that has COM already, passes as well; it too has to be matched by
        // the CoUninitialize in TearDown.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ViewTest::SetUp();
        setBar(0, 65535, 32768);
        window.setVisible(true);
        // The range from REORDER to VALUECHANGE takes in NAMECHANGE, which lies between them. Out
        // of context means the callback is queued to this thread, so no DLL is needed, and thread
        // id 0 takes all threads of the process.
        hook = SetWinEventHook(EVENT_OBJECT_REORDER, EVENT_OBJECT_VALUECHANGE, nullptr, hear,
                               GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
        heard.clear();
        client = clientOf(strip());
        ASSERT_NE(client, nullptr);
    }
    // Runs even when an ASSERT in SetUp failed, hence the checks for null. The object is released
    // while COM is still up, and the hook is removed on the thread that set it, as Windows
    // requires.
    void TearDown() override {
        if (client) {
            client->Release();
        }
        if (hook) {
            UnhookWinEvent(hook);
        }
        CoUninitialize();
    }

    // The bar's object, as the strip's child.
    IAccessible* barObject() {
        // Child 3 is the bar only while the full strip is shown; in the mini strip that place has
        // no object, and this would return null. The caller releases what it gets.
        IDispatch* child = nullptr;
        EXPECT_EQ(client->get_accChild(childId(3), &child), S_OK);
        IAccessible* bar = nullptr;
        if (child) {
            // The query adds a reference of its own, so the one from get_accChild is released
            // straight after.
            child->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&bar));
            child->Release();
        }
        return bar;
    }

    // Null until SetUp fills them, so that TearDown can tell how far it got.
    HWINEVENTHOOK hook = nullptr;
    IAccessible* client = nullptr;
};

// Checks the full strip's five children first, then switches the same strip to mini mode and reads
// it again through the same client and bar pointers, which shows that the objects follow the view
// and need not be fetched anew.
TEST_F(AccessibleViewTest, TheChildrenAreTheControlsShownLeftToRightAndFollowTheView) {
    EXPECT_EQ(nameOf(client), L"Регулятор звуку");
    EXPECT_EQ(roleOf(client), ROLE_SYSTEM_CLIENT);
    LONG count = 0;
    ASSERT_EQ(client->get_accChildCount(&count), S_OK);
    ASSERT_EQ(count, 5);
    const std::vector<std::pair<std::wstring, LONG>> full = {{L"Перемістити", ROLE_SYSTEM_PUSHBUTTON},
                                                             {L"Звук -", ROLE_SYSTEM_PUSHBUTTON},
                                                             {L"Контроль", ROLE_SYSTEM_PROGRESSBAR},
                                                             {L"Звук +", ROLE_SYSTEM_PUSHBUTTON},
                                                             {L"Закрити", ROLE_SYSTEM_PUSHBUTTON}};
    // Child ids start at 1 and the table at 0, hence i - 1.
    for (LONG i = 1; i <= 5; ++i) {
        EXPECT_EQ(nameOf(client, i), full[static_cast<std::size_t>(i - 1)].first) << i;
        EXPECT_EQ(roleOf(client, i), full[static_cast<std::size_t>(i - 1)].second) << i;
    }
    // The bar is an object of its own, in its own window, whose parent is the strip.
    IAccessible* bar = barObject();
    ASSERT_NE(bar, nullptr);
    // The bar can be reached from its parent or from its own window; both ways must lead to one
    // object, or a client would take it for two elements.
    IAccessible* fromItsWindow = clientOf(window.strip().bar());
    ASSERT_NE(fromItsWindow, nullptr);
    EXPECT_TRUE(sameObject(bar, fromItsWindow));
    fromItsWindow->Release();
    IDispatch* parent = nullptr;
    ASSERT_EQ(bar->get_accParent(&parent), S_OK);
    EXPECT_TRUE(sameObject(parent, client));
    parent->Release();
    EXPECT_EQ(nameOf(bar), L"Контроль");
    // INVISIBLE is in the mask but not in the expected value: the bar must not claim to be hidden,
    // and the -1 of a failed read does not pass.
    EXPECT_EQ(stateOf(bar) & (STATE_SYSTEM_READONLY | STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_INVISIBLE),
              STATE_SYSTEM_READONLY | STATE_SYSTEM_FOCUSABLE);
    // The strip's client lies in the system's object of its window (which says little under Wine:
    // which window it is).
    ASSERT_EQ(client->get_accParent(&parent), S_OK);
    ASSERT_NE(parent, nullptr);
    IOleWindow* windowObject = nullptr;
    parent->QueryInterface(__uuidof(IOleWindow), reinterpret_cast<void**>(&windowObject));
    parent->Release();
    ASSERT_NE(windowObject, nullptr);
    HWND itsWindow = nullptr;
    EXPECT_EQ(windowObject->GetWindow(&itsWindow), S_OK);
    EXPECT_EQ(itsWindow, strip());
    windowObject->Release();

    // The mini strip: the label, static text, stands where the bar stood; the bar's object says it
    // is not shown. The new set of children is announced.
    layout.setMiniMode(true);
    window.setBounds(Rect::fromSize(0, 0, StripLayout::MiniWidth, 22));
    pushLayout();
    ASSERT_EQ(client->get_accChildCount(&count), S_OK);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(nameOf(client, 3), L"Брімзек");
    EXPECT_EQ(roleOf(client, 3), ROLE_SYSTEM_STATICTEXT);
    EXPECT_EQ(stateOf(client, 3) & STATE_SYSTEM_READONLY, STATE_SYSTEM_READONLY);
    IDispatch* none = nullptr;
    // S_FALSE with a null pointer tells the client that the child exists but has no object of its
    // own, so it is to be asked about through the parent by its id.
    EXPECT_EQ(client->get_accChild(childId(3), &none), S_FALSE);
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(stateOf(bar) & STATE_SYSTEM_INVISIBLE, 0);
    settle();
    // Exactly one: a change of layout is announced once for the whole set and not once per child.
    EXPECT_EQ(heardOf(EVENT_OBJECT_REORDER, strip()), 1u);

    // A new title is the strip's new name, and told.
    shown.title = "Регулятор звуку 1.1";
    window.present(shown);
    EXPECT_EQ(nameOf(client), L"Регулятор звуку 1.1");
    settle();
    EXPECT_GE(heardOf(EVENT_OBJECT_NAMECHANGE, strip()), 1u);
    bar->Release();
}

// Walks the bar through levels and muting, reading the text at each step, and counts the
// announcements only at the end.
TEST_F(AccessibleViewTest, TheBarsValueIsTheLevelInPerCentAndWhetherItIsHeardEachChangeAnnounced) {
    IAccessible* bar = barObject();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(valueOf(bar), L"50%");
    EXPECT_EQ(valueOf(client, 3), L"50%");  // through the strip as well
    // Lets events still queued from SetUp arrive before the list is emptied, so that they do not
    // add to the count below.
    settle();
    heard.clear();

    setBar(0, 65535, 16384);
    EXPECT_EQ(valueOf(bar), L"25%");
    setBarMuted(true);
    EXPECT_EQ(valueOf(bar), L"25% (звук вимкнено)");
    // 16390 of 65535 is 25.01 per cent, which still reads 25%, so this step must not add an event.
    setBar(0, 65535, 16390);  // the same per cent: nothing new to say
    // The level is measured from the lower end of the range: (2000 - 1000) / (2000 - 1000) is
    // 100%.
    setBar(1000, 2000, 2000);
    EXPECT_EQ(valueOf(bar), L"100% (звук вимкнено)");
    setBarMuted(false);
    // Both ends are equal, so the width to divide by is zero; the answer is 0%.
    setBar(5, 5, 5);  // no range at all
    EXPECT_EQ(valueOf(bar), L"0%");
    settle();
    // Five changes of text: 25%, muted, 100%, unmuted and 0%. The step to 16390 is the one that
    // stays silent.
    EXPECT_EQ(heardOf(EVENT_OBJECT_VALUECHANGE, window.strip().bar()), 5u);

    // Only the bar has a value; the value is not written through here.
    BSTR value = nullptr;
    EXPECT_EQ(client->get_accValue(childId(1), &value), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(client->get_accValue(childId(CHILDID_SELF), &value), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(value, nullptr);
    // A string passed in stays the caller's, so it is freed here whatever the call answers.
    BSTR fifty = SysAllocString(L"50%");
    EXPECT_EQ(bar->put_accValue(childId(CHILDID_SELF), fifty), DISP_E_MEMBERNOTFOUND);
    SysFreeString(fifty);
    bar->Release();
}

// The table covers moves inside the row, off its ends and from ids that do not exist; after it
// come bad child ids and bad arguments for other calls.
TEST_F(AccessibleViewTest, NavigationRunsAlongTheRowAndOddChildIdsAreRefused) {
    struct Case {
        const char* what;
        long direction;
        LONG from;
        HRESULT result;
        LONG to;  // 0: nothing; -1: the bar's object
    };
    // S_FALSE means a sound question with nothing in that direction, E_INVALIDARG a question that
    // makes no sense. A move that lands on child 3 gives the bar's object and not the number, yet
    // 3 is accepted as a place to start from: next from 2 gives the object, next from 3 gives 4.
    const Case cases[] = {
        {"first child", NAVDIR_FIRSTCHILD, CHILDID_SELF, S_OK, 1},
        {"last child", NAVDIR_LASTCHILD, CHILDID_SELF, S_OK, 5},
        {"next", NAVDIR_NEXT, 1, S_OK, 2},
        {"to the bar", NAVDIR_RIGHT, 2, S_OK, -1},
        {"past the bar", NAVDIR_NEXT, 3, S_OK, 4},
        {"back", NAVDIR_PREVIOUS, 5, S_OK, 4},
        {"left", NAVDIR_LEFT, 4, S_OK, -1},
        {"past the last", NAVDIR_NEXT, 5, S_FALSE, 0},
        {"before the first", NAVDIR_PREVIOUS, 1, S_FALSE, 0},
        {"up out of the row", NAVDIR_UP, 2, S_FALSE, 0},
        {"the strip's own sibling, its parent's to tell", NAVDIR_NEXT, CHILDID_SELF, S_FALSE, 0},
        {"into a plain element", NAVDIR_FIRSTCHILD, 1, E_INVALIDARG, 0},
        {"no such direction", 42, 1, E_INVALIDARG, 0},
        {"no such child", NAVDIR_NEXT, 6, E_INVALIDARG, 0},
    };
    for (const Case& c : cases) {
        VARIANT end;
        VariantInit(&end);
        EXPECT_EQ(client->accNavigate(c.direction, childId(c.from), &end), c.result) << c.what;
        if (c.to > 0) {
            EXPECT_EQ(V_VT(&end), VT_I4) << c.what;
            EXPECT_EQ(V_I4(&end), c.to) << c.what;
        } else if (c.to < 0) {
            // An ASSERT, since the next lines use the pointer inside the VARIANT.
            ASSERT_EQ(V_VT(&end), VT_DISPATCH) << c.what;
            IAccessible* bar = nullptr;
            V_DISPATCH(&end)->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&bar));
            ASSERT_NE(bar, nullptr);
            EXPECT_EQ(nameOf(bar), L"Контроль") << c.what;
            bar->Release();
        } else {
            EXPECT_EQ(V_VT(&end), VT_EMPTY) << c.what;
        }
        // Releases the reference to the bar when there is one, and does nothing for a number or an
        // empty VARIANT.
        VariantClear(&end);
    }

    // With five children the valid ids are 0 to 5, so -1 and 6 lie just outside either end.
    for (const LONG id : {-1L, 6L, 100L}) {
        BSTR name = nullptr;
        EXPECT_EQ(client->get_accName(childId(id), &name), E_INVALIDARG) << id;
        IDispatch* child = nullptr;
        EXPECT_EQ(client->get_accChild(childId(id), &child), E_INVALIDARG) << id;
    }
    VARIANT text;
    VariantInit(&text);
    V_VT(&text) = VT_BSTR;
    // The text reads as a valid id, but a child id must come as a number; it is not converted.
    V_BSTR(&text) = SysAllocString(L"1");
    BSTR name = nullptr;
    EXPECT_EQ(client->get_accName(text, &name), E_INVALIDARG);
    VariantClear(&text);
    // The child is valid here, so the null pointer alone causes the refusal.
    EXPECT_EQ(client->get_accName(childId(1), nullptr), E_POINTER);
}

// Covers what a client can do to the strip, pressing and focusing, and then the answers for what
// it does not offer. Child 4 is "Звук +" and child 3 the bar.
TEST_F(AccessibleViewTest, ButtonsArePressedFromTheLoopAndTheStripTakesTheFocusWhenAsked) {
    EXPECT_EQ(textOf(client, &IAccessible::get_accDefaultAction, 4), L"Press");
    EXPECT_EQ(textOf(client, &IAccessible::get_accDefaultAction, 3), L"(none)");
    EXPECT_EQ(textOf(client, &IAccessible::get_accKeyboardShortcut, 4), L"+");
    EXPECT_EQ(textOf(client, &IAccessible::get_accKeyboardShortcut, 2), L"-");
    EXPECT_EQ(textOf(client, &IAccessible::get_accKeyboardShortcut, 5), L"(none)");

    // The press is told once the client's call has returned, as a click is.
    events.clear();
    // The call only sets the press going. The event must come from the message loop, so that a
    // client is not kept waiting while the program handles it.
    EXPECT_EQ(client->accDoDefaultAction(childId(4)), S_OK);
    EXPECT_TRUE(eventsOf<ControlActivated>().empty()) << "told from inside the client's call";
    settle();
    ASSERT_EQ(eventsOf<ControlActivated>().size(), 1u);
    EXPECT_EQ(eventsOf<ControlActivated>()[0].control, ControlId::VolumeUp);
    EXPECT_EQ(client->accDoDefaultAction(childId(3)), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(client->accDoDefaultAction(childId(CHILDID_SELF)), DISP_E_MEMBERNOTFOUND);

    // Nothing has the focus until it is asked for; then the bar has it.
    SetFocus(nullptr);
    VARIANT focused;
    VariantInit(&focused);
    EXPECT_EQ(client->get_accFocus(&focused), S_FALSE);
    EXPECT_EQ(V_VT(&focused), VT_EMPTY);
    // Focus is asked for on the strip as a whole, but it is the bar's window that receives it.
    EXPECT_EQ(client->accSelect(SELFLAG_TAKEFOCUS, childId(CHILDID_SELF)), S_OK);
    settle();
    EXPECT_EQ(GetFocus(), window.strip().bar());
    ASSERT_EQ(client->get_accFocus(&focused), S_OK);
    ASSERT_EQ(V_VT(&focused), VT_DISPATCH);
    // Releases the bar's reference and leaves the VARIANT empty, ready for the get_accSelection
    // call below.
    VariantClear(&focused);
    EXPECT_NE(stateOf(client, 3) & STATE_SYSTEM_FOCUSED, 0);
    EXPECT_EQ(stateOf(client, 4) & (STATE_SYSTEM_FOCUSED | STATE_SYSTEM_FOCUSABLE), 0);

    // What the strip has not: no selection, no other kind of select, no help, no description.
    EXPECT_EQ(client->get_accSelection(&focused), S_FALSE);
    // Selecting is a proper request that the strip does not support, and so is focus on a button.
    // Adding and removing at once contradicts itself, and 0x40 is no defined flag, so those two
    // are invalid arguments instead.
    EXPECT_EQ(client->accSelect(SELFLAG_TAKESELECTION, childId(1)), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(client->accSelect(SELFLAG_TAKEFOCUS, childId(4)), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(client->accSelect(SELFLAG_ADDSELECTION | SELFLAG_REMOVESELECTION, childId(1)), E_INVALIDARG);
    EXPECT_EQ(client->accSelect(0x40, childId(1)), E_INVALIDARG);
    EXPECT_EQ(textOf(client, &IAccessible::get_accHelp, 1), L"(none)");
    EXPECT_EQ(textOf(client, &IAccessible::get_accDescription, 1), L"(none)");
    BSTR file = nullptr;
    // Starts at -1 so that the 0 checked below can only have been written by the call; the 7 in
    // types serves the same end.
    long topic = -1;
    EXPECT_EQ(client->get_accHelpTopic(&file, childId(1), &topic), S_FALSE);
    EXPECT_EQ(topic, 0);
    BSTR name = SysAllocString(L"x");
    EXPECT_EQ(client->put_accName(childId(1), name), E_NOTIMPL);  // deprecated by the system itself
    SysFreeString(name);
    UINT types = 7;
    EXPECT_EQ(client->GetTypeInfoCount(&types), E_NOTIMPL);
    EXPECT_EQ(types, 0u);
    HWND own = nullptr;
    IOleWindow* ole = nullptr;
    ASSERT_EQ(client->QueryInterface(__uuidof(IOleWindow), reinterpret_cast<void**>(&ole)), S_OK);
    EXPECT_EQ(ole->GetWindow(&own), S_OK);
    EXPECT_EQ(own, strip());
    ole->Release();
}

// ---- Places on the screen --------------------------------------------------------------------

TEST(AccessiblePlaces, AreOnTheScreenAtTheStripsScaleAndAPointFindsItsControl) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        // 144 dots per inch against the usual 96 is a scale of 1.5. The inner block destroys the
        // window before COM is shut down.
        Win32WindowSystem window{GetModuleHandleW(nullptr), SW_SHOWNOACTIVATE, AppTitle, 144};
        const StripLayout layout;
        window.setBounds(Rect::fromSize(100, 50, layout.width(), StripLayout::Height));
        window.present(viewOf(layout));
        window.setVisible(true);
        settle();
        RECT place{};
        // Expected places are built on where the window really is, in screen pixels, and not on
        // the bounds asked for above.
        GetWindowRect(window.strip().handle(), &place);
        IAccessible* client = clientOf(window.strip().handle());
        ASSERT_NE(client, nullptr);

        // "Звук +" is 24 of the core's pixels square at 264, 0: 36 at 396, 0 at this scale.
        long left = 0, top = 0, width = 0, height = 0;
        ASSERT_EQ(client->accLocation(&left, &top, &width, &height, childId(4)), S_OK);
        EXPECT_EQ((std::vector<long>{left, top, width, height}),
                  (std::vector<long>{place.left + 396, place.top, 36, 36}));
        ASSERT_EQ(client->accLocation(&left, &top, &width, &height, childId(CHILDID_SELF)), S_OK);
        // accLocation answers with a width and a height, GetWindowRect with edges, hence the
        // subtractions.
        EXPECT_EQ(
            (std::vector<long>{left, top, width, height}),
            (std::vector<long>{place.left, place.top, place.right - place.left, place.bottom - place.top}));

        struct Case {
            const char* what;
            POINT at;  // from the strip's top-left corner, in device pixels
            VARTYPE type;
            LONG child;  // for VT_I4
        };
        // The "Звук +" point is the middle of the button, 18 being half of 36. At x = 300 the bar
        // is hit at y = 16, while y = 1 lies above it but still on the strip, which then answers
        // for itself.
        const Case cases[] = {
            {"Звук +", {396 + 18, 18}, VT_I4, 4},
            {"the handle", {6, 6}, VT_I4, 1},
            {"the bar", {300, 16}, VT_DISPATCH, 0},
            {"the background between", {300, 1}, VT_I4, CHILDID_SELF},
            {"off the strip", {300, 200}, VT_EMPTY, 0},
        };
        for (const Case& c : cases) {
            VARIANT hit;
            VariantInit(&hit);
            // accHitTest takes screen coordinates, so the strip's corner is added to each point.
            const HRESULT found = client->accHitTest(place.left + c.at.x, place.top + c.at.y, &hit);
            EXPECT_EQ(found, c.type == VT_EMPTY ? S_FALSE : S_OK) << c.what;
            EXPECT_EQ(V_VT(&hit), c.type) << c.what;
            if (c.type == VT_I4) {
                EXPECT_EQ(V_I4(&hit), c.child) << c.what;
            }
            VariantClear(&hit);
        }
        client->Release();
    }
    CoUninitialize();
}

// ---- After the strip -------------------------------------------------------------------------

TEST(AccessibleObjects, AClientStillHoldingThemOnceTheStripHasGoneGetsAnErrorBack) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // Held by pointer so that the strip can be destroyed in the middle of the test while the
    // client's references live on.
    auto window =
        std::make_unique<Win32WindowSystem>(GetModuleHandleW(nullptr), SW_SHOWNOACTIVATE, AppTitle, 96);
    window->present(viewOf(StripLayout()));
    IAccessible* client = clientOf(window->strip().handle());
    IAccessible* bar = clientOf(window->strip().bar());
    ASSERT_NE(client, nullptr);
    ASSERT_NE(bar, nullptr);
    // Shows that the object answers while the strip is there, so the errors below come from its
    // going.
    EXPECT_EQ(nameOf(client, 4), L"Звук +");

    // The window goes, but the two references keep the accessibility objects alive; from here on
    // they must answer with an error and not reach for the strip.
    window.reset();
    BSTR name = nullptr;
    EXPECT_EQ(client->get_accName(childId(4), &name), CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(bar->get_accValue(childId(CHILDID_SELF), &name), CO_E_OBJNOTCONNECTED);
    LONG count = 7;
    EXPECT_EQ(client->get_accChildCount(&count), CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(client->accDoDefaultAction(childId(4)), CO_E_OBJNOTCONNECTED);
    // Releasing must still work with the strip gone, and has to come before COM is shut down.
    client->Release();
    bar->Release();
    CoUninitialize();
}

}  // namespace
