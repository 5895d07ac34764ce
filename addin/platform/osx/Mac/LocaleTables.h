#pragma once
// The fixed tables of locale identifiers: likely script and region of a language, the scripts
// implied by some regions and the regions implied by some scripts, and character orientation.

#include <cstddef>
#include <string_view>

struct LikelySubtags {
    const char* language;
    const char* script;
    const char* region;  // "" when the language implies none
};

// The row for exactly this language text, or null.
const LikelySubtags* findLikelySubtags(std::string_view language);
const LikelySubtags* likelySubtagRows(size_t* count);
// "" when the pair is not listed.
const char* likelyScriptForRegion(std::string_view language, std::string_view region);
const char* likelyRegionForScript(std::string_view language, std::string_view script);

enum CharacterOrientation : int { kLeftToRight = 1, kRightToLeft = 2, kTopToBottom = 4 };
int scriptOrientation(std::string_view script);
