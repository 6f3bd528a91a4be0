#pragma once

#include <cstdint>
#include <string>

// The notification-area icon record, filled afresh every time it is used.
struct TrayIconRecord {
    std::uint32_t cbSize = 88;
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;
    std::uint32_t uCallbackMessage = 0;
    std::string tip;  // UTF-8; at most 63 characters
};

class TrayService {
public:
    virtual ~TrayService() = default;
    virtual void add(const TrayIconRecord& icon) = 0;
    virtual void remove(const TrayIconRecord& icon) = 0;
    // Whether the icon is shown in a notification area right now.
    virtual bool iconShown() = 0;
};
