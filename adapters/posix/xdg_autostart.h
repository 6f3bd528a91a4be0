#pragma once

#include <optional>
#include <string>

#include "ports/desktop_services.h"

// Starting with the session as freedesktop.org's autostart rules have it: an entry
// volume-strip.desktop in the autostart folder of the user's configuration
// ($XDG_CONFIG_HOME/autostart, ~/.config/autostart), which starts this very executable by its full
// path, wherever it lies (a portable copy starts from its own folder). The system's folders
// ($XDG_CONFIG_DIRS/autostart, /etc/xdg/autostart) count too, as the session reads them: an entry
// of the user's own by the same name stands in for the system's.
class XdgAutostart : public Autostart {
public:
    // executable: the program the entry starts; where it is not given, the running one.
    explicit XdgAutostart(std::optional<std::string> executable = std::nullopt);

    // Wherever the program knows its own path.
    bool offered() override;
    // Whether the entry the session reads starts this program: not hidden, not turned off for
    // GNOME, and its command this executable (by path, or by a name PATH finds it by).
    bool enabled() override;
    // Writes the user's entry (the file whole, or nothing), or takes it away; where the system's
    // would then start the program, the user's entry hides it instead. PlatformError ("Unable to
    // write to …") when the folder or the file cannot be written.
    void setEnabled(bool on) override;

    // Where the user's entry is.
    std::string userEntry() const;

private:
    std::string executable() const;
    // The entry the session reads: the user's, else the first of the system's; "" for none.
    std::string effectiveEntry() const;
    bool startsThisProgram(const std::string& entry) const;

    std::optional<std::string> executable_;
};

// The Exec line's text for a program at that path: quoted, with what desktop entries reserve
// escaped, and then as a value of type string.
std::string desktopExecFor(const std::string& path);
// The program an Exec value runs: its first argument, unquoted and unescaped; "" where the value
// is not well formed.
std::string desktopExecProgram(const std::string& value);
