#pragma once

#include <windows.h>

#include <chrono>
#include <string>

#include "adapters/win32/event_sink.h"

// One strip per user session: the first process of a user in a session holds a mutex named for
// that user in the session's own namespace, and a hidden window named the same, through which a
// later start asks it to show itself (ShowRequest). A later start, from whichever copy of the
// program (the name does not depend on where the program lies), hands over and ends; it opens no
// settings file and no audio. Made on the UI thread before anything else of the strip: the window
// is that thread's, and its messages come through the loop.
class OneStrip {
public:
    // Takes the session's strip for this process, if no other process has it.
    explicit OneStrip(HINSTANCE instance);
    ~OneStrip();
    OneStrip(const OneStrip&) = delete;
    OneStrip& operator=(const OneStrip&) = delete;

    // This process is the session's strip.
    bool first() const { return first_; }

    enum class HandOver {
        Asked,     // the running strip was asked to show itself
        Taken,     // it ended meanwhile: this process is the strip now
        NoAnswer,  // it holds the session's strip, and no window of it came in time
    };
    // Asks the running strip to show itself, waiting for its window as long as the limit allows (it
    // may be starting still), and lets it come to the front.
    HandOver handOver(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // From now on a later start comes to the sink as ShowRequest, from the loop; one that came
    // before is delivered now, from the loop too.
    void listen(EventSink sink);

    // The name of the session's strip for this user: the mutex's and the window's.
    static std::wstring name();
    // The hidden window's class, and the message it takes.
    static constexpr const wchar_t* ClassName = L"VolumeStripSession";
    static constexpr UINT ShowMessage = WM_APP + 1;

    void attach(HWND window) { window_ = window; }
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
    void makeWindow();

    HINSTANCE instance_;
    std::wstring name_;
    HANDLE mutex_ = nullptr;
    bool first_ = false;
    HWND window_ = nullptr;
    EventSink sink_;
    bool asked_ = false;  // a later start asked before the sink was there
};
