#include "platform/osx/Mac/PlatformLocale.h"

#include <unicode/ucal.h>
#include <unicode/uenum.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "vm/memory/KitEntryPoints.h"

namespace {

std::mutex gCurrentLock;
char gCurrentOverride[160];
bool gHasOverride = false;

void copyBounded(char* buffer, int32_t capacity, const char* text) {
    if (capacity <= 0) return;
    const size_t length = std::min(std::strlen(text), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
}

}  // namespace

PlatformLocale* createPlatformLocale(const char* identifier) {
    if (identifier == nullptr) return nullptr;
    char canonical[sizeof(PlatformLocale::name)];
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length = uloc_canonicalize(identifier, canonical, sizeof canonical, &error);
    if (U_FAILURE(error) || length >= static_cast<int32_t>(sizeof canonical)) return nullptr;
    auto* locale = static_cast<PlatformLocale*>(zvm::kitAlloc(sizeof(PlatformLocale)));
    std::memcpy(locale->name, canonical, static_cast<size_t>(length) + 1);
    return locale;
}

PlatformLocale* copyPlatformLocale(const PlatformLocale* locale) {
    if (locale == nullptr) return nullptr;
    auto* copy = static_cast<PlatformLocale*>(zvm::kitAlloc(sizeof(PlatformLocale)));
    std::memcpy(copy, locale, sizeof(PlatformLocale));
    return copy;
}

void releasePlatformLocale(PlatformLocale* locale) {
    if (locale != nullptr) zvm::kitFree(locale);
}

const char* platformLocaleName(const PlatformLocale* locale) { return locale == nullptr ? "" : locale->name; }

int32_t countPlatformLocales() { return uloc_countAvailable(); }

const char* platformLocaleIdentifier(int32_t index) { return uloc_getAvailable(index); }

void currentPlatformLocaleIdentifier(char* buffer, int32_t capacity) {
    std::lock_guard<std::mutex> hold(gCurrentLock);
    copyBounded(buffer, capacity, gHasOverride ? gCurrentOverride : uloc_getDefault());
}

void setCurrentLocaleForTesting(const char* identifier) {
    std::lock_guard<std::mutex> hold(gCurrentLock);
    gHasOverride = identifier != nullptr;
    if (gHasOverride) copyBounded(gCurrentOverride, sizeof gCurrentOverride, identifier);
}

bool platformKnowsCalendar(const char* name) {
    UErrorCode error = U_ZERO_ERROR;
    UEnumeration* values = ucal_getKeywordValuesForLocale("calendar", "", false, &error);
    if (U_FAILURE(error)) return false;
    bool known = false;
    const char* value = nullptr;
    while (!known && (value = uenum_next(values, nullptr, &error)) != nullptr && U_SUCCESS(error)) {
        known = std::strcmp(value, name) == 0;
    }
    uenum_close(values);
    return known;
}
