#include "core/StringRoutines.h"

#include <cstring>

#include "core/CaseTables.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr unsigned kDecimalBase = 10;
constexpr int kHexLetterOffset = 10;

unsigned char Lower(char c) { return ToLowerASCII(static_cast<unsigned char>(c)); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Decimal digits after an optional '-'; wraps instead of overflowing.
template <typename Char>
int ParseDecimal(const Char* text) {
    if (text == nullptr) return 0;
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    unsigned value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * kDecimalBase + static_cast<unsigned>(*text - '0');
    return static_cast<int>(negative ? 0u - value : value);
}

template <typename Char>
const Char* SkipPrefixGeneric(const Char* text, const char* prefix, bool foldCase) {
    if (text == nullptr || prefix == nullptr) return nullptr;
    for (; *prefix != 0; ++prefix, ++text) {
        const auto t = static_cast<char16_t>(*text);
        const auto p = static_cast<unsigned char>(*prefix);
        if (t == p) continue;
        if (foldCase && t < 0x80 && ToLowerASCII(static_cast<unsigned char>(t)) == ToLowerASCII(p)) continue;
        return nullptr;
    }
    return text;
}

}  // namespace

char HexDigit(unsigned value) {
    value &= 0xF;
    return static_cast<char>(value < kDecimalBase ? '0' + value : 'A' + value - kDecimalBase);
}

int HexDigitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + kHexLetterOffset;
    if (c >= 'a' && c <= 'f') return c - 'a' + kHexLetterOffset;
    return -1;
}

bool IsHexDigit(unsigned char c) { return HexDigitValue(c) >= 0; }

int DecodeHexPair(const char* pair, unsigned char* out) {
    const int high = HexDigitValue(static_cast<unsigned char>(pair[0]));
    if (high < 0) return 0;
    const int low = HexDigitValue(static_cast<unsigned char>(pair[1]));
    if (low < 0) return 1;
    *out = static_cast<unsigned char>(high << 4 | low);
    return 2;
}

const char* SkipPrefix(const char* text, const char* prefix) { return SkipPrefixGeneric(text, prefix, false); }
const char* SkipPrefixNoCase(const char* text, const char* prefix) { return SkipPrefixGeneric(text, prefix, true); }

const char* SkipPrefixNoCaseTrimmed(const char* text, const char* prefix) {
    if (text == nullptr) return nullptr;
    while (IsSpace(*text)) ++text;
    return SkipPrefixNoCase(text, prefix);
}

const char16_t* SkipPrefix16(const char16_t* text, const char* prefix) {
    return SkipPrefixGeneric(text, prefix, false);
}
const char16_t* SkipPrefixNoCase16(const char16_t* text, const char* prefix) {
    return SkipPrefixGeneric(text, prefix, true);
}

const char* SkipLeadingSlashes(const char* text) {
    if (text == nullptr || text[0] != '/') return text;
    return text[1] == '/' ? text + 2 : text + 1;
}

bool StrEqual(const char* a, const char* b, bool caseSensitive) {
    if (a == nullptr || b == nullptr) return false;
    return caseSensitive ? std::strcmp(a, b) == 0 : StrCompareNoCase(a, b) == 0;
}

bool StrEqualNoCase(const char* a, const char* b) { return StrEqual(a, b, false); }

int StrCompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int d = Lower(*a) - Lower(*b);
        if (d != 0 || *a == 0) return d;
    }
}

int StrCompareNoCaseN(const char* a, const char* b, size_t n) {
    for (; n > 0; --n, ++a, ++b) {
        const int d = Lower(*a) - Lower(*b);
        if (d != 0 || *a == 0) return d;
    }
    return 0;
}

int StrToInt(const char* text) { return ParseDecimal(text); }
int WideStrToInt(const char16_t* text) { return ParseDecimal(text); }

char* StrDup(const char* text) { return text == nullptr ? nullptr : StrNDup(text, std::strlen(text)); }

char* StrNDup(const char* text, size_t n) {
    if (text == nullptr) return nullptr;
    auto* copy = static_cast<char*>(zvm::systemAlloc(n + 1, zvm::kSystemAllocZero));
    std::memcpy(copy, text, strnlen(text, n));
    return copy;
}

char* StrConcatDup(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return nullptr;
    const size_t na = std::strlen(a), nb = std::strlen(b);
    auto* block = static_cast<char*>(zvm::systemAlloc(na + nb + 1, zvm::kSystemAllocZero));
    std::memcpy(block, a, na);
    std::memcpy(block + na, b, nb);
    return block;
}

char* StrAlloc(size_t n) { return static_cast<char*>(zvm::systemAlloc(n + 1, zvm::kSystemAllocZero)); }

const char* StrChr(const char* text, char c) { return c == 0 ? nullptr : std::strchr(text, c); }

const char* StrRChr(const char* text, char c) { return c == 0 ? nullptr : std::strrchr(text, c); }

int StrIndexOf(const char* text, char c) {
    const char* at = StrChr(text, c);
    return at == nullptr ? -1 : static_cast<int>(at - text);
}

const char* StrStr(const char* haystack, const char* needle) {
    if (needle == nullptr || *needle == 0) return haystack;
    if (haystack == nullptr) return nullptr;
    return std::strstr(haystack, needle);
}

const char* StrStrNoCase(const char* haystack, const char* needle) {
    if (needle == nullptr || *needle == 0) return haystack;
    if (haystack == nullptr) return nullptr;
    const size_t n = std::strlen(needle);
    for (const char* p = haystack; *p != 0; ++p) {
        if (StrCompareNoCaseN(p, needle, n) == 0) return p;
    }
    return nullptr;
}

int StrFind(const char* haystack, const char* needle) {
    if (needle == nullptr || *needle == 0) return 0;
    const char* at = StrStr(haystack, needle);
    return at == nullptr ? -1 : static_cast<int>(at - haystack);
}
