#include "core/ZorvelString.h"

#include <cstring>
#include <limits>

#include "core/CaseTables.h"
#include "core/CoreMath.h"
#include "core/StringRoutines.h"
#include "core/UTFConversion.h"
#include "platform/PlatformEncoding.h"
#include "platform/PlayerTrace.h"
#include "standins/NumberToString.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/SystemAlloc.h"

namespace {

// Never written, never freed.
const char kSharedEmpty[1] = {0};
char* SharedEmpty() { return const_cast<char*>(kSharedEmpty); }

// Growth: a small string gains 256 bytes beyond the need, a large one half its capacity.
constexpr int32_t kSmallCapacityLimit = 1023;
constexpr int32_t kSmallGrowth = 256;
constexpr int kMinRadix = 2;
constexpr int kMaxRadix = 36;
constexpr size_t kIntScratch = 128;
constexpr int kDecimal = 10;
constexpr int kHex = 16;
constexpr int kFirstUnicodeMovieVersion = 6;
constexpr unsigned char kFirstHighByte = 0x80;
constexpr int kIntMax = std::numeric_limits<int32_t>::max();

int32_t CheckedSize(int64_t size) {
    if (size < 0 || size > kIntMax) zvm::GCHeap::signalObjectTooLarge();
    return static_cast<int32_t>(size);
}

char* NewBlock(int32_t size) {
    return static_cast<char*>(zvm::systemAlloc(static_cast<size_t>(size), zvm::kSystemAllocZero));
}

bool IsAlnum(unsigned char b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

}  // namespace

ZorvelString::ZorvelString(const char* text) { Set(text, -1); }

ZorvelString::ZorvelString(int reserve) {
    if (reserve == 0) return;
    if (reserve < 0) zvm::GCHeap::signalObjectTooLarge();
    m_buffer = NewBlock(reserve);
    m_capacity = reserve;
}

ZorvelString::ZorvelString(const ZorvelString& other) {
    if (other.m_buffer != nullptr) Set(other.m_buffer, -1);
}

ZorvelString::ZorvelString(const ZorvelString& source, int first, int last) {
    if (last == -1) last = source.m_length - 1;
    if (first < 0 || first >= source.m_length || last < first || last >= source.m_length) return;
    Set(source.m_buffer + first, last - first + 1);
}

ZorvelString::~ZorvelString() { Release(); }

bool ZorvelString::usesSharedEmpty() const { return m_buffer == kSharedEmpty; }

void ZorvelString::Release() {
    if (m_buffer != nullptr && m_buffer != kSharedEmpty) zvm::systemFree(m_buffer);
    m_buffer = nullptr;
    m_length = 0;
    m_capacity = 0;
}

ZorvelString& ZorvelString::operator=(const ZorvelString& other) {
    if (this == &other) return *this;
    if (other.m_buffer != nullptr)
        Set(other.m_buffer, -1);
    else
        Release();
    return *this;
}

ZorvelString& ZorvelString::operator=(const char* text) {
    Set(text, -1);
    return *this;
}

void ZorvelString::Set(const char* text, int n) {
    size_t sourceLength = 0;
    if (text != nullptr && n != 0) sourceLength = n < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(n));
    const int32_t length = CheckedSize(static_cast<int64_t>(sourceLength));
    if (length == 0) {
        Release();
        m_buffer = SharedEmpty();
        m_capacity = 1;
        return;
    }
    if (length >= m_capacity) {
        // The text may lie in the old block: copy before freeing it.
        const int32_t capacity = CheckedSize(int64_t{length} + 1);
        char* block = NewBlock(capacity);
        std::memcpy(block, text, static_cast<size_t>(length));
        Release();
        m_buffer = block;
        m_capacity = capacity;
        m_length = length;
        return;
    }
    if (m_buffer == nullptr || m_buffer == kSharedEmpty) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    std::memmove(m_buffer, text, static_cast<size_t>(length));
    m_buffer[length] = 0;
    m_length = length;
}

void ZorvelString::AppendBytes(const char* bytes, int count) {
    if (count <= 0) return;
    // The bytes may lie in this string's own block, which growing frees.
    const bool inside = m_buffer != nullptr && bytes >= m_buffer && bytes < m_buffer + m_capacity;
    const int64_t offset = inside ? bytes - m_buffer : 0;
    char* old = m_buffer;
    const int64_t needed = int64_t{m_length} + count;
    CheckedSize(needed + 1);
    if (needed + 1 >= m_capacity) {
        const int64_t capacity =
            m_capacity <= kSmallCapacityLimit ? needed + 1 + kSmallGrowth : needed + 1 + m_capacity / 2;
        char* block = NewBlock(CheckedSize(capacity));
        if (old != nullptr) std::memcpy(block, old, static_cast<size_t>(m_length));
        std::memcpy(block + m_length, inside ? old + offset : bytes, static_cast<size_t>(count));
        m_buffer = block;
        m_capacity = static_cast<int32_t>(capacity);
        if (old != nullptr && old != kSharedEmpty) zvm::systemFree(old);
    } else {
        std::memmove(m_buffer + m_length, bytes, static_cast<size_t>(count));
    }
    m_length = static_cast<int32_t>(needed);
    m_buffer[m_length] = 0;
}

void ZorvelString::AppendChar(char c) {
    if (int64_t{m_length} + 1 < m_capacity) {
        m_buffer[m_length++] = c;
        m_buffer[m_length] = 0;
        return;
    }
    // One byte past the text: in place needs length + 1 < capacity, growing keeps the rule.
    const int64_t capacity = m_capacity <= kSmallCapacityLimit ? int64_t{m_length} + kSmallGrowth + 1
                                                               : int64_t{m_length} + 1 + m_capacity / 2;
    char* block = NewBlock(CheckedSize(capacity));
    if (m_buffer != nullptr) std::memcpy(block, m_buffer, static_cast<size_t>(m_length));
    if (m_buffer != nullptr && m_buffer != kSharedEmpty) zvm::systemFree(m_buffer);
    m_buffer = block;
    m_capacity = static_cast<int32_t>(capacity);
    m_buffer[m_length++] = c;
    m_buffer[m_length] = 0;
}

void ZorvelString::Append(const char* text) {
    if (text != nullptr) AppendN(text, kIntMax);
}

int ZorvelString::AppendN(const char* text, int n) {
    if (text == nullptr || n <= 0) return m_length;
    const size_t count = strnlen(text, static_cast<size_t>(n));
    AppendBytes(text, CheckedSize(static_cast<int64_t>(count)));
    return m_length;
}

void ZorvelString::Append3(const char* threeBytes) { AppendBytes(threeBytes, 3); }

void ZorvelString::AppendInt(int64_t value, int radix) {
    if (radix < kMinRadix || radix > kMaxRadix) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (value == 0) {
        AppendChar('0');
        return;
    }
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0 && radix == kDecimal) {
        AppendChar('-');
        magnitude = 0 - magnitude;
    }
    char scratch[kIntScratch];
    size_t count = 0;
    while (magnitude != 0 && count < sizeof scratch) {
        const unsigned digit = static_cast<unsigned>(magnitude % static_cast<uint64_t>(radix));
        scratch[count++] = static_cast<char>(digit < kDecimal ? '0' + digit : 'a' + digit - kDecimal);
        magnitude /= static_cast<uint64_t>(radix);
    }
    while (count > 0) AppendChar(scratch[--count]);
}

void ZorvelString::AppendIntPadded(int32_t value, int width) {
    ZorvelString digits;
    digits.AppendInt(value < 0 ? -int64_t{value} : value, kDecimal);
    int written = digits.length();
    if (value < 0) {
        AppendChar('-');
        ++written;
    }
    for (; written < width; ++written) AppendChar('0');
    Append(digits.c_str());
}

void ZorvelString::Truncate(int length) {
    if (length >= 0 && length < m_length) {
        m_buffer[length] = 0;
        m_length = length;
    }
}

void ZorvelString::ToLower() {
    for (int i = 0; i < m_length; ++i)
        m_buffer[i] = static_cast<char>(ToLowerASCII(static_cast<unsigned char>(m_buffer[i])));
}

bool ZorvelString::operator==(const ZorvelString& other) const {
    if (this == &other || (m_buffer == nullptr && other.m_buffer == nullptr)) return true;
    if (m_buffer == nullptr || other.m_buffer == nullptr) return false;
    return std::strcmp(m_buffer, other.m_buffer) == 0;
}

bool ZorvelString::operator==(const char* text) const {
    if (m_buffer == text) return true;
    if (m_buffer == nullptr || text == nullptr) return false;
    return std::strcmp(m_buffer, text) == 0;
}

double ZorvelString::CharCodeAt(int index) const {
    if (index < 0 || index >= m_length) return GetNaN();
    return static_cast<signed char>(m_buffer[index]);
}

void ZorvelString::Format(const char* pattern, ...) {
    Release();
    va_list args;
    va_start(args, pattern);
    AppendFormatV(pattern, args);
    va_end(args);
}

void ZorvelString::AppendFormat(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    AppendFormatV(pattern, args);
    va_end(args);
}

void ZorvelString::AppendFormatV(const char* pattern, va_list args) {
    if (pattern == nullptr) return;
    for (const char* p = pattern; *p != 0; ++p) {
        if (*p != '%') {
            AppendChar(*p);
            continue;
        }
        const char conversion = *++p;
        if (conversion == 0) return;
        switch (conversion) {
        case '%': AppendChar('%'); break;
        case '2': AppendIntPadded(va_arg(args, int32_t), 2); break;
        case '3': Append3(va_arg(args, const char*)); break;
        case 'b': AppendChar(va_arg(args, int32_t) != 0 ? 't' : 'f'); break;
        case 'c': AppendChar(static_cast<char>(va_arg(args, int32_t))); break;
        case 'd': AppendInt(va_arg(args, int32_t), kDecimal); break;
        case 'f': {
            char* text = NumberToString(va_arg(args, double));
            if (text != nullptr) Append(text);
            zvm::systemFree(text);
            break;
        }
        case 'p':
            Append("0x");
            AppendInt(static_cast<int64_t>(reinterpret_cast<uintptr_t>(va_arg(args, void*))), kHex);
            break;
        case 's': Append(va_arg(args, const char*)); break;
        case 'x': AppendInt(int64_t{va_arg(args, int32_t)}, kHex); break;
        default: ZORVEL_ASSERT_FAILED(); break;
        }
    }
}

void ZorvelString::AppendEscaped(const char* text, int movieVersion, bool spaceAsPlus, bool useCodePage) {
    if (text == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    char* converted = nullptr;
    if (movieVersion >= kFirstUnicodeMovieVersion && useCodePage) converted = UTF8ToSystemEncoding(text, true);
    for (const char* p = converted != nullptr ? converted : text; *p != 0; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (IsAlnum(b)) {
            AppendChar(static_cast<char>(b));
        } else if (spaceAsPlus && b == ' ') {
            AppendChar('+');
        } else {
            AppendChar('%');
            AppendChar(HexDigit(b >> 4));
            AppendChar(HexDigit(b));
        }
    }
    zvm::systemFree(converted);
}

void ZorvelString::AppendHighBytesEscaped(const char* text, int movieVersion) {
    if (text == nullptr) return;
    char* converted = nullptr;
    if (movieVersion >= kFirstUnicodeMovieVersion) converted = UTF8ToSystemEncoding(text, true);
    for (const char* p = converted != nullptr ? converted : text; *p != 0; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b >= kFirstHighByte) {
            AppendChar('%');
            AppendChar(HexDigit(b >> 4));
            AppendChar(HexDigit(b));
        } else {
            AppendChar(static_cast<char>(b));
        }
    }
    zvm::systemFree(converted);
}

char* ZorvelString::EscapeUTF8(bool escapeAll) const {
    if (m_length == 0) return nullptr;
    ZorvelString out;
    const char* p = m_buffer;
    const char* end = m_buffer + m_length;
    while (p < end) {
        const auto lead = static_cast<unsigned char>(*p);
        const int n = UTFConversion::ByteTable(lead);
        if (n >= 2) {
            for (int i = 0; i < n && p < end && *p != 0; ++i, ++p) {
                out.AppendChar('%');
                out.AppendChar(HexDigit(static_cast<unsigned char>(*p) >> 4));
                out.AppendChar(HexDigit(static_cast<unsigned char>(*p)));
            }
            continue;
        }
        if (!escapeAll || IsAlnum(lead) || lead == '-' || lead == '.') {
            out.AppendChar(static_cast<char>(lead));
        } else {
            out.AppendChar('%');
            out.AppendChar(HexDigit(lead >> 4));
            out.AppendChar(HexDigit(lead));
        }
        ++p;
    }
    return StrDup(out.c_str());
}
