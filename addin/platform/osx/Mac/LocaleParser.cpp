// Parsing a locale identifier in place: the subtag rules, the canonical case of each subtag and
// the likely script and region.
#include <cstring>
#include <iterator>

#include "platform/osx/Mac/LocaleRecord.h"
#include "platform/osx/Mac/LocaleSubtags.h"
#include "platform/osx/Mac/LocaleTables.h"

namespace {

enum SubtagAction : uint8_t { kLanguage, kScript, kRegion, kVariant, kKeywordName, kKeywordValue };

struct SubtagRule {
    uint8_t maxState;
    char separator;
    uint8_t minLength;
    uint8_t maxLength;
    bool firstIsLetter;
    SubtagRest rest;
    SubtagAction action;
    uint8_t nextState;
};

// Tried in order; the first row whose conditions all hold applies.
constexpr SubtagRule kSubtagRules[] = {
    {0, 0, 2, 8, true, kRestLetters, kLanguage, 1},        {1, '-', 4, 4, true, kRestLetters, kScript, 2},
    {2, '-', 2, 2, true, kRestLetters, kRegion, 3},        {2, '-', 3, 3, false, kRestDigits, kRegion, 3},
    {3, '-', 5, 8, true, kRestLetters, kVariant, 3},       {3, '-', 4, 4, false, kRestLetters, kVariant, 3},
    {3, '-', 1, 20, true, kRestLetters, kVariant, 3},      {3, '@', 1, 20, true, kRestLetters, kKeywordName, 5},
    {4, ';', 1, 20, true, kRestLetters, kKeywordName, 5},  {5, '=', 1, 20, true, kRestLetters, kKeywordValue, 4},
    {5, '=', 1, 20, false, kRestDigits, kKeywordValue, 4}, {5, '=', 1, 20, true, kRestBoth, kKeywordValue, 4},
};

constexpr uint32_t kLastDeclaredState = 3;
constexpr size_t kLongestTableLanguage = 12;

const SubtagRule* findRule(const Subtag& subtag, uint32_t state) {
    for (const SubtagRule& rule : kSubtagRules) {
        if (state <= rule.maxState && subtag.separator == rule.separator && subtag.length >= rule.minLength &&
            subtag.length <= rule.maxLength && subtag.firstIsLetter == rule.firstIsLetter && subtag.rest == rule.rest) {
            return &rule;
        }
    }
    return nullptr;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void lowerRange(char* text, uint32_t start, uint32_t length) {
    for (uint32_t i = start; i < start + length; ++i) text[i] = lower(text[i]);
}

void upperRange(char* text, uint32_t start, uint32_t length) {
    for (uint32_t i = start; i < start + length; ++i) text[i] = upper(text[i]);
}

void extendKeywords(LocaleRecord* record, const Subtag& subtag) {
    if (record->keywordsStart == kSubtagAbsent) {
        record->keywordsStart = subtag.start;
        record->keywordsLength = subtag.length;
    } else {
        record->keywordsLength += 1 + subtag.length;
    }
}

void perform(LocaleRecord* record, const Subtag& subtag, SubtagAction action) {
    char* id = record->id;
    switch (action) {
    case kLanguage:
        record->languageStart = subtag.start;
        record->languageLength = subtag.length;
        lowerRange(id, subtag.start, subtag.length);
        break;
    case kScript:
        record->scriptStart = subtag.start;
        record->scriptLength = subtag.length;
        lowerRange(id, subtag.start, subtag.length);
        id[subtag.start] = upper(id[subtag.start]);
        break;
    case kRegion:
        record->regionStart = subtag.start;
        record->regionLength = subtag.length;
        upperRange(id, subtag.start, subtag.length);
        break;
    case kVariant:
        if (record->variantStart == kSubtagAbsent) {
            record->variantStart = subtag.start;
            record->variantLength = subtag.length;
        } else {
            record->variantLength += 1 + subtag.length;
        }
        upperRange(id, subtag.start, subtag.length);
        break;
    case kKeywordName:
        lowerRange(id, subtag.start, subtag.length);
        extendKeywords(record, subtag);
        break;
    case kKeywordValue: extendKeywords(record, subtag); break;
    }
}

void storeText(char* field, size_t capacity, std::string_view text) {
    const size_t length = text.size() < capacity ? text.size() : capacity - 1;
    std::memcpy(field, text.data(), length);
    field[length] = 0;
}

std::string_view subtagView(const LocaleRecord& record, uint32_t start, uint32_t length) {
    if (start == kSubtagAbsent) return {};
    return std::string_view(record.id + start, length);
}

void computeLikelySubtags(LocaleRecord* record) {
    std::string_view language = subtagView(*record, record->languageStart, record->languageLength);
    if (language.size() >= kLongestTableLanguage) language = {};
    const std::string_view script = record->scriptStart != kSubtagAbsent
                                        ? subtagView(*record, record->scriptStart, record->scriptLength)
                                        : std::string_view(record->likelyScript);
    const std::string_view region = record->regionStart != kSubtagAbsent
                                        ? subtagView(*record, record->regionStart, record->regionLength)
                                        : std::string_view(record->likelyRegion);
    const LikelySubtags* row = findLikelySubtags(language);
    std::string_view scriptCandidate = region.empty() ? script : likelyScriptForRegion(language, region);
    if (scriptCandidate.empty() && row != nullptr) scriptCandidate = row->script;
    std::string_view regionCandidate = region;
    if (!scriptCandidate.empty()) {
        // The candidate may view the record's own text; copy through a local before storing.
        char scriptText[sizeof record->likelyScript];
        storeText(scriptText, sizeof scriptText, scriptCandidate);
        regionCandidate = likelyRegionForScript(language, script);
        std::memcpy(record->likelyScript, scriptText, sizeof scriptText);
    }
    if (regionCandidate.empty() && row != nullptr) regionCandidate = row->region;
    if (!regionCandidate.empty()) {
        char regionText[sizeof record->likelyRegion];
        storeText(regionText, sizeof regionText, regionCandidate);
        std::memcpy(record->likelyRegion, regionText, sizeof regionText);
    }
}

}  // namespace

void parseLocaleName(LocaleRecord* record) {
    record->languageStart = record->scriptStart = record->regionStart = kSubtagAbsent;
    record->variantStart = record->keywordsStart = kSubtagAbsent;
    record->languageLength = record->scriptLength = record->regionLength = 0;
    record->variantLength = record->keywordsLength = 0;
    char* id = record->id;
    uint32_t state = 0;
    uint32_t position = 0;
    Subtag subtag{};
    bool recognised = nextSubtag(id, id, &position, &subtag);
    while (recognised) {
        const SubtagRule* rule = findRule(subtag, state);
        if (rule == nullptr) {
            recognised = false;
            break;
        }
        perform(record, subtag, rule->action);
        state = rule->nextState;
        if (!nextSubtag(id, id, &position, &subtag)) break;
    }
    if (!recognised && state <= kLastDeclaredState) {
        record->languageStart = 0;
        record->languageLength = static_cast<uint32_t>(std::strlen(id));
        lowerRange(id, 0, record->languageLength);
    }
    computeLikelySubtags(record);
}
