#include "platform/osx/Mac/LocaleRecord.h"

#include <cstring>

#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/LocaleSubtags.h"
#include "platform/osx/Mac/LocaleTables.h"
#include "vm/memory/KitEntryPoints.h"

namespace {

LocaleRecord* newRecord() {
    auto* record = static_cast<LocaleRecord*>(zvm::kitAllocZeroed(1, sizeof(LocaleRecord)));
    record->languageStart = record->scriptStart = record->regionStart = kSubtagAbsent;
    record->variantStart = record->keywordsStart = kSubtagAbsent;
    return record;
}

int32_t putSubtag(const LocaleRecord* record, std::string_view text, char* buffer, int32_t capacity, int32_t* status) {
    status = statusOrScratch(status);
    if (!beginTextResult(buffer, capacity, status)) return 0;
    if (record == nullptr) {
        *status = kIllegalArgumentError;
        return 0;
    }
    return putTextResult(text.data(), text.size(), buffer, capacity, status);
}

bool isValueChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

enum KeywordSearch { kKeywordFound, kKeywordAbsent, kKeywordWithoutValue };

// Walks the keyword part: names are the subtags without a separator or after ";".
KeywordSearch searchKeyword(const LocaleRecord& record, std::string_view keyword, int32_t wantedIndex,
                            std::string_view* found, int32_t* count) {
    int32_t names = 0;
    if (hasKeywords(record)) {
        uint32_t position = record.keywordsStart;
        Subtag subtag{};
        while (position < kLocaleIdCapacity && nextSubtag(record.id, nullptr, &position, &subtag)) {
            if (subtag.separator != 0 && subtag.separator != ';') continue;
            const std::string_view name(record.id + subtag.start, subtag.length);
            if (wantedIndex >= 0) {
                if (names == wantedIndex) {
                    *found = name;
                    return kKeywordFound;
                }
            } else if (wantedIndex == -1 && name == keyword) {
                Subtag value{};
                if (!nextSubtag(record.id, nullptr, &position, &value) || value.separator != '=') {
                    return kKeywordWithoutValue;
                }
                uint32_t end = value.start;
                while (isValueChar(record.id[end])) ++end;
                *found = std::string_view(record.id + value.start, end - value.start);
                return kKeywordFound;
            }
            ++names;
        }
    }
    if (count != nullptr) *count = names;
    return kKeywordAbsent;
}

}  // namespace

LocaleRecord* openLocale(const char* name, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (name == nullptr) name = kDefaultLocaleName;
    LocaleRecord* record = newRecord();
    const size_t length = std::strlen(name);
    if (length + 1 < kLocaleIdCapacity) std::memcpy(record->id, name, length + 1);
    parseLocaleName(record);
    return record;
}

LocaleRecord* copyLocale(const LocaleRecord* record, int32_t* status) {
    if (record == nullptr) return openLocale(nullptr, status);
    status = statusOrScratch(status);
    *status = kNoError;
    LocaleRecord* copy = newRecord();
    std::memcpy(copy, record, sizeof(LocaleRecord));
    copy->cfLocale = copyPlatformLocale(record->cfLocale);
    return copy;
}

void closeLocale(LocaleRecord* record) {
    if (record == nullptr) return;
    releasePlatformLocale(record->cfLocale);
    zvm::kitFree(record);
}

std::string_view localeLanguage(const LocaleRecord& record) {
    if (record.languageStart == kSubtagAbsent) return {};
    return std::string_view(record.id + record.languageStart, record.languageLength);
}

std::string_view localeVariant(const LocaleRecord& record) {
    if (record.variantStart == kSubtagAbsent) return {};
    return std::string_view(record.id + record.variantStart, record.variantLength);
}

std::string_view effectiveScript(const LocaleRecord& record) {
    if (record.scriptStart == kSubtagAbsent) return record.likelyScript;
    return std::string_view(record.id + record.scriptStart, record.scriptLength);
}

std::string_view effectiveRegion(const LocaleRecord& record) {
    if (record.regionStart == kSubtagAbsent) return record.likelyRegion;
    return std::string_view(record.id + record.regionStart, record.regionLength);
}

bool findKeywordValue(const LocaleRecord& record, std::string_view keyword, std::string_view* value) {
    return searchKeyword(record, keyword, -1, value, nullptr) == kKeywordFound;
}

bool findKeywordName(const LocaleRecord& record, int32_t index, std::string_view* name) {
    return index >= 0 && searchKeyword(record, {}, index, name, nullptr) == kKeywordFound;
}

int32_t getLanguage(const LocaleRecord* record, char* buffer, int32_t capacity, int32_t* status) {
    return putSubtag(record, record != nullptr ? localeLanguage(*record) : std::string_view(), buffer, capacity,
                     status);
}

int32_t getVariant(const LocaleRecord* record, char* buffer, int32_t capacity, int32_t* status) {
    return putSubtag(record, record != nullptr ? localeVariant(*record) : std::string_view(), buffer, capacity, status);
}

int32_t getScript(const LocaleRecord* record, char* buffer, int32_t capacity, int32_t* status) {
    const int32_t result =
        putSubtag(record, record != nullptr ? effectiveScript(*record) : std::string_view(), buffer, capacity, status);
    if (result != 0 && record->scriptStart == kSubtagAbsent) mergeStatus(status, kUsingFallbackWarning);
    return result;
}

int32_t getRegion(const LocaleRecord* record, char* buffer, int32_t capacity, int32_t* status) {
    const int32_t result =
        putSubtag(record, record != nullptr ? effectiveRegion(*record) : std::string_view(), buffer, capacity, status);
    if (result != 0 && !hasExplicitRegion(*record)) mergeStatus(status, kUsingFallbackWarning);
    return result;
}

int32_t getLocaleName(const LocaleRecord* record, char* buffer, int32_t capacity, int32_t* status) {
    return putSubtag(record, record != nullptr ? std::string_view(record->id) : std::string_view(), buffer, capacity,
                     status);
}

int32_t countKeywords(const LocaleRecord* record, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (record == nullptr) {
        *status = kIllegalArgumentError;
        return 0;
    }
    int32_t count = 0;
    std::string_view unused;
    searchKeyword(*record, {}, -2, &unused, &count);
    return count;
}

int32_t getKeywordName(const LocaleRecord* record, int32_t index, char* buffer, int32_t capacity, int32_t* status) {
    status = statusOrScratch(status);
    if (!beginTextResult(buffer, capacity, status)) return 0;
    if (record == nullptr) {
        *status = kIllegalArgumentError;
        return 0;
    }
    std::string_view name;
    if (!findKeywordName(*record, index, &name)) {
        *status = kIndexOutOfBoundsError;
        return 0;
    }
    return putTextResult(name.data(), name.size(), buffer, capacity, status);
}

int32_t getKeywordValue(const LocaleRecord* record, const char* keyword, char* buffer, int32_t capacity,
                        int32_t* status) {
    status = statusOrScratch(status);
    if (!beginTextResult(buffer, capacity, status)) return 0;
    if (record == nullptr || keyword == nullptr) {
        *status = kIllegalArgumentError;
        return 0;
    }
    std::string_view value;
    switch (searchKeyword(*record, keyword, -1, &value, nullptr)) {
    case kKeywordAbsent: *status = kIndexOutOfBoundsError; return 0;
    case kKeywordWithoutValue: *status = kUnexpectedToken; return 0;
    case kKeywordFound: break;
    }
    return putTextResult(value.data(), value.size(), buffer, capacity, status);
}

int32_t getCharacterOrientation(const LocaleRecord* record, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (record == nullptr) return kLeftToRight;
    return scriptOrientation(effectiveScript(*record));
}
