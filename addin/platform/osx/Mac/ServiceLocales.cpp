// The actual locale of a service: the best match among the platform's locales, or the user's
// current locale when nothing matches well enough; and the enumeration of what a service offers.
#include "platform/osx/Mac/ServiceLocales.h"

#include <cstring>

#include "platform/osx/Mac/GlobalizationStatus.h"
#include "vm/memory/KitEntryPoints.h"

namespace {

constexpr size_t kCurrentIdentifierCapacity = 200;

struct CalendarRename {
    const char* legacy;
    const char* current;
};

const CalendarRename kLegacyCalendarNames[] = {
    {"arabic", "islamic"},
    {"civil-arabic", "islamic-civil"},
    {"thai-buddhist", "buddhist"},
};

bool isValueChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Replaces the text at [at, at + length) by replacement; false (text unchanged) when the result
// would not fit.
bool replaceRange(char* text, size_t capacity, size_t at, size_t length, const char* replacement) {
    const size_t total = std::strlen(text);
    const size_t added = std::strlen(replacement);
    if (total - length + added + 1 > capacity) return false;
    std::memmove(text + at + added, text + at + length, total - at - length + 1);
    std::memcpy(text + at, replacement, added);
    return true;
}

// Rewrites the calendar keyword of a joined identifier: legacy names to their current ones, names
// the platform does not know removed. False when the rewritten text would not fit.
bool rewriteCalendar(char* text, size_t capacity, std::string_view calendar) {
    char value[kLocaleIdCapacity];
    std::memcpy(value, calendar.data(), calendar.size());
    value[calendar.size()] = 0;
    char* keywords = std::strchr(text, '@');
    if (keywords == nullptr) return true;
    for (const CalendarRename& rename : kLegacyCalendarNames) {
        if (std::strcmp(value, rename.legacy) != 0) continue;
        for (char* at = std::strstr(keywords, "calendar="); at != nullptr; at = std::strstr(at + 1, "calendar=")) {
            char* start = at + std::strlen("calendar=");
            const size_t length = std::strlen(value);
            if (std::strncmp(start, value, length) == 0 && !isValueChar(start[length])) {
                return replaceRange(text, capacity, static_cast<size_t>(start - text), length, rename.current);
            }
        }
        return true;
    }
    if (platformKnowsCalendar(value)) return true;
    char* at = std::strstr(keywords, "calendar");
    if (at == nullptr) return true;
    char* end = at + std::strlen("calendar");
    if (*end == '=') ++end;
    while (isValueChar(*end)) ++end;
    if (*end == 0 && at > text && at[-1] == '@') --at;
    std::memmove(at, end, std::strlen(end) + 1);
    return true;
}

LocaleRecord* bindLocale(LocaleRecord* record) {
    record->cfLocale = createPlatformLocale(record->id);
    return record;
}

}  // namespace

LocaleRecord* currentLocaleForService(const char* service, int32_t* status) {
    status = statusOrScratch(status);
    char identifier[kCurrentIdentifierCapacity];
    currentPlatformLocaleIdentifier(identifier, sizeof identifier);
    LocaleRecord* record = openLocale(identifier, status);
    if (service == nullptr || std::strcmp(service, kCollationService) != 0) {
        record->cfLocale = createPlatformLocale(identifier);
    }
    return record;
}

LocaleRecord* resolveServiceLocale(const LocaleRecord* requested, const char* service, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (requested == nullptr || service == nullptr) {
        *status = kIllegalArgumentError;
        return nullptr;
    }
    const int32_t count = loadAvailableLocales();
    if (requested->id[0] == 0) return currentLocaleForService(service, status);
    const LocaleRecord* best = nullptr;
    uint32_t bestScore = 0;
    for (int32_t i = 0; i < count; ++i) {
        const LocaleRecord* entry = availableLocale(i);
        int32_t scoreStatus = kNoError;
        const uint32_t score = scoreLocaleMatch(requested, entry, service, &scoreStatus);
        if (best == nullptr || score > bestScore) {
            best = entry;
            bestScore = score;
        }
    }
    if (best == nullptr || bestScore < kSameScriptScore) {
        LocaleRecord* current = currentLocaleForService(service, status);
        if (!isFailure(status)) mergeStatus(status, kUsingDefaultWarning);
        return current;
    }
    if (!hasKeywords(*requested)) {
        LocaleRecord* copy = copyLocale(best, status);
        if (bestScore <= kCloseMatchScore) mergeStatus(status, kUsingFallbackWarning);
        return copy;
    }
    // The best entry's identifier with the requested keywords. When that does not fit the
    // record, the entry alone is the answer, with the fallback warning.
    char joined[kLocaleIdCapacity];
    const char* keywords = requested->id + requested->keywordsStart - 1;
    const size_t head = std::strlen(best->id);
    const size_t tail = std::strlen(keywords);
    bool fits = head + tail + 1 <= sizeof joined;
    if (fits) {
        std::memcpy(joined, best->id, head);
        std::memcpy(joined + head, keywords, tail + 1);
        std::string_view calendar;
        if (findKeywordValue(*requested, kCalendarService, &calendar)) {
            fits = rewriteCalendar(joined, sizeof joined, calendar);
        }
    }
    if (!fits) {
        LocaleRecord* copy = copyLocale(best, status);
        mergeStatus(status, kUsingFallbackWarning);
        return copy;
    }
    return bindLocale(openLocale(joined, status));
}

int32_t openServiceLocales(ServiceLocales* pair, const LocaleRecord* requested, const char* service, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (pair == nullptr) {
        *status = kIllegalArgumentError;
        return 0;
    }
    pair->requested = requested != nullptr ? copyLocale(requested, status) : openLocale(nullptr, status);
    if (requested != nullptr && std::strcmp(requested->id, kDefaultLocaleName) != 0) {
        pair->actual = resolveServiceLocale(requested, service, status);
    } else {
        pair->actual = currentLocaleForService(service, status);
    }
    if (pair->actual == nullptr) {
        closeLocale(pair->requested);
        pair->requested = nullptr;
        return 0;
    }
    return 1;
}

void closeServiceLocales(ServiceLocales* pair) {
    if (pair == nullptr) return;
    closeLocale(pair->actual);
    closeLocale(pair->requested);
    pair->actual = pair->requested = nullptr;
}

LocaleRecord* getServiceLocale(const ServiceLocales* pair, int32_t which, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (pair == nullptr || which < 0 || which > 2) {
        *status = kIllegalArgumentError;
        return nullptr;
    }
    return copyLocale(which == 2 ? pair->requested : pair->actual, status);
}

LocaleEnumeration* openLocaleEnumeration(const char* service, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    loadAvailableLocales();
    auto* enumeration = static_cast<LocaleEnumeration*>(zvm::kitAlloc(sizeof(LocaleEnumeration)));
    enumeration->index = -1;
    enumeration->current = nullptr;
    enumeration->service = service;
    return enumeration;
}

int32_t nextEnumeratedLocale(LocaleEnumeration* enumeration, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (enumeration == nullptr) {
        *status = kIllegalArgumentError;
        return 0;
    }
    enumeration->current = nullptr;
    const int32_t count = availableLocaleCount();
    for (++enumeration->index; enumeration->index < count; ++enumeration->index) {
        const LocaleRecord* entry = availableLocale(enumeration->index);
        ServiceLocales pair{};
        if (openServiceLocales(&pair, entry, enumeration->service, status) == 0) return 0;
        const bool itself = std::strcmp(pair.requested->id, pair.actual->id) == 0;
        closeServiceLocales(&pair);
        if (itself) {
            enumeration->current = entry;
            *status = kNoError;
            return 1;
        }
    }
    enumeration->index = count;
    *status = kIndexOutOfBoundsError;
    return 0;
}

LocaleRecord* currentEnumeratedLocale(const LocaleEnumeration* enumeration, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (enumeration == nullptr || enumeration->current == nullptr) {
        *status = kIllegalArgumentError;
        return nullptr;
    }
    return copyLocale(enumeration->current, status);
}

void closeLocaleEnumeration(LocaleEnumeration* enumeration) {
    if (enumeration != nullptr) zvm::kitFree(enumeration);
}
