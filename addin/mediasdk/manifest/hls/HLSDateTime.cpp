#include "mediasdk/manifest/CivilDays.h"
#include "mediasdk/manifest/ManifestStatus.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"

namespace mediasdk {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Up to `most` digits from *p into *value (left alone without a digit); the count read.
int readNumber(std::string_view s, size_t* p, int most, int* value) {
    int n = 0;
    int v = 0;
    while (n < most && *p < s.size() && isDigit(s[*p])) {
        v = v * 10 + (s[*p] - '0');
        ++*p;
        ++n;
    }
    if (n != 0) *value = v;
    return n;
}

bool skip(std::string_view s, size_t* p, char c) {
    if (*p < s.size() && s[*p] == c) {
        ++*p;
        return true;
    }
    return false;
}
}  // namespace

// Read as UTC: the date-time names an instant, so the machine's zone must not move it.
int32_t HLSTagParser::parseDateTime(std::string_view s, int64_t* seconds) {
    size_t p = 0;
    int year = 0;
    readNumber(s, &p, 4, &year);
    if (p < s.size() && s[p] == 'W') return kStatusParseError;
    skip(s, &p, '-');
    int month = 0;
    if (readNumber(s, &p, 2, &month) == 0 || month < 1 || month > 12) return kStatusParseError;
    skip(s, &p, '-');
    int day = 1;
    if (readNumber(s, &p, 2, &day) != 0 && (day < 1 || day > 31)) return kStatusParseError;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int64_t offset = 0;
    if (skip(s, &p, 'T')) {
        readNumber(s, &p, 2, &hour);
        skip(s, &p, ':');
        readNumber(s, &p, 2, &minute);
        skip(s, &p, ':');
        readNumber(s, &p, 2, &second);
        if (hour > 23 || minute > 59 || second > 59) return kStatusParseError;
        if (skip(s, &p, '.'))
            while (p < s.size() && isDigit(s[p])) ++p;
        const bool plus = p < s.size() && s[p] == '+';
        if (plus || (p < s.size() && s[p] == '-')) {
            ++p;
            int oh = 0;
            int om = 0;
            if (readNumber(s, &p, 2, &oh) == 0 || oh > 23) return kStatusParseError;
            skip(s, &p, ':');
            readNumber(s, &p, 2, &om);
            if (om > 59) return kStatusParseError;
            // Local time minus its offset east of UTC is UTC.
            offset = (int64_t(oh) * 3600 + om * 60) * (plus ? -1 : 1);
        }
    }
    *seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second + offset;
    return kStatusSuccess;
}

}  // namespace mediasdk
