// The real volume-strip.exe under Wine as a screen reader reads it: through Active Accessibility
// from another process (this test), the objects handed over by COM across the two, as a screen
// reader's are.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/strip/strip_layout.h"
#include "tests/windows/e2e/desktop.h"
#include "tests/windows/e2e/strip_program.h"
#include "tests/windows/windows_temp_folder.h"

using namespace e2e;

namespace {

// The bar's scale runs to 65535, so a tenth is 6553 after integer division and half is 32768. Half
// + Tenth gives 39321, which reads as 60%. Levels are compared with aboutEqual, so the rounding
// does no harm.
constexpr int Tenth = 65535 / 10;
constexpr int Half = 32768;

std::string testName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// A VT_I4 variant owns no memory, so callers pass the result straight into a call and never clear
// it.
VARIANT childId(LONG id) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = id;
    return v;
}

// One element as a client sees it: an object and a child id of it (CHILDID_SELF for the object).
struct Element {
    // Borrowed, with no reference added: whoever made the element keeps the object alive for as
    // long as the element is used.
    IAccessible* object = nullptr;
    LONG child = CHILDID_SELF;

    // Takes the getter as a pointer to member, so name, value and action share one path. Only S_OK
    // counts: S_FALSE, which is a success code too, means that the property is absent, and it
    // gives "(none)" like a failure or a null string.
    std::wstring text(HRESULT (STDMETHODCALLTYPE IAccessible::*property)(VARIANT, BSTR*)) const {
        BSTR value = nullptr;
        if ((object->*property)(childId(child), &value) != S_OK || !value) {
            return L"(none)";
        }
        // The length comes from the BSTR itself; the copy lets the string be freed here, as the
        // caller of a getter must do.
        std::wstring result(value, SysStringLen(value));
        SysFreeString(value);
        return result;
    }
    std::wstring name() const { return text(&IAccessible::get_accName); }
    std::wstring value() const { return text(&IAccessible::get_accValue); }
    std::wstring action() const { return text(&IAccessible::get_accDefaultAction); }
    // Gives -1 when the call fails or the role is not a number, since a role may also come as a
    // string.
    LONG role() const {
        VARIANT v;
        VariantInit(&v);
        return object->get_accRole(childId(child), &v) == S_OK && V_VT(&v) == VT_I4 ? V_I4(&v) : -1;
    }
    LONG state() const {
        VARIANT v;
        VariantInit(&v);
        return object->get_accState(childId(child), &v) == S_OK && V_VT(&v) == VT_I4 ? V_I4(&v) : -1;
    }
};

// The children of an object, each an element of its own; the objects among them are held until
// the list goes.
class Children {
public:
    // On any failure, or with no children, the list stays empty, so a test has to check its size
    // or a null result of named().
    explicit Children(IAccessible* parent) {
        LONG count = 0;
        if (FAILED(parent->get_accChildCount(&count)) || count <= 0) {
            return;
        }
        std::vector<VARIANT> got(static_cast<std::size_t>(count));
        LONG obtained = 0;
        if (FAILED(AccessibleChildren(parent, 0, count, got.data(), &obtained))) {
            return;
        }
        // Only the first obtained entries were filled, which may be fewer than count.
        for (LONG i = 0; i < obtained; ++i) {
            VARIANT& v = got[static_cast<std::size_t>(i)];
            if (V_VT(&v) == VT_I4) {
                // A child known by number alone has no object of its own: it is asked through the
                // parent, which must therefore outlive this list.
                elements_.push_back({parent, V_I4(&v)});
            } else if (V_VT(&v) == VT_DISPATCH && V_DISPATCH(&v)) {
                // QueryInterface adds a reference of its own, so clearing the variant below can
                // drop the IDispatch one while the object stays usable.
                IAccessible* object = nullptr;
                if (SUCCEEDED(V_DISPATCH(&v)->QueryInterface(__uuidof(IAccessible),
                                                             reinterpret_cast<void**>(&object)))) {
                    held_.push_back(object);
                    elements_.push_back({object, CHILDID_SELF});
                }
            }
            VariantClear(&v);
        }
    }
    // Releases COM objects, so it has to run before CoUninitialize; a list local to a test body is
    // gone before TearDown.
    ~Children() {
        for (IAccessible* object : held_) {
            object->Release();
        }
    }
    // A copy would release the same objects a second time.
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;

    const std::vector<Element>& elements() const { return elements_; }
    // Asks each element for its name anew and gives the first match, or null. The pointer is into
    // elements_ and is good only while this list lives.
    const Element* named(const std::wstring& name) const {
        for (const Element& e : elements_) {
            if (e.name() == name) {
                return &e;
            }
        }
        return nullptr;
    }

private:
    std::vector<Element> elements_;
    std::vector<IAccessible*> held_;
};

// The value changes the strip's process announces, as a screen reader hears of them.
std::vector<HWND> valueChanges;
// An out-of-context hook calls back on the thread that set it, while that thread handles messages,
// so the vector needs no lock. Changes of a window's inner children are left out.
void CALLBACK heardValueChange(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD) {
    if (object == OBJID_CLIENT && child == CHILDID_SELF) {
        valueChanges.push_back(window);
    }
}

class StripAccessibleE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(endpoint.run("reset level 0 0.5")) << "endpoint-control.exe did not run";
        window = strip.waitForStrip();
        ASSERT_NE(window, nullptr);
        // The strip is constructed before the endpoint is reset to 0.5, so its bar may take a
        // moment to get there; the tests read "50%" at once and rely on this wait.
        ASSERT_TRUE(eventually([&] { return aboutEqual(strip.barPosition(), Half); }));
        ASSERT_EQ(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                             reinterpret_cast<void**>(&client)),
                  S_OK);
        ASSERT_NE(client, nullptr);
    }
    // Runs after a failed SetUp too, hence the null check. The object must be released while COM
    // is still initialized.
    void TearDown() override {
        if (client) {
            client->Release();
        }
        CoUninitialize();
    }

    bool endpointAt(int level) {
        return eventually([&] {
            const auto now = endpoint.get(0);
            return now && aboutEqual(onScale(now->first), level);
        });
    }

    // Members are built in this order and destroyed in reverse: the folder is there before the
    // strip starts from it and outlasts it.
    WindowsTempFolder folder{L"volume-strip-accessible-e2e"};
    Endpoint endpoint{"accessible-e2e-" + testName()};
    StripProgram strip{folder.path()};
    HWND window = nullptr;
    IAccessible* client = nullptr;
};

TEST_F(StripAccessibleE2E, TheStripIsNamedByItsTitleAndItsControlsByTheirTooltipsLeftToRight) {
    const Element self{client};
    EXPECT_EQ(self.name(), L"Регулятор звуку");
    EXPECT_EQ(self.role(), ROLE_SYSTEM_CLIENT);

    struct Expected {
        const wchar_t* name;
        LONG role;
        const wchar_t* value;
        const wchar_t* action;
    };
    // Listed left to right, as the children are compared by index.
    const Expected expected[] = {
        {L"Перемістити", ROLE_SYSTEM_PUSHBUTTON, L"(none)", L"Press"},
        {L"Звук -", ROLE_SYSTEM_PUSHBUTTON, L"(none)", L"Press"},
        {L"Контроль", ROLE_SYSTEM_PROGRESSBAR, L"50%", L"(none)"},
        {L"Звук +", ROLE_SYSTEM_PUSHBUTTON, L"(none)", L"Press"},
        {L"Закрити", ROLE_SYSTEM_PUSHBUTTON, L"(none)", L"Press"},
    };
    const Children children(client);
    // Fatal, because the loop below indexes the children by the expected count.
    ASSERT_EQ(children.elements().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Element& e = children.elements()[i];
        EXPECT_EQ(e.name(), expected[i].name) << i;
        EXPECT_EQ(e.role(), expected[i].role) << i;
        EXPECT_EQ(e.value(), expected[i].value) << i;
        EXPECT_EQ(e.action(), expected[i].action) << i;
    }

    // The bar is the bar's own window to the system, found there as well: by its window, and by a
    // point on it.
    IAccessible* bar = nullptr;
    ASSERT_EQ(AccessibleObjectFromWindow(strip.bar(), static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&bar)),
              S_OK);
    EXPECT_EQ((Element{bar}.name()), L"Контроль");
    EXPECT_EQ((Element{bar}.value()), L"50%");
    bar->Release();
    IAccessible* hit = nullptr;
    VARIANT hitChild;
    VariantInit(&hitChild);
    // The point is in screen coordinates while the bounds are the layout's own, so this holds only
    // with the strip at the screen's top left corner.
    const Rect& up = StripLayout().control(ControlId::VolumeUp).bounds;
    ASSERT_EQ(AccessibleObjectFromPoint(POINT{up.left + 12, 10}, &hit, &hitChild), S_OK);
    // The system may answer with a parent and a child number, so both are needed to name what was
    // hit.
    EXPECT_EQ((Element{hit, V_I4(&hitChild)}.name()), L"Звук +");
    hit->Release();
}

TEST_F(StripAccessibleE2E, PressingAButtonDoesWhatAClickDoesAndTheBarsNewValueIsAnnounced) {
    // Limited to the strip's process, with 0 for all of its threads, so that other programs'
    // changes are not counted.
    const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_VALUECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr,
                                               heardValueChange, strip.pid(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
    valueChanges.clear();
    const Children children(client);
    const Element* up = children.named(L"Звук +");
    const Element* bar = children.named(L"Контроль");
    ASSERT_NE(up, nullptr);
    ASSERT_NE(bar, nullptr);

    EXPECT_EQ(up->object->accDoDefaultAction(childId(up->child)), S_OK);
    // 32768 + 6553 = 39321, one step of a tenth up from the 0.5 set in SetUp.
    EXPECT_TRUE(endpointAt(Half + Tenth));
    EXPECT_TRUE(eventually([&] { return bar->value() == L"60%"; })) << bar->value().size();
    // Looks for the bar's window in particular, as another window of the process could announce a
    // change too.
    EXPECT_TRUE(eventually([&] {
        return std::find(valueChanges.begin(), valueChanges.end(), strip.bar()) != valueChanges.end();
    })) << "no value change was announced";

    // Muted from elsewhere: the value says so, and that is announced too.
    valueChanges.clear();
    // The list was emptied just before, so the announcement of the press cannot pass for that of
    // the mute.
    ASSERT_TRUE(endpoint.run("mute 0 1"));
    EXPECT_TRUE(eventually([&] { return bar->value() == L"60% (звук вимкнено)"; }));
    EXPECT_TRUE(eventually([&] { return !valueChanges.empty(); })) << "the mute was not announced";

    // Neither the bar nor the strip itself has an action.
    EXPECT_EQ(bar->object->accDoDefaultAction(childId(CHILDID_SELF)), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(client->accDoDefaultAction(childId(CHILDID_SELF)), DISP_E_MEMBERNOTFOUND);
    UnhookWinEvent(hook);
    EXPECT_TRUE(strip.running());
}

}  // namespace
