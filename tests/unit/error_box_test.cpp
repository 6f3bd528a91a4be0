/*
 * Checks when errorBoxText() adds a full stop to a message.
 */
#include <gtest/gtest.h>

#include "core/strip/error_box.h"

// In ASCII "/" (0x2F) comes just after "." (0x2E), while "-" (0x2D), "," and "!" come before it,
// so only the slash gets a stop.
TEST(ErrorBoxText, FullStopOnlyAfterCharactersThatSortAfterIt) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Unable to write to /tmp/a.ini", "Unable to write to /tmp/a.ini."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"a,", "a,"},
        {"trailing ", "trailing "},
        {"dash-", "dash-"},
        {"slash/", "slash/."},
        {"Hемає міксера", "Hемає міксера."},  // Cyrillic letters sort after "."
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorBoxText(c.message), c.shown) << c.message;
    }
}
