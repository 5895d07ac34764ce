#pragma once
// How a requested locale becomes the actual locale of a service: the process-wide cache of the
// platform's locales, the match score between two records, resolution with its warnings, the
// enumeration of the locales a service offers and the ordering of preferred locales.

#include <cstdint>

#include "platform/osx/Mac/LocaleRecord.h"

// Service names; each is also the locale keyword its match compares.
constexpr const char* kCollationService = "collation";
constexpr const char* kNumberFormatService = "numberformat";
constexpr const char* kCalendarService = "calendar";
constexpr const char* kUserInterfaceService = "userinterface";

// Thresholds of the match score.
constexpr uint32_t kSameScriptScore = 0xC000;
constexpr uint32_t kCloseMatchScore = 0xE3FF;
constexpr uint32_t kKeywordMatchScore = 0xFDFF;

struct ServiceLocales {
    LocaleRecord* actual;
    LocaleRecord* requested;
};

struct LocaleEnumeration {
    int32_t index;
    const LocaleRecord* current;
    const char* service;
};

// Fills the cache once, under its lock; answers the number of entries.
int32_t loadAvailableLocales();
// Closes every cached record and frees the cache (the core globals' shutdown).
void unloadAvailableLocales();
int32_t availableLocaleCount();
const LocaleRecord* availableLocale(int32_t index);

uint32_t scoreLocaleMatch(const LocaleRecord* want, const LocaleRecord* candidate, const char* service,
                          int32_t* status);
LocaleRecord* currentLocaleForService(const char* service, int32_t* status);
LocaleRecord* resolveServiceLocale(const LocaleRecord* requested, const char* service, int32_t* status);
int32_t openServiceLocales(ServiceLocales* pair, const LocaleRecord* requested, const char* service, int32_t* status);
void closeServiceLocales(ServiceLocales* pair);
// which 0 or 1: the actual locale, 2: the requested one.
LocaleRecord* getServiceLocale(const ServiceLocales* pair, int32_t which, int32_t* status);

LocaleEnumeration* openLocaleEnumeration(const char* service, int32_t* status);
int32_t nextEnumeratedLocale(LocaleEnumeration* enumeration, int32_t* status);
LocaleRecord* currentEnumeratedLocale(const LocaleEnumeration* enumeration, int32_t* status);
void closeLocaleEnumeration(LocaleEnumeration* enumeration);

// want and have end at their first null or empty name; have is reordered so that its first
// (result) names are the preferred ones.
int32_t determinePreferred(const char* const* want, const char** have, const char* keyword, int32_t* status);
