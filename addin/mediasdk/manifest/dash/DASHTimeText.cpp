#include "mediasdk/manifest/dash/DASHTimeText.h"

#include "mediasdk/manifest/CivilDays.h"
#include "mediasdk/manifest/ManifestStatus.h"
#include "mediasdk/manifest/dash/DASHTime.h"

namespace mediasdk {

namespace {
constexpr int64_t kSecondNs = 1000000000;
constexpr int64_t kMinuteNs = 60 * kSecondNs;
constexpr int64_t kHourNs = 60 * kMinuteNs;
constexpr int64_t kDayNs = 24 * kHourNs;
constexpr int kFractionDigits = 9;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number "digits[.digits]" times unit, exact to the nanosecond; false without digits
// or beyond the clock.
bool readScaled(std::string_view s, size_t* p, int64_t unit, __int128* out) {
    __int128 whole = 0;
    const size_t first = *p;
    while (*p < s.size() && isDigit(s[*p])) {
        whole = whole * 10 + (s[*p] - '0');
        if (whole > INT64_MAX) return false;
        ++*p;
    }
    bool any = *p > first;
    __int128 fraction = 0;
    __int128 scale = 1;
    if (*p < s.size() && s[*p] == '.') {
        ++*p;
        for (int n = 0; *p < s.size() && isDigit(s[*p]); ++*p, ++n) {
            any = true;
            if (n < kFractionDigits + 9) {
                fraction = fraction * 10 + (s[*p] - '0');
                scale *= 10;
            }
        }
    }
    if (!any) return false;
    *out = whole * unit + fraction * unit / scale;
    return *out <= INT64_MAX;
}

// Exactly `count` digits.
bool readFixed(std::string_view s, size_t* p, int count, int* value) {
    int v = 0;
    for (int i = 0; i < count; ++i, ++*p) {
        if (*p >= s.size() || !isDigit(s[*p])) return false;
        v = v * 10 + (s[*p] - '0');
    }
    *value = v;
    return true;
}
}  // namespace

int32_t parseISODuration(std::string_view s, int64_t* nanoseconds) {
    size_t p = 0;
    if (p >= s.size() || s[p] != 'P') return kStatusParseError;
    ++p;
    __int128 total = 0;
    bool any = false;
    bool inTime = false;
    // Units in their order: D before T; H, M, S after it.
    int last = 0;
    while (p < s.size()) {
        if (s[p] == 'T') {
            if (inTime) return kStatusParseError;
            inTime = true;
            ++p;
            continue;
        }
        __int128 value = 0;
        const size_t at = p;
        if (!readScaled(s, &p, 1, &value) || p >= s.size()) return kStatusParseError;
        const char unit = s[p++];
        int rank = 0;
        int64_t scale = 0;
        if (!inTime && unit == 'D') {
            rank = 1;
            scale = kDayNs;
        } else if (inTime && unit == 'H') {
            rank = 2;
            scale = kHourNs;
        } else if (inTime && unit == 'M') {
            rank = 3;
            scale = kMinuteNs;
        } else if (inTime && unit == 'S') {
            rank = 4;
            scale = kSecondNs;
        } else {
            // Years, months and anything else have no fixed length here.
            return kStatusParseError;
        }
        if (rank <= last) return kStatusParseError;
        last = rank;
        size_t again = at;
        if (!readScaled(s, &again, scale, &value)) return kStatusParseError;
        total += value;
        if (total > INT64_MAX) return kStatusParseError;
        any = true;
    }
    if (!any) return kStatusParseError;
    *nanoseconds = int64_t(total);
    return kStatusSuccess;
}

int32_t parseISODateTime(std::string_view s, int64_t* nanoseconds) {
    size_t p = 0;
    int year = 0;
    // A year alone, or a year and month, stands for the first day of it.
    int month = 1;
    int day = 1;
    if (!readFixed(s, &p, 4, &year)) return kStatusParseError;
    if (p < s.size() && s[p] == '-') {
        ++p;
        if (!readFixed(s, &p, 2, &month)) return kStatusParseError;
        if (p < s.size() && s[p] == '-' && (++p, !readFixed(s, &p, 2, &day))) return kStatusParseError;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31) return kStatusParseError;
    __int128 ns = __int128(daysFromCivil(year, month, day)) * kDayNs;
    if (p < s.size() && s[p] == 'T') {
        ++p;
        int hour = 0;
        int minute = 0;
        if (!readFixed(s, &p, 2, &hour) || p >= s.size() || s[p++] != ':' || !readFixed(s, &p, 2, &minute))
            return kStatusParseError;
        __int128 seconds = 0;
        if (p < s.size() && s[p] == ':') {
            ++p;
            if (!readScaled(s, &p, kSecondNs, &seconds) || seconds >= 61 * __int128(kSecondNs))
                return kStatusParseError;
        }
        if (hour > 24 || minute > 59 || (hour == 24 && (minute != 0 || seconds != 0))) return kStatusParseError;
        ns += __int128(hour) * kHourNs + __int128(minute) * kMinuteNs + seconds;
        if (p < s.size() && s[p] == 'Z') {
            ++p;
        } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
            const bool east = s[p++] == '+';
            int oh = 0;
            int om = 0;
            if (!readFixed(s, &p, 2, &oh)) return kStatusParseError;
            if (p < s.size() && s[p] == ':') ++p;
            if (p < s.size() && !readFixed(s, &p, 2, &om)) return kStatusParseError;
            if (oh > 23 || om > 59) return kStatusParseError;
            // Local time east of UTC is ahead of it.
            const __int128 offset = __int128(oh) * kHourNs + __int128(om) * kMinuteNs;
            ns += east ? -offset : offset;
        }
    }
    if (p != s.size()) return kStatusParseError;
    *nanoseconds = dashSaturate(ns);
    return kStatusSuccess;
}

}  // namespace mediasdk
