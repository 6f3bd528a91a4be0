#pragma once

#include <string>

#include "ports/desktop_services.h"

// Starting with the user's session on Windows: a value in the user's Run key
// (HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run), named for the program, that
// holds the quoted path of this very program's file, so that a portable copy starts from where it
// is. What is there is read afresh every time: a value the user wrote or removed by hand counts,
// and a value that starts another copy (another path) is not this program's. One value for every
// copy: turning it on in one copy turns it off in the one it named before.
class RunKeyAutostart : public Autostart {
public:
    static constexpr const wchar_t* RunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr const wchar_t* ValueName = L"volume-strip";

    // This program, in the user's Run key.
    RunKeyAutostart();
    // Another program's path, or another key under HKEY_CURRENT_USER: for tests.
    RunKeyAutostart(std::wstring program, std::wstring key);

    bool offered() override { return true; }
    bool enabled() override;
    // On: the value is written (over one that starts another copy). Off: the value goes, if it
    // starts this program; one that starts another copy is left to it. Throws PlatformError when
    // the registry refuses.
    void setEnabled(bool on) override;

    // The value's text for this program.
    std::wstring command() const { return L"\"" + program_ + L"\""; }

private:
    std::wstring program_;
    std::wstring key_;
};
