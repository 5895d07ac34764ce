#pragma once
// The script input method's conversion modes and the input sources they name: the mode of an
// input source's language (and Japanese input mode), the source a mode selects, and the language
// of the keyboard layout X11 reports (its symbols name and group).

#include <string>

namespace InputSource {

constexpr const char* kUnknown = "UNKNOWN";

// "en": "ALPHANUMERIC_HALF"; "ja": by the input mode identifier; "zh-Hans" and "zh-Hant":
// "CHINESE"; "ko": "KOREAN"; anything else "UNKNOWN". The result is static.
const char* ModeOf(const std::string& language, const std::string& inputModeId);
// The language and, for the Japanese modes, the input mode identifier a mode selects; false for
// any other string (also "UNKNOWN").
bool SourceFor(const std::string& mode, std::string* language, std::string* inputModeId);
// The layout of group (0-3) in a keyboard's symbols name ("pc+us+de:2+inet(evdev)" gives "us" for
// group 0, "de" for group 1), without its variant; empty when there is none.
std::string LayoutOfSymbols(const std::string& symbols, int group);
// The language a layout types: "us" and "gb" English, "jp" Japanese, "kr" Korean, "cn" and "tw"
// the two Chinese scripts; any other layout its own name.
std::string LanguageOfLayout(const std::string& layout);

}  // namespace InputSource
