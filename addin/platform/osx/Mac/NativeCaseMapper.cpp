#include "platform/osx/Mac/NativeCaseMapper.h"

#include <unicode/ustring.h>

#include "platform/osx/Mac/GlobalizationStatus.h"
#include "vm/memory/KitEntryPoints.h"

NativeCaseMapper* openCaseMapper(const LocaleRecord* locale, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    auto* mapper = static_cast<NativeCaseMapper*>(zvm::kitAllocZeroed(1, sizeof(NativeCaseMapper)));
    if (openServiceLocales(&mapper->locales, locale, kCollationService, status) == 0) {
        zvm::kitFree(mapper);
        return nullptr;
    }
    return mapper;
}

void closeCaseMapper(NativeCaseMapper* mapper) {
    if (mapper == nullptr) return;
    closeServiceLocales(&mapper->locales);
    zvm::kitFree(mapper);
}

int32_t convertCase(const NativeCaseMapper* mapper, char16_t* buffer, int32_t capacity, const char16_t* text,
                    int32_t length, bool toLower, int32_t* status) {
    status = statusOrScratch(status);
    if (!beginTextResult(buffer, capacity, status)) return 0;
    if (mapper == nullptr || text == nullptr) {
        *status = kIllegalArgumentError;
        return 0;
    }
    int32_t n = 0;
    while ((length < 0 || n < length) && text[n] != 0) ++n;
    if (n == 0) return 1;
    // No platform locale (the current locale reached as a default): no locale-specific rules.
    const char* locale = platformLocaleName(mapper->locales.actual->cfLocale);
    const auto convert = [&](char16_t* out, int32_t size, UErrorCode* error) {
        return toLower ? u_strToLower(out, size, text, n, locale, error)
                       : u_strToUpper(out, size, text, n, locale, error);
    };
    UErrorCode error = U_ZERO_ERROR;
    const int32_t converted = convert(nullptr, 0, &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) {
        *status = kPlatformAPIFailed;
        return 0;
    }
    if (capacity == 0) return converted + 1;
    if (capacity < converted + 1) {
        *status = kBufferOverflowError;
        return 0;
    }
    error = U_ZERO_ERROR;
    convert(buffer, capacity, &error);
    if (U_FAILURE(error)) {
        buffer[0] = 0;
        *status = kPlatformAPIFailed;
        return 0;
    }
    buffer[converted] = 0;
    return converted + 1;
}

LocaleRecord* getCaseMapperLocale(const NativeCaseMapper* mapper, int32_t which, int32_t* status) {
    if (mapper == nullptr) {
        if (status != nullptr) *status = kIllegalArgumentError;
        return nullptr;
    }
    return getServiceLocale(&mapper->locales, which, status);
}
