#include "core/Settings/ConfigFileReader.h"

#include <cstring>
#include <limits>

#include "core/CaseTables.h"

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == 0; }

}  // namespace

void ScanConfigEntries(const char* text, size_t length, const std::function<void(const char* entry)>& handler) {
    if (text == nullptr) return;
    const char* end = text + length;
    const char* p = text;
    while (p < end && *p != 0) {
        if (*p == '#' || IsLetter(*p)) {
            if (*p != '#') handler(p);
            while (p < end && !IsLineEnd(*p)) ++p;
            continue;
        }
        ++p;
    }
}

std::string ConfigValueAfter(const char* entry, size_t keyLength, const char* end) {
    const char* p = entry + keyLength;
    while (p < end && (*p == ' ' || *p == '=')) ++p;
    const char* q = p;
    while (q < end && !IsLineEnd(*q)) ++q;
    while (q > p && q[-1] == ' ') --q;
    return std::string(p, static_cast<size_t>(q - p));
}

std::string ConfigLineValue(const char* entry, const char* text, size_t length) {
    const char* end = text + length;
    const char* p = entry;
    while (p < end && (IsLetter(*p) || (*p >= '0' && *p <= '9') || *p == '_')) ++p;
    return ConfigValueAfter(entry, static_cast<size_t>(p - entry), end);
}

bool ParseConfigBool(const std::string& value) {
    return value.rfind("1", 0) == 0 || value.rfind("true", 0) == 0 || value.rfind("yes", 0) == 0;
}

int32_t ParseConfigInt(const std::string& value, bool* parsed) {
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    int64_t magnitude = 0;
    bool any = false;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        any = true;
        if (magnitude <= std::numeric_limits<int32_t>::max()) magnitude = magnitude * 10 + (value[i] - '0');
    }
    if (parsed != nullptr) *parsed = any;
    if (!any) return 0;
    const int64_t v = negative ? -magnitude : magnitude;
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

bool EntryHasKey(const char* entry, const char* end, const char* key) {
    const size_t n = std::strlen(key);
    if (static_cast<size_t>(end - entry) < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (ToLowerASCII(static_cast<unsigned char>(entry[i])) != ToLowerASCII(static_cast<unsigned char>(key[i])))
            return false;
    }
    return true;
}
