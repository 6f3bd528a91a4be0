/*
 * Lets a Windows test program running under Wine act on the X desktop around it and look at the
 * result. Mouse input, screenshots and the search for tray icons are shell commands sent through
 * runUnix, which blocks until the command ends or thirty seconds pass. Window queries and the
 * cursor position go straight to the Win32 API. Because input reaches windows asynchronously,
 * eventually pumps the calling thread's messages while it polls for an expected state. Backdrop
 * puts up a coloured window on a thread of its own and counts the presses that land on it.
 */
#include "tests/windows/e2e/desktop.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "adapters/win32/wide_text.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

// The lookup happens at run time, so a kernel32 without the export gives null instead of a program
// that cannot load. Callers must test the result.
template <typename Function>
Function wineFunction(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// A file that cannot be opened reads as an empty string; runUnix and screenshot rely on this when
// a command has left no output.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

}  // namespace

// A point outside the area gives -1 in each channel, a value no pixel byte can have.
Rgb Shot::at(Point p) const {
    if (!valid() || !area_.contains(p)) {
        return Rgb{-1, -1, -1};
    }
    // Pixels lie row by row, three bytes each. With left 100, top 50 and width 20, the point (103,
    // 52) is at (2 * 20 + 3) * 3 = 129.
    const std::size_t i =
        (static_cast<std::size_t>(p.y - area_.top) * area_.width() + (p.x - area_.left)) * 3;
    // Through unsigned char, a byte above 127 stays positive where plain char is signed.
    return Rgb{static_cast<unsigned char>(rgb_[i]), static_cast<unsigned char>(rgb_[i + 1]),
               static_cast<unsigned char>(rgb_[i + 2])};
}

// Returns an empty string if the Wine export is absent or the conversion fails.
std::string unixPath(const fs::path& windows) {
    using Convert = char*(CDECL*)(const wchar_t*);
    static const auto convert = wineFunction<Convert>("wine_get_unix_file_name");
    char* name = convert ? convert(windows.c_str()) : nullptr;
    if (!name) {
        return {};
    }
    std::string result(name);
    // Wine allocates the name on the process heap and leaves it to the caller, so it is freed once
    // copied.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// The reverse of unixPath, with the same ownership of the buffer and an empty path on failure.
fs::path windowsPath(const std::string& unix) {
    using Convert = wchar_t*(CDECL*)(const char*);
    static const auto convert = wineFunction<Convert>("wine_get_dos_file_name");
    wchar_t* name = convert ? convert(unix.c_str()) : nullptr;
    if (!name) {
        return {};
    }
    fs::path result(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// The command goes in a script of its own, so that nothing of it is lost to the quoting of a
// Windows command line; what it prints goes to a file beside it. Wine does not follow a Unix
// program it starts (its process handle tells nothing of its end), so the script says it has
// ended by the last thing it does: moving its exit status into place.
std::optional<std::string> runUnix(const std::string& command) {
    static std::atomic<unsigned> counter{0};
    // The process id keeps parallel test programs apart, the counter keeps calls within one
    // program apart.
    const fs::path base =
        fs::temp_directory_path() / (L"volume-strip-e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                     std::to_wstring(counter.fetch_add(1)));
    fs::path script = base, output = base, status = base, ended = base;
    script += L".sh";
    output += L".out";
    status += L".status";
    ended += L".ended";
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before the shell starts. The parentheses run the command in a subshell: an exit inside
    // it still lets the status be written.
    std::ofstream(script, std::ios::binary)
        << "exec >" << quoted(unixPath(output)) << " 2>&1\n"
        << "( " << command << " )\n"
        << "echo $? >" << quoted(unixPath(status)) << "\n"
        << "mv " << quoted(unixPath(status)) << " " << quoted(unixPath(ended)) << "\n";

    std::wstring commandLine = L"/bin/sh \"" + toWide(unixPath(script)) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::optional<std::string> printed;
    // CreateProcessW may write to its command line, hence the mutable buffer.
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(ended) && std::chrono::steady_clock::now() < deadline) {
            Sleep(5);
        }
        // The status file holds text such as "0\n" or "127\n", and only success begins with 0.
        // After a timeout the file is missing and reads as empty, so the result stays nullopt, as
        // it does for a failed command.
        if (readAll(ended).rfind("0", 0) == 0) {
            printed = readAll(output);
        }
    }
    std::error_code ignored;
    for (const fs::path& file : {script, output, status, ended}) {
        fs::remove(file, ignored);
    }
    return printed;
}

// The pixels go to a file of their own, as raw RGB at eight bits a channel, which is the layout
// Shot::at indexes. If the capture fails, the Shot gets an empty string.
Shot screenshot(Rect area) {
    static std::atomic<unsigned> counter{0};
    const fs::path file =
        fs::temp_directory_path() / (L"volume-strip-e2e-shot-" + std::to_wstring(GetCurrentProcessId()) +
                                     L"-" + std::to_wstring(counter.fetch_add(1)) + L".rgb");
    const std::string crop = std::to_string(area.width()) + "x" + std::to_string(area.height()) + "+" +
                             std::to_string(area.left) + "+" + std::to_string(area.top);
    runUnix("import -window root -crop " + crop + " -depth 8 rgb:" + quoted(unixPath(file)));
    Shot shot(area, readAll(file));
    std::error_code ignored;
    fs::remove(file, ignored);
    return shot;
}

namespace {

std::string at(Point p) {
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

}  // namespace

void move(Point to) {
    runUnix("xdotool mousemove " + at(to));
}

void click(Point where, int button) {
    runUnix("xdotool mousemove " + at(where) + " click " + std::to_string(button));
}

void clickAgain(Point where) {
    // Waiting longer than the double-click time keeps this click from pairing with the one before
    // it; at 500 ms the pause is 700 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(GetDoubleClickTime() + 200));
    click(where);
}

// The button stays down until release is called, so a drag is press, move, release.
void press(Point where, int button) {
    runUnix("xdotool mousemove " + at(where) + " mousedown " + std::to_string(button));
}

void release(Point where, int button) {
    runUnix("xdotool mousemove " + at(where) + " mouseup " + std::to_string(button));
}

void activate(const std::string& name) {
    runUnix("for w in $(xdotool search --name " + quoted(name) +
            "); do xdotool windowmap $w windowactivate $w; done");
}

std::vector<Rect> trayIcons() {
    const auto tree = runUnix("for w in $(xdotool search --class trayer); do xwininfo -tree -id $w; done");
    std::vector<Rect> icons;
    if (!tree) {
        return icons;
    }
    // Lines such as: 0x800008 (has no name): ("explorer.exe" "explorer.exe")  20x22+0+0  +1259+777
    std::size_t start = 0;
    while (start < tree->size()) {
        std::size_t end = tree->find('\n', start);
        if (end == std::string::npos) {
            end = tree->size();
        }
        const std::string line = tree->substr(start, end - start);
        start = end + 1;
        // The last parenthesis ends the class names; earlier ones can belong to the title part, as
        // in "(has no name)".
        const auto paren = line.rfind(')');
        if (line.find("\"explorer.exe\"") == std::string::npos || paren == std::string::npos) {
            continue;
        }
        int width = 0, height = 0, x = 0, y = 0, ax = 0, ay = 0;
        // %d accepts a leading plus sign, so "20x22+0+0  +1259+777" yields 20, 22, 0, 0, 1259,
        // 777. The last pair is the position on the screen, the pair before it is relative to the
        // parent.
        if (std::sscanf(line.c_str() + paren + 1, " %dx%d%d%d %d%d", &width, &height, &x, &y, &ax, &ay) ==
                6 &&
            width > 1 && height > 1) {
            const Rect r = Rect::fromSize(ax, ay, width, height);
            if (std::find(icons.begin(), icons.end(), r) == icons.end()) {
                icons.push_back(r);
            }
        }
    }
    return icons;
}

// The condition is tested before the deadline, so it runs at least once even with a limit of zero.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Wakes early when a message arrives, and otherwise after 50 ms, so changes that send no
        // message are noticed too.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

std::vector<HWND> windowsOf(DWORD process, const wchar_t* className, bool visibleOnly) {
    struct Search {
        DWORD process;
        const wchar_t* className;
        bool visibleOnly;
        std::vector<HWND> found;
    } search{process, className, visibleOnly, {}};
    // EnumWindows returns only after the last callback, so a pointer to the local search stays
    // valid. The lambda captures nothing because it must convert to a plain function pointer.
    EnumWindows(
        [](HWND w, LPARAM data) {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            wchar_t name[64] = {};
            GetClassNameW(w, name, 64);
            if (owner == s->process && std::wstring(name) == s->className &&
                (!s->visibleOnly || IsWindowVisible(w))) {
                s->found.push_back(w);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring textOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

Rect rectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return Rect{r.left, r.top, r.right, r.bottom};
}

Point cursor() {
    POINT p{};
    GetCursorPos(&p);
    return Point{p.x, p.y};
}

// ---- Backdrop ------------------------------------------------------------------------------

struct Backdrop::State {
    State(Rect w, COLORREF c) : where(w), colour(c) {}
    Rect where;
    COLORREF colour;
    // Counted on the window's thread and read from the test's, hence atomic.
    std::atomic<int> presses{0};
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HWND window = nullptr;
    std::thread thread;
};

namespace {

LRESULT CALLBACK backdropProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* presses = reinterpret_cast<std::atomic<int>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            // Messages sent during CreateWindowExW arrive before the pointer is stored, when it is
            // still null.
            if (presses) {
                ++*presses;
            }
            return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

Backdrop::Backdrop(Rect where, COLORREF colour) : state_(new State(where, colour)) {
    // A window's messages go to the thread that created it. With its own thread and loop, the
    // backdrop takes clicks even while the test is blocked in runUnix.
    state_->thread = std::thread([s = state_] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = backdropProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = CreateSolidBrush(s->colour);
        windowClass.lpszClassName = L"VolumeStripTestBackdrop";
        RegisterClassW(&windowClass);
        s->window = CreateWindowExW(0, windowClass.lpszClassName, L"backdrop", WS_POPUP, s->where.left,
                                    s->where.top, s->where.width(), s->where.height(), nullptr, nullptr,
                                    windowClass.hInstance, nullptr);
        SetWindowLongPtrW(s->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&s->presses));
        // Shown active, so that the window manager stacks it as any other window: below the strip.
        ShowWindow(s->window, SW_SHOW);
        UpdateWindow(s->window);
        // Signalled after the window handle is stored and the window drawn, so the constructor
        // normally returns with both done.
        SetEvent(s->ready);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            DispatchMessageW(&message);
        }
    });
    WaitForSingleObject(state_->ready, 10000);
}

Backdrop::~Backdrop() {
    if (state_->window) {
        // Only the creating thread may destroy a window, so the close is posted. Default handling
        // destroys it, WM_DESTROY posts the quit message, and the loop ends.
        PostMessageW(state_->window, WM_CLOSE, 0, 0);
    }
    // The thread uses the state until it ends, so the join must come before the delete.
    state_->thread.join();
    CloseHandle(state_->ready);
    delete state_;
}

int Backdrop::presses() const {
    return state_->presses.load();
}

}  // namespace e2e
