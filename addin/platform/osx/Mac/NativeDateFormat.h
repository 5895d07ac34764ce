#pragma once
// Dates and times in a locale's conventions, by date and time styles or by a checked custom
// pattern; month and weekday names and the first day of the week.

#include <cstdint>

#include "platform/osx/Mac/ServiceLocales.h"

constexpr int32_t kDatePatternCapacity = 256;

enum DateStyle : uint32_t { kCustomStyle = 0, kLongStyle = 1, kShortStyle = 2, kNoneStyle = 3, kMediumStyle = 4 };

enum DateNameList : int32_t {
    kMonthNames = 1,
    kStandaloneMonthNames = 2,
    kShortMonthNames = 3,
    kWeekdayNames = 4,
    kShortWeekdayNames = 5,
    kNarrowStandaloneWeekdayNames = 6,
};

enum DateStyleQuery : int32_t { kFirstWeekdayQuery = 0, kDateStyleQuery = 1, kTimeStyleQuery = 2 };

struct DateTimeParts {
    int32_t year;
    int32_t month;  // 1-12
    int32_t day;
    int32_t hours;
    int32_t minutes;
    int32_t seconds;
    bool utc;
};

struct NativeDateFormat {
    ServiceLocales locales;
    uint32_t dateStyle;
    uint32_t timeStyle;
    char16_t pattern[kDatePatternCapacity];
    char16_t platformPattern[kDatePatternCapacity];
};

NativeDateFormat* openDateFormat(uint32_t dateStyle, uint32_t timeStyle, const LocaleRecord* locale, int32_t* status);
void closeDateFormat(NativeDateFormat* format);
void setDateStyles(NativeDateFormat* format, uint32_t dateStyle, uint32_t timeStyle, int32_t* status);
int32_t getStyle(const NativeDateFormat* format, int32_t which, int32_t* status);
void applyPattern(NativeDateFormat* format, const char16_t* pattern, int32_t length, int32_t* status);
int32_t getPattern(const NativeDateFormat* format, char16_t* buffer, int32_t capacity, int32_t* status);
int32_t formatDate(const NativeDateFormat* format, const DateTimeParts* parts, char16_t* buffer, int32_t capacity,
                   int32_t* status);
int32_t countNames(const NativeDateFormat* format, int32_t list, int32_t* status);
int32_t getName(const NativeDateFormat* format, int32_t list, int32_t index, char16_t* buffer, int32_t capacity,
                int32_t* status);
LocaleRecord* getDateFormatLocale(const NativeDateFormat* format, int32_t which, int32_t* status);
