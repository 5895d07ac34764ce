// Date formats: an ICU formatter made for the actual locale at every operation, with the styles
// or the custom pattern, in UTC or the default zone.
#include "platform/osx/Mac/NativeDateFormat.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>

#include <cstring>

#include "platform/osx/Mac/GlobalizationStatus.h"
#include "vm/memory/KitEntryPoints.h"

namespace {

constexpr int32_t kFirstYear = 1601;
constexpr int32_t kLastYear = 30827;
constexpr int32_t kFirstAttempt = 256;
constexpr char16_t kUTCZone[] = u"UTC";
constexpr char kGregorianLocale[] = "@calendar=gregorian";

bool isStyle(uint32_t style) { return style >= kLongStyle && style <= kMediumStyle; }

UDateFormatStyle platformStyle(uint32_t style) {
    switch (style) {
    case kLongStyle: return UDAT_LONG;
    case kShortStyle: return UDAT_SHORT;
    case kMediumStyle: return UDAT_MEDIUM;
    default: return UDAT_NONE;
    }
}

const char* localeName(const NativeDateFormat* format) { return platformLocaleName(format->locales.actual->cfLocale); }

// Both styles "none" format nothing, as a custom empty pattern does.
UDateFormat* createPlatformDateFormatter(const NativeDateFormat* format, const char16_t* zone, int32_t* status) {
    UErrorCode error = U_ZERO_ERROR;
    const bool custom = format->dateStyle == kCustomStyle;
    const bool nothing = platformStyle(format->dateStyle) == UDAT_NONE && platformStyle(format->timeStyle) == UDAT_NONE;
    UDateFormat* formatter = custom || nothing
                                 ? udat_open(UDAT_PATTERN, UDAT_PATTERN, localeName(format), zone, zone ? -1 : 0,
                                             custom ? format->platformPattern : u"", -1, &error)
                                 : udat_open(platformStyle(format->timeStyle), platformStyle(format->dateStyle),
                                             localeName(format), zone, zone ? -1 : 0, nullptr, 0, &error);
    if (U_FAILURE(error) || formatter == nullptr) {
        if (formatter != nullptr) udat_close(formatter);
        *status = kPlatformAPIFailed;
        return nullptr;
    }
    return formatter;
}

UDateFormatSymbolType symbolsOf(int32_t list) {
    switch (list) {
    case kMonthNames: return UDAT_MONTHS;
    case kStandaloneMonthNames: return UDAT_STANDALONE_MONTHS;
    case kShortMonthNames: return UDAT_SHORT_MONTHS;
    case kWeekdayNames: return UDAT_WEEKDAYS;
    case kShortWeekdayNames: return UDAT_SHORT_WEEKDAYS;
    default: return UDAT_STANDALONE_NARROW_WEEKDAYS;
    }
}

// ICU's weekday lists start with an empty entry.
int32_t firstNameIndex(int32_t list) { return list >= kWeekdayNames ? 1 : 0; }

template <typename Produce>
int32_t putProduced(Produce produce, char16_t* buffer, int32_t capacity, int32_t* status) {
    char16_t local[kFirstAttempt];
    char16_t* text = local;
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = produce(local, kFirstAttempt, &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        error = U_ZERO_ERROR;
        text = static_cast<char16_t*>(zvm::kitAlloc(sizeof(char16_t) * (static_cast<size_t>(length) + 1)));
        length = produce(text, length + 1, &error);
    }
    int32_t result = 0;
    if (U_FAILURE(error)) {
        *status = kPlatformAPIFailed;
    } else {
        result = putTextResult(text, static_cast<size_t>(length), buffer, capacity, status);
    }
    if (text != local) zvm::kitFree(text);
    return result;
}

}  // namespace

NativeDateFormat* openDateFormat(uint32_t dateStyle, uint32_t timeStyle, const LocaleRecord* locale, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (!isStyle(dateStyle) || !isStyle(timeStyle)) {
        *status = kIllegalArgumentError;
        return nullptr;
    }
    auto* format = static_cast<NativeDateFormat*>(zvm::kitAllocZeroed(1, sizeof(NativeDateFormat)));
    if (openServiceLocales(&format->locales, locale, kCalendarService, status) == 0) {
        zvm::kitFree(format);
        return nullptr;
    }
    format->dateStyle = dateStyle;
    format->timeStyle = timeStyle;
    return format;
}

void closeDateFormat(NativeDateFormat* format) {
    if (format == nullptr) return;
    closeServiceLocales(&format->locales);
    zvm::kitFree(format);
}

void setDateStyles(NativeDateFormat* format, uint32_t dateStyle, uint32_t timeStyle, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (format == nullptr || !isStyle(dateStyle) || !isStyle(timeStyle)) {
        *status = kIllegalArgumentError;
        return;
    }
    format->dateStyle = dateStyle;
    format->timeStyle = timeStyle;
    format->pattern[0] = format->platformPattern[0] = 0;
}

int32_t getStyle(const NativeDateFormat* format, int32_t which, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (format == nullptr || which < kFirstWeekdayQuery || which > kTimeStyleQuery) {
        *status = kIllegalArgumentError;
        return -1;
    }
    if (which == kDateStyleQuery) return static_cast<int32_t>(format->dateStyle);
    if (which == kTimeStyleQuery) return static_cast<int32_t>(format->timeStyle);
    UErrorCode error = U_ZERO_ERROR;
    UCalendar* calendar = ucal_open(nullptr, 0, localeName(format), UCAL_DEFAULT, &error);
    if (U_FAILURE(error)) {
        *status = kPlatformAPIFailed;
        return -1;
    }
    const int32_t first = ucal_getAttribute(calendar, UCAL_FIRST_DAY_OF_WEEK) - 1;
    ucal_close(calendar);
    return first;
}

int32_t getPattern(const NativeDateFormat* format, char16_t* buffer, int32_t capacity, int32_t* status) {
    status = statusOrScratch(status);
    if (!beginTextResult(buffer, capacity, status)) return 0;
    if (format == nullptr) {
        *status = kIllegalArgumentError;
        return 0;
    }
    if (format->dateStyle == kCustomStyle) {
        size_t n = 0;
        while (format->pattern[n] != 0) ++n;
        return putTextResult(format->pattern, n, buffer, capacity, status);
    }
    UDateFormat* formatter = createPlatformDateFormatter(format, nullptr, status);
    if (formatter == nullptr) return 0;
    const int32_t result =
        putProduced([&](char16_t* out, int32_t size,
                        UErrorCode* error) { return udat_toPattern(formatter, false, out, size, error); },
                    buffer, capacity, status);
    udat_close(formatter);
    return result;
}

int32_t formatDate(const NativeDateFormat* format, const DateTimeParts* parts, char16_t* buffer, int32_t capacity,
                   int32_t* status) {
    status = statusOrScratch(status);
    if (!beginTextResult(buffer, capacity, status)) return 0;
    if (format == nullptr || parts == nullptr || parts->year < kFirstYear || parts->year > kLastYear) {
        *status = kIllegalArgumentError;
        return 0;
    }
    const char16_t* zone = parts->utc ? kUTCZone : nullptr;
    UErrorCode error = U_ZERO_ERROR;
    UCalendar* calendar = ucal_open(zone, zone ? -1 : 0, kGregorianLocale, UCAL_GREGORIAN, &error);
    if (U_FAILURE(error)) {
        *status = kPlatformAPIFailed;
        return 0;
    }
    ucal_setDateTime(calendar, parts->year, parts->month - 1, parts->day, parts->hours, parts->minutes, parts->seconds,
                     &error);
    ucal_set(calendar, UCAL_MILLISECOND, 0);
    const UDate when = ucal_getMillis(calendar, &error);
    ucal_close(calendar);
    if (U_FAILURE(error)) {
        *status = kPlatformAPIFailed;
        return 0;
    }
    UDateFormat* formatter = createPlatformDateFormatter(format, zone, status);
    if (formatter == nullptr) return 0;
    const int32_t result = putProduced(
        [&](char16_t* out, int32_t size, UErrorCode* e) { return udat_format(formatter, when, out, size, nullptr, e); },
        buffer, capacity, status);
    udat_close(formatter);
    return result;
}

int32_t countNames(const NativeDateFormat* format, int32_t list, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (format == nullptr || list < kMonthNames || list > kNarrowStandaloneWeekdayNames) {
        *status = kIllegalArgumentError;
        return 0;
    }
    UErrorCode error = U_ZERO_ERROR;
    UDateFormat* formatter = udat_open(UDAT_NONE, UDAT_DEFAULT, localeName(format), nullptr, 0, nullptr, 0, &error);
    if (U_FAILURE(error)) {
        *status = kPlatformAPIFailed;
        return 0;
    }
    const int32_t count = udat_countSymbols(formatter, symbolsOf(list)) - firstNameIndex(list);
    udat_close(formatter);
    return count > 0 ? count : 0;
}

int32_t getName(const NativeDateFormat* format, int32_t list, int32_t index, char16_t* buffer, int32_t capacity,
                int32_t* status) {
    status = statusOrScratch(status);
    if (!beginTextResult(buffer, capacity, status)) return 0;
    const int32_t count = countNames(format, list, status);
    if (isFailure(status)) return 0;
    if (index < 0 || index >= count) {
        *status = kIndexOutOfBoundsError;
        return 0;
    }
    UErrorCode error = U_ZERO_ERROR;
    UDateFormat* formatter = udat_open(UDAT_NONE, UDAT_DEFAULT, localeName(format), nullptr, 0, nullptr, 0, &error);
    if (U_FAILURE(error)) {
        *status = kPlatformAPIFailed;
        return 0;
    }
    const int32_t at = index + firstNameIndex(list);
    const int32_t result =
        putProduced([&](char16_t* out, int32_t size,
                        UErrorCode* e) { return udat_getSymbols(formatter, symbolsOf(list), at, out, size, e); },
                    buffer, capacity, status);
    udat_close(formatter);
    return result;
}

LocaleRecord* getDateFormatLocale(const NativeDateFormat* format, int32_t which, int32_t* status) {
    if (format == nullptr) {
        if (status != nullptr) *status = kIllegalArgumentError;
        return nullptr;
    }
    return getServiceLocale(&format->locales, which, status);
}
