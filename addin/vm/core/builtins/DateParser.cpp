// Date.parse: one left-to-right scan over the text's UTF-16 units that remembers the fields it
// has read and the separator before the current token.
#include "vm/core/builtins/DateValue.h"

#include <cstring>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kUnset = -1;

// Months 0-11, weekdays 12-18, then GMT and UTC.
constexpr char kWords[] = "JanFebMarAprMayJunJulAugSepOctNovDecSunMonTueWedThuFriSatGMTUTC";
constexpr int32_t kWordCount = 21;
constexpr int32_t kFirstWeekday = 12;
constexpr int32_t kGmtWord = 19;
constexpr int32_t kUtcWord = 20;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool isBlank(char16_t c) { return c <= u' '; }
// What ends a word: the characters the scan skips or takes as separators, and digits.
bool endsWord(char16_t c) {
    return isBlank(c) || isDigit(c) || c == u',' || c == u'-' || c == u'+' || c == u'/' || c == u':';
}

struct Fields {
    int32_t year = kUnset, month = kUnset, date = kUnset;
    int32_t hour = kUnset, minute = kUnset, second = kUnset;
    // Minutes to add to the UTC reading; a flag apart, since any value is a valid offset.
    bool hasOffset = false;
    int32_t offset = 0;
};

// A number token; false when the text cannot be a date.
bool takeNumber(Fields& f, int32_t n, char16_t previous, bool hasNext, char16_t next) {
    if (previous == u'+' || previous == u'-') {
        const int32_t minutes = n > 23 ? (n % 100) + (n / 100) * 60 : n * 60;
        // A second offset is an error unless the first was UTC's zero.
        if (f.hasOffset && f.offset != 0) return false;
        f.hasOffset = true;
        f.offset = previous == u'+' ? -minutes : minutes;
        return true;
    }
    if (n >= 70 || (f.year == kUnset && f.month != kUnset && f.date != kUnset && previous == u'/')) {
        if (f.year != kUnset) return false;
        if (hasNext && next != u'/' && next != u',' && !isBlank(next)) return false;
        f.year = n < 100 ? n + 1900 : n;
        return true;
    }
    if (hasNext && next == u':') {
        if (f.hour == kUnset) {
            f.hour = n;
        } else if (f.minute == kUnset) {
            f.minute = n;
        } else {
            return false;
        }
        return true;
    }
    if (hasNext && next == u'/') {
        if (f.month == kUnset) {
            f.month = n - 1;
        } else if (f.date == kUnset) {
            f.date = n;
        } else {
            return false;
        }
        return true;
    }
    if (hasNext && next != u'-' && next != u',' && !isBlank(next)) return false;
    if (f.hour != kUnset && f.minute == kUnset) {
        f.minute = n;
    } else if (f.minute == kUnset || f.second != kUnset) {
        if (f.date != kUnset) return false;
        f.date = n;
    } else {
        f.second = n;
    }
    return true;
}

// A word token of length letters or not; false when the text cannot be a date.
bool takeWord(Fields& f, const char16_t* word, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        if (!isLetter(word[i])) return false;
    }
    if (length == 2) {
        const bool am = word[0] == u'A' && word[1] == u'M';
        const bool pm = word[0] == u'P' && word[1] == u'M';
        if ((!am && !pm) || f.hour < 0 || f.hour > 12) return false;
        if (am && f.hour == 12) f.hour = 0;
        if (pm && f.hour != 12) f.hour += 12;
        return true;
    }
    if (length != 3) return false;
    for (int32_t w = 0; w < kWordCount; ++w) {
        const char* candidate = kWords + w * 3;
        if (word[0] != char16_t(candidate[0]) || word[1] != char16_t(candidate[1]) ||
            word[2] != char16_t(candidate[2])) {
            continue;
        }
        if (w < kFirstWeekday) {
            f.month = w;
        } else if (w == kUtcWord) {
            f.hasOffset = true;
            f.offset = 0;
        }
        static_assert(kGmtWord == kUtcWord - 1, "weekdays and GMT change nothing");
        return true;
    }
    return false;
}

}  // namespace

double DateValue::parseDateString(const char16_t* units, int32_t length) {
    Fields f;
    char16_t previous = 0;  // no separator
    int32_t i = 0;
    while (i < length) {
        const char16_t c = units[i];
        if (isBlank(c) || c == u',' || c == u'-') {
            if (c == u'-' && i + 1 < length && isDigit(units[i + 1])) previous = c;
            ++i;
        } else if (c == u'+' || c == u'/' || c == u':') {
            previous = c;
            ++i;
        } else if (isDigit(c)) {
            // Saturates: a number that large is never a valid field, and it must not wrap.
            int64_t n = 0;
            while (i < length && isDigit(units[i])) {
                n = n * 10 + (units[i] - u'0');
                if (n > std::numeric_limits<int32_t>::max()) n = std::numeric_limits<int32_t>::max();
                ++i;
            }
            const bool hasNext = i < length;
            if (!takeNumber(f, static_cast<int32_t>(n), previous, hasNext, hasNext ? units[i] : 0)) return kNaN;
            previous = 0;
        } else {
            const int32_t start = i;
            while (i < length && !endsWord(units[i])) ++i;
            if (!takeWord(f, units + start, i - start)) return kNaN;
            previous = 0;
        }
    }
    if (f.year == kUnset || f.month == kUnset || f.date == kUnset) return kNaN;
    const double day = makeDay(f.year, f.month, f.date);
    const double time = makeTime(f.hour == kUnset ? 0 : f.hour, f.minute == kUnset ? 0 : f.minute,
                                 f.second == kUnset ? 0 : f.second, 0);
    const double t = day * kMsPerDay + time;
    if (!f.hasOffset) return utcFromLocal(t);
    return t + f.offset * 60000.0;
}
