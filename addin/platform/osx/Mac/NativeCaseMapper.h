#pragma once
// Upper and lower case by the rules of a locale (full mappings: a result may be longer).

#include <cstdint>

#include "platform/osx/Mac/ServiceLocales.h"

struct NativeCaseMapper {
    ServiceLocales locales;
};

NativeCaseMapper* openCaseMapper(const LocaleRecord* locale, int32_t* status);
void closeCaseMapper(NativeCaseMapper* mapper);
int32_t convertCase(const NativeCaseMapper* mapper, char16_t* buffer, int32_t capacity, const char16_t* text,
                    int32_t length, bool toLower, int32_t* status);
LocaleRecord* getCaseMapperLocale(const NativeCaseMapper* mapper, int32_t which, int32_t* status);
