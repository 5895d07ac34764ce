#include <cerrno>
#include <cstdlib>
#include <string>

#include "mediasdk/manifest/ManifestStatus.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"

namespace mediasdk {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// One or more digits from *p; false without a digit or past INT64_MAX.
bool readDigits(std::string_view text, size_t* p, int64_t* value) {
    const size_t first = *p;
    int64_t v = 0;
    while (*p < text.size() && isDigit(text[*p])) {
        const int digit = text[*p] - '0';
        if (v > (INT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
        ++*p;
    }
    *value = v;
    return *p > first;
}

// strtol on one side of the 'x'; false without digits or beyond int32.
bool readSide(const std::string& side, int32_t* out) {
    const char* begin = side.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return false;
    *out = int32_t(v);
    return true;
}
}  // namespace

kernel::UTF8String HLSTagParser::getAttribute(std::string_view line, const char* wanted) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return kernel::UTF8String();
    const std::string_view target(wanted);
    size_t p = colon + 1;
    while (p < line.size()) {
        while (p < line.size() && isBlank(line[p])) ++p;
        const size_t equals = line.find('=', p);
        if (equals == std::string_view::npos) break;
        const std::string_view name = line.substr(p, equals - p);
        std::string_view value;
        bool more = false;
        if (equals + 1 < line.size() && line[equals + 1] == '"') {
            const size_t close = line.find('"', equals + 2);
            const size_t stop = close == std::string_view::npos ? line.size() : close;
            value = line.substr(equals + 2, stop - equals - 2);
            p = stop + 1;
            more = p < line.size() && line[p] == ',';
            ++p;
        } else {
            const size_t comma = line.find(',', equals + 1);
            const size_t stop = comma == std::string_view::npos ? line.size() : comma;
            value = line.substr(equals + 1, stop - equals - 1);
            p = stop + 1;
            more = comma != std::string_view::npos;
        }
        if (name == target) return kernel::UTF8String(value.size(), value.data());
        if (!more) break;
    }
    return kernel::UTF8String();
}

int64_t HLSTagParser::nextAttribute(std::string_view line, int64_t p, std::string_view* name, std::string_view* value) {
    *name = {};
    *value = {};
    if (p < 0 || uint64_t(p) + 1 > line.size()) return -1;
    const size_t start = size_t(p) + 1;
    const size_t equals = line.find('=', start);
    if (equals == std::string_view::npos) return -1;
    std::string_view v;
    int64_t next;
    if (equals + 1 < line.size() && line[equals + 1] == '"') {
        const size_t close = line.find('"', equals + 2);
        const size_t stop = close == std::string_view::npos ? line.size() : close + 1;
        v = line.substr(equals + 1, stop - equals - 1);
        next = int64_t(stop);
    } else {
        const size_t comma = line.find(',', equals + 1);
        const size_t stop = comma == std::string_view::npos ? line.size() : comma;
        v = line.substr(equals + 1, stop - equals - 1);
        next = int64_t(stop);
    }
    if (v.empty()) return -1;
    *name = line.substr(start, equals - start);
    *value = v;
    return next;
}

int32_t HLSTagParser::parseResolution(const kernel::UTF8String& value, int32_t* width, int32_t* height) {
    const std::string_view v(value.c_str(), size_t(value.length()));
    const size_t x = v.find('x');
    if (x == std::string_view::npos) return kStatusParseError;
    if (!readSide(std::string(v.substr(0, x)), width) || !readSide(std::string(v.substr(x + 1)), height))
        return kStatusParseError;
    return kStatusSuccess;
}

int32_t HLSTagParser::parseByteRange(std::string_view text, int64_t defaultOffset, int64_t* length, int64_t* offset) {
    size_t p = 0;
    int64_t n = 0;
    if (!readDigits(text, &p, &n)) return kStatusParseError;
    int64_t at = defaultOffset;
    if (p < text.size() && text[p] == '@') {
        ++p;
        if (!readDigits(text, &p, &at)) return kStatusParseError;
    }
    // The next range starts where this one ends, so the end must be an offset too.
    if (at < 0 || at > INT64_MAX - n) return kStatusParseError;
    *length = n;
    *offset = at;
    return kStatusSuccess;
}

}  // namespace mediasdk
