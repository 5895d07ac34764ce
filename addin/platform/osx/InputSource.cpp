#include "platform/osx/InputSource.h"

#include <algorithm>

namespace {

struct ModeRow {
    const char* mode;
    const char* language;
    const char* inputModeId;  // null: none
};

// In the order a mode is looked up.
constexpr ModeRow kModes[] = {
    {"ALPHANUMERIC_FULL", "ja", "com.apple.inputmethod.Japanese.FullWidthRoman"},
    {"ALPHANUMERIC_HALF", "ja", "com.apple.inputmethod.Roman"},
    {"JAPANESE_HIRAGANA", "ja", "com.apple.inputmethod.Japanese"},
    {"JAPANESE_KATAKANA_FULL", "ja", "com.apple.inputmethod.Japanese.Katakana"},
    {"JAPANESE_KATAKANA_HALF", "ja", "com.apple.inputmethod.Japanese.HalfWidthKana"},
    {"CHINESE", "zh", nullptr},
    {"KOREAN", "ko", nullptr},
};

// Tokens of a symbols name that are no layout: the base, options and switches.
bool IsLayoutToken(const std::string& token) {
    if (token.empty() || token == "pc") return false;
    static const char* const kOptions[] = {"inet",      "group",    "compose",  "level3",    "level5",
                                           "ctrl",      "altwin",   "capslock", "terminate", "keypad",
                                           "srvr_ctrl", "eurosign", "lv3"};
    const std::string name = token.substr(0, token.find_first_of("(:"));
    for (const char* option : kOptions)
        if (name == option) return false;
    return true;
}

}  // namespace

namespace InputSource {

const char* ModeOf(const std::string& language, const std::string& inputModeId) {
    if (language == "en") return "ALPHANUMERIC_HALF";
    if (language == "ja") {
        for (const ModeRow& row : kModes)
            if (row.inputModeId != nullptr && inputModeId == row.inputModeId) return row.mode;
        return kUnknown;
    }
    if (language == "zh-Hans" || language == "zh-Hant") return "CHINESE";
    if (language == "ko") return "KOREAN";
    return kUnknown;
}

bool SourceFor(const std::string& mode, std::string* language, std::string* inputModeId) {
    for (const ModeRow& row : kModes) {
        if (mode != row.mode) continue;
        *language = row.language;
        *inputModeId = row.inputModeId != nullptr ? row.inputModeId : "";
        return true;
    }
    return false;
}

std::string LayoutOfSymbols(const std::string& symbols, int group) {
    if (group < 0 || group > 3) return {};
    int index = 0;
    size_t start = 0;
    while (start <= symbols.size()) {
        const size_t end = std::min(symbols.find('+', start), symbols.size());
        const std::string token = symbols.substr(start, end - start);
        if (IsLayoutToken(token)) {
            // "de:2" names the layout of group 2 (counted from 1); a bare one the next group.
            const size_t colon = token.find(':');
            int at = index;
            if (colon != std::string::npos) {
                const std::string number = token.substr(colon + 1);
                at = number.size() == 1 && number[0] >= '1' && number[0] <= '4' ? number[0] - '1' : -1;
            }
            if (at == group) return token.substr(0, token.find_first_of("(:"));
            ++index;
        }
        start = end + 1;
    }
    return {};
}

std::string LanguageOfLayout(const std::string& layout) {
    if (layout == "us" || layout == "gb") return "en";
    if (layout == "jp") return "ja";
    if (layout == "kr") return "ko";
    if (layout == "cn") return "zh-Hans";
    if (layout == "tw") return "zh-Hant";
    return layout;
}

}  // namespace InputSource
