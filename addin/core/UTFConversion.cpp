#include "core/UTFConversion.h"

#include <cstring>
#include <limits>

#include "core/StringRoutines.h"
#include "core/ZorvelString.h"
#include "platform/PlatformEncoding.h"
#include "platform/PlayerTrace.h"
#include "vm/casemap/CaseMapping.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr uint32_t kOffsets[7] = {0, 0x00000000, 0x00003080, 0x000E2080, 0x03C82080, 0xFA082080, 0x82082080};
constexpr unsigned char kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
constexpr char16_t kReplacement = 0xFFFD;
constexpr uint32_t kSurrogateFirst = 0xD800, kSurrogateLast = 0xDFFF;
constexpr uint32_t kHighSurrogateLast = 0xDBFF, kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kPlaneOne = 0x10000, kLastCodePoint = 0x10FFFF;
constexpr int kSurrogateShift = 10;
constexpr uint32_t kSurrogateMask = 0x3FF;
constexpr unsigned char kFirstLeadByte = 0xC0;
constexpr unsigned char kFirstHighByte = 0x80;
constexpr unsigned char kContinuationMask = 0x3F;
// UTF8ToUTF16Dup gives back its block when this many units would stay unused.
constexpr int kShrinkWaste = 129;
constexpr int kFirstUnicodeMovieVersion = 6;

bool IsHighSurrogate(uint32_t u) { return u >= kSurrogateFirst && u <= kHighSurrogateLast; }
bool IsLowSurrogate(uint32_t u) { return u >= kLowSurrogateFirst && u <= kSurrogateLast; }

char16_t Swap(char16_t u) { return static_cast<char16_t>((u >> 8) | (u << 8)); }

int32_t CheckedSize(int64_t n) {
    if (n < 0 || n > std::numeric_limits<int32_t>::max()) zvm::GCHeap::signalObjectTooLarge();
    return static_cast<int32_t>(n);
}

char16_t* NewUnits(int64_t n) {
    return static_cast<char16_t*>(
        zvm::systemAlloc(sizeof(char16_t) * static_cast<size_t>(CheckedSize(n)), zvm::kSystemAllocZero));
}

// The code point of the n bytes at p, before the surrogate and range rules.
uint32_t Accumulate(const unsigned char* p, int n) {
    uint32_t c = 0;
    for (int i = 0; i < n; ++i) c = (i == 0 ? 0 : c << 6) + p[i];
    return c - kOffsets[n];
}

void ToUnits(uint32_t c, char16_t* unit1, char16_t* unit2) {
    *unit2 = 0;
    if (c <= 0xFFFF) {
        *unit1 = c >= kSurrogateFirst && c <= kSurrogateLast ? kReplacement : static_cast<char16_t>(c);
    } else if (c <= kLastCodePoint) {
        *unit1 = static_cast<char16_t>(kSurrogateFirst + ((c - kPlaneOne) >> kSurrogateShift));
        *unit2 = static_cast<char16_t>(kLowSurrogateFirst + ((c - kPlaneOne) & kSurrogateMask));
    } else {
        *unit1 = kReplacement;
    }
}

int EncodedLength(uint32_t c) {
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < kPlaneOne) return 3;
    return 4;
}

void WriteUTF8(uint32_t c, int length, unsigned char* out) {
    for (int i = length - 1; i > 0; --i) {
        out[i] = static_cast<unsigned char>(0x80 | (c & kContinuationMask));
        c >>= 6;
    }
    out[0] = static_cast<unsigned char>(c | kFirstByteMark[length]);
}

// The character at units[i]: its code point and how many units it takes.
uint32_t CharAt(const char16_t* units, int i, int count, int* consumed) {
    const uint32_t u = units[i];
    *consumed = 1;
    if (IsHighSurrogate(u)) {
        if (i + 1 < count && IsLowSurrogate(units[i + 1])) {
            *consumed = 2;
            return ((u - kSurrogateFirst) << kSurrogateShift) + (units[i + 1] - kLowSurrogateFirst) + kPlaneOne;
        }
        return kReplacement;
    }
    return u;
}

char* NewEmptyText() { return static_cast<char*>(zvm::systemAlloc(1, zvm::kSystemAllocZero)); }

}  // namespace

int UTFConversion::ByteTable(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    if (lead < 0xFC) return 5;
    return 6;
}

int DecodeUTF8Char(const unsigned char* p, const unsigned char* end, char16_t* unit1, char16_t* unit2) {
    const int n = UTFConversion::ByteTable(p[0]);
    if (end - p < n) {
        *unit2 = 0;
        if (p[0] != 0) {
            ZORVEL_ASSERT_FAILED();
            *unit1 = kReplacement;
        } else {
            *unit1 = 0;
        }
        return n;
    }
    ToUnits(Accumulate(p, n), unit1, unit2);
    return n;
}

int DecodeUTF8CharBounded(const unsigned char* p, const unsigned char* end, char16_t* unit1, char16_t* unit2) {
    if (p >= end || end - p < UTFConversion::ByteTable(p[0])) return 0;
    return DecodeUTF8Char(p, end, unit1, unit2);
}

int EncodeUTF8Char(char16_t unit, char16_t next, unsigned char* out, const unsigned char* end) {
    const char16_t pair[2] = {unit, next};
    int consumed = 0;
    const uint32_t c = CharAt(pair, 0, 2, &consumed);
    const int length = EncodedLength(c);
    if (end - out < length) return 0;
    WriteUTF8(c, length, out);
    return length;
}

int ConvertUTF8ToUTF16(const char* bytes, int count, char16_t* units, int capacity) {
    if (bytes == nullptr || count <= 0) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* end = p + count;
    int written = 0;
    while (p < end) {
        const int n = UTFConversion::ByteTable(*p);
        if (end - p < n) {
            // A cut-off last sequence: counting gives nothing, converting ends the text there.
            if (units == nullptr || capacity < 2) return 0;
            if (written >= capacity) {
                units[0] = 0;
                return 0;
            }
            units[written] = 0;
            return written + 1;
        }
        char16_t u1 = 0, u2 = 0;
        ToUnits(Accumulate(p, n), &u1, &u2);
        const int needed = u2 != 0 ? 2 : 1;
        p += n;
        if (units == nullptr) {
            written += needed;
            continue;
        }
        if (capacity - written < needed) {
            if (capacity > 0) units[0] = 0;
            return 0;
        }
        units[written++] = u1;
        if (u2 != 0) units[written++] = u2;
    }
    return written;
}

int UTF16ToUTF8Buffer(const char16_t* units, int count, char* bytes, int capacity) {
    if (units == nullptr || count <= 0) return 0;
    if (bytes == nullptr) {
        int64_t total = 0;
        for (int i = 0; i < count; ++i) total += units[i] < 0x80 ? 1 : units[i] < 0x800 ? 2 : 3;
        return CheckedSize(total);
    }
    auto* out = reinterpret_cast<unsigned char*>(bytes);
    int written = 0;
    for (int i = 0; i < count;) {
        int consumed = 0;
        const uint32_t c = CharAt(units, i, count, &consumed);
        const int length = EncodedLength(c);
        if (capacity - written < length) {
            ZORVEL_ASSERT_FAILED();
            if (capacity > 0) out[0] = 0;
            return 0;
        }
        WriteUTF8(c, length, out + written);
        written += length;
        i += consumed;
    }
    return written;
}

char16_t* UTF8ToUTF16Dup(const char* text) {
    const int64_t n = text != nullptr ? static_cast<int64_t>(std::strlen(text)) : 0;
    char16_t* block = NewUnits(n + 1);
    int64_t i = 0;
    for (; i < n && static_cast<unsigned char>(text[i]) < kFirstLeadByte; ++i) {
        block[i] = static_cast<unsigned char>(text[i]);
    }
    int64_t count = i;
    if (i < n) {
        const int converted = ConvertUTF8ToUTF16(text + i, static_cast<int>(n - i), block + i, static_cast<int>(n - i));
        count = i + converted;
        if (n - count >= kShrinkWaste) {
            char16_t* exact = NewUnits(count + 1);
            std::memcpy(exact, block, sizeof(char16_t) * static_cast<size_t>(count));
            zvm::systemFree(block);
            block = exact;
        }
    }
    block[count] = 0;
    if (n > 0 && count == 0) {
        zvm::systemFree(block);
        return nullptr;
    }
    return block;
}

char* ConvertUTF16ToUTF8(const char16_t* units, bool swap) {
    if (units == nullptr || units[0] == 0) return NewEmptyText();
    const int n = WideStrLen(units);
    char16_t* swapped = nullptr;
    if (swap) {
        swapped = NewUnits(int64_t{n} + 1);
        for (int i = 0; i < n; ++i) swapped[i] = Swap(units[i]);
        units = swapped;
    }
    const int count = UTF16ToUTF8Buffer(units, n, nullptr, 0);
    auto* block = static_cast<char*>(
        zvm::systemAlloc(static_cast<size_t>(CheckedSize(int64_t{count} + 1)), zvm::kSystemAllocZero));
    const int written = UTF16ToUTF8Buffer(units, n, block, count);
    zvm::systemFree(swapped);
    if (written == 0) {
        zvm::systemFree(block);
        return nullptr;
    }
    block[written] = 0;
    return block;
}

char* ConvertToUTF8(const void* text, int encoding, bool winLatin1, int extra) {
    (void)extra;
    if (text == nullptr) return NewEmptyText();
    const auto* bytes = static_cast<const char*>(text);
    const auto* units = static_cast<const char16_t*>(text);
    switch (encoding) {
    case kTextUTF8: return bytes[0] == 0 ? NewEmptyText() : StrDup(bytes);
    case kTextUTF16BigEndian:
    case kTextUTF16Host:
        if (units[0] == 0) return NewEmptyText();
        return ConvertUTF16ToUTF8(units, encoding == kTextUTF16BigEndian);
    case kTextWindowsLatin1:
    case kTextShiftJIS:
    case kTextPlatformUTF16:
    case kTextSystem:
        if (bytes[0] == 0 && (encoding != kTextPlatformUTF16 || units[0] == 0)) return NewEmptyText();
        return ConvertPlatformToUTF8(bytes, encoding, winLatin1);
    default: return NewEmptyText();
    }
}

int DetectTextEncoding(const unsigned char* b) {
    if (b == nullptr || b[0] == 0 || b[1] == 0) return kTextSystem;
    if (b[0] == 0xFE && b[1] == 0xFF) return kTextUTF16BigEndian;
    if (b[0] == 0xFF && b[1] == 0xFE) return kTextUTF16Host;
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return kTextUTF8;
    return kTextSystem;
}

char* SystemTextToUTF8(const char* text, int movieVersion, bool useCodePage) {
    if (text == nullptr) return NewEmptyText();
    if (!IsASCII(text) && movieVersion >= kFirstUnicodeMovieVersion && useCodePage) {
        char* converted = ConvertPlatformToUTF8(text, kTextSystem, true);
        return converted != nullptr ? converted : NewEmptyText();
    }
    return StrDup(text);
}

char* EscapeNonASCII(const char* text, int movieVersion) {
    if (text == nullptr) return nullptr;
    if (IsASCII(text)) return StrDup(text);
    ZorvelString escaped;
    escaped.AppendHighBytesEscaped(text, movieVersion);
    return StrDup(escaped.c_str());
}

bool IsASCII(const char* text) {
    if (text == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return true;
    }
    for (; *text != 0; ++text) {
        if (static_cast<unsigned char>(*text) >= kFirstHighByte) return false;
    }
    return true;
}

const char* StepBackUTF8(const char* position, int n, const char* start) {
    for (; n > 0; --n) {
        do {
            if (position <= start) return nullptr;
            --position;
        } while ((static_cast<unsigned char>(*position) & 0xC0) == 0x80);
    }
    return position;
}

int WideStrLen(const char16_t* text) {
    int n = 0;
    while (text[n] != 0) ++n;
    return n;
}

char16_t* WideStrCpy(char16_t* destination, const char16_t* source) {
    int i = 0;
    for (; source[i] != 0; ++i) destination[i] = source[i];
    destination[i] = 0;
    return destination;
}

int WideStrCompare(const char16_t* a, const char16_t* b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

int WideStrCompareN(const char16_t* a, const char16_t* b, int n) {
    for (; n > 0; --n, ++a, ++b) {
        if (*a != *b || *a == 0) return static_cast<int>(*a) - static_cast<int>(*b);
    }
    return 0;
}

int WideStrCompareNoCaseN(const char16_t* a, const char16_t* b, int n) {
    for (; n > 0; --n, ++a, ++b) {
        const int la = ToLowerCaseUnit(*a), lb = ToLowerCaseUnit(*b);
        if (la != lb || *a == 0) return la - lb;
    }
    return 0;
}

void WideStrToLower(char16_t* text) {
    for (; *text != 0; ++text) *text = ToLowerCaseUnit(*text);
}

void WideStrToUpper(char16_t* text) {
    for (; *text != 0; ++text) *text = ToUpperCaseUnit(*text);
}

bool IsUTF16CodePage(int codePage) { return codePage == kCodePageUTF16LE || codePage == kCodePageUTF16BE; }

char16_t* DupUTF16ForCodePage(const char16_t* units, int codePage) {
    if (units == nullptr) return nullptr;
    const int n = WideStrLen(units);
    char16_t* copy = NewUnits(int64_t{n} + 1);
    for (int i = 0; i < n; ++i) copy[i] = codePage == kCodePageUTF16BE ? Swap(units[i]) : units[i];
    return copy;
}
