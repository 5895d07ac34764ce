#pragma once
// The platform locale a locale record is bound to: ICU's canonical identifier of the record's
// text. Also the platform's list of available locales and the user's current locale.

#include <cstdint>

struct PlatformLocale {
    char name[160];
};

// Null when the identifier cannot be canonicalised.
PlatformLocale* createPlatformLocale(const char* identifier);
PlatformLocale* copyPlatformLocale(const PlatformLocale* locale);
void releasePlatformLocale(PlatformLocale* locale);
// The ICU name to hand to a service; the root locale ("") for none.
const char* platformLocaleName(const PlatformLocale* locale);

int32_t countPlatformLocales();
const char* platformLocaleIdentifier(int32_t index);

// The user's current locale ("en_US"); tests choose it with setCurrentLocaleForTesting (null goes
// back to ICU's default). The text is copied into buffer (at most capacity - 1 bytes).
void currentPlatformLocaleIdentifier(char* buffer, int32_t capacity);
void setCurrentLocaleForTesting(const char* identifier);

// Whether the platform knows a calendar of this name ("buddhist", "gregorian").
bool platformKnowsCalendar(const char* name);
