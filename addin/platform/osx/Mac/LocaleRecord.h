#pragma once
// A locale identifier parsed in place: the text rewritten into canonical form, the positions of
// its subtags and keywords, the script and region it implies, and the platform locale bound to
// it. Records come from the kit allocator; whoever opens or copies one closes it.

#include <cstdint>
#include <string_view>

#include "platform/osx/Mac/PlatformLocale.h"

constexpr uint32_t kLocaleIdCapacity = 200;
constexpr uint32_t kSubtagAbsent = 0xFFFFFFFFu;
// The language of a name that parses to no known shape, and of a null name.
constexpr const char* kDefaultLocaleName = "i-default";

struct LocaleRecord {
    char id[kLocaleIdCapacity];
    char likelyScript[6];
    char likelyRegion[4];
    uint32_t languageStart;
    uint32_t languageLength;
    uint32_t scriptStart;
    uint32_t scriptLength;
    uint32_t regionStart;
    uint32_t regionLength;
    uint32_t variantStart;
    uint32_t variantLength;
    uint32_t keywordsStart;
    uint32_t keywordsLength;
    PlatformLocale* cfLocale;
};

LocaleRecord* openLocale(const char* name, int32_t* status);
LocaleRecord* copyLocale(const LocaleRecord* record, int32_t* status);
void closeLocale(LocaleRecord* record);
// Replaces the identifier text (cut to an empty one when it does not fit) and parses it again.
void parseLocaleName(LocaleRecord* record);

int32_t getLanguage(const LocaleRecord* record, char* buffer, int32_t capacity, int32_t* status);
int32_t getScript(const LocaleRecord* record, char* buffer, int32_t capacity, int32_t* status);
int32_t getRegion(const LocaleRecord* record, char* buffer, int32_t capacity, int32_t* status);
int32_t getVariant(const LocaleRecord* record, char* buffer, int32_t capacity, int32_t* status);
int32_t getLocaleName(const LocaleRecord* record, char* buffer, int32_t capacity, int32_t* status);

int32_t countKeywords(const LocaleRecord* record, int32_t* status);
int32_t getKeywordName(const LocaleRecord* record, int32_t index, char* buffer, int32_t capacity, int32_t* status);
int32_t getKeywordValue(const LocaleRecord* record, const char* keyword, char* buffer, int32_t capacity,
                        int32_t* status);
int32_t getCharacterOrientation(const LocaleRecord* record, int32_t* status);

// Views into a record for the services: the explicit subtag or "" (language, variant), the
// explicit subtag or the likely one (script, region).
std::string_view localeLanguage(const LocaleRecord& record);
std::string_view localeVariant(const LocaleRecord& record);
std::string_view effectiveScript(const LocaleRecord& record);
std::string_view effectiveRegion(const LocaleRecord& record);
inline bool hasExplicitRegion(const LocaleRecord& record) { return record.regionStart != kSubtagAbsent; }
inline bool hasKeywords(const LocaleRecord& record) { return record.keywordsStart != kSubtagAbsent; }
// The value of a keyword as a view into the record's text; false when it is absent or malformed.
bool findKeywordValue(const LocaleRecord& record, std::string_view keyword, std::string_view* value);
// The index-th keyword name; false beyond the last.
bool findKeywordName(const LocaleRecord& record, int32_t index, std::string_view* name);
