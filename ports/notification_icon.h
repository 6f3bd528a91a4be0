#pragma once

#include <string>

// The program's icon in the desktop's notification area. The pointer's actions on it arrive as
// IconInput events; a notification area coming or going as IconAreaChanged.
class NotificationIcon {
public:
    virtual ~NotificationIcon() = default;
    // Puts the icon up (again) with a tooltip; the adapter fills its platform's record.
    virtual void show(const std::string& tooltip) = 0;
    virtual void hide() = 0;
    // Whether the icon is in a notification area right now: false while hidden, and while no
    // notification area is there to hold it.
    virtual bool inArea() = 0;
};
