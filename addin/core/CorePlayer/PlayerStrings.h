#pragma once

#include <cstdint>

// The built-in table of the player's interface texts (context menu, print and security prompts,
// the script-timeout question, shortcut and update dialogs).
struct PlayerStrings {
    static constexpr int32_t kFirstId = 4000;
    static constexpr int32_t kStringCount = 72;
    static constexpr int32_t kLanguageCount = 36;
    static constexpr int32_t kEnglishGB = 22;

    // The row of an interface language code (exact comparison; "en-GB" and "pt-PT" map to the
    // table's "en-gb" and "pt-pt"); 0, English, for any other.
    static int32_t LanguageIndex(const char* code);
    // The text of id in the row, or null for an id not in the table; owned by the table.
    static const char* Get(int32_t languageIndex, int32_t id);
};
