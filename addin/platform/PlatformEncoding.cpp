#include "platform/PlatformEncoding.h"

#include <langinfo.h>
#include <locale.h>
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/PlayerTrace.h"

namespace {

constexpr uint32_t kMaxUnits = 0x7FFFFFFF;
constexpr char kMacRoman[] = "macintosh";
constexpr char kShiftJIS[] = "Shift_JIS";

// Windows-1252's bytes 0x80-0x9F; its five holes keep their own code points.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The same as UTF-8: its length (2 or 3) and bytes.
struct Entry {
    unsigned char length;
    unsigned char bytes[3];
};
struct Table {
    Entry entries[32];
    constexpr Table() : entries() {
        for (int i = 0; i < 32; ++i) {
            const char16_t c = kHighControls[i];
            if (c < 0x800) {
                entries[i] = {
                    2, {static_cast<unsigned char>(0xC0 | (c >> 6)), static_cast<unsigned char>(0x80 | (c & 0x3F)), 0}};
            } else {
                entries[i] = {3,
                              {static_cast<unsigned char>(0xE0 | (c >> 12)),
                               static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)),
                               static_cast<unsigned char>(0x80 | (c & 0x3F))}};
            }
        }
    }
};
constexpr Table kWindowsLatinTable;

std::mutex g_encodingMutex;
std::string g_testEncoding;

[[noreturn]] void OutOfMemory() {
    std::fputs("error: out of memory\n", stderr);
    std::abort();
}

// A zeroed block of the C heap, which systemFree returns them to: the platform lies below the
// runtime's allocator.
void* Block(size_t bytes) {
    void* block = std::calloc(1, bytes);
    if (block == nullptr) OutOfMemory();
    return block;
}

char* Dup(const char* data, size_t size) {
    auto* block = static_cast<char*>(Block(size + 2));  // two zeros end UTF-16 text as well
    std::memcpy(block, data, size);
    return block;
}
char* Dup(const std::string& s) { return Dup(s.data(), s.size()); }

char16_t* Dup16(const char16_t* units, size_t count, uint32_t* outLength) {
    if (count > kMaxUnits) OutOfMemory();
    auto* block = static_cast<char16_t*>(Block((count + 1) * sizeof(char16_t)));
    if (count > 0) std::memcpy(block, units, count * sizeof(char16_t));
    if (outLength != nullptr) *outLength = static_cast<uint32_t>(count);
    return block;
}

size_t Units16(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

bool IsLatinName(const std::string& name) {
    for (const char* latin : {"ANSI_X3.4-1968", "US-ASCII", "ASCII", "ISO-8859-1", "ISO_8859-1", "latin1",
                              "windows-1252", "CP1252", "macintosh", "MAC", "MacRoman"}) {
        if (ucnv_compareNames(name.c_str(), latin) == 0) return true;
    }
    return false;
}

// Text of a legacy encoding to UTF-16; false when the encoding rejects a byte.
bool DecodeICU(const char* name, const char* data, size_t size, std::u16string* out) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    if (U_FAILURE(status)) return false;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    out->assign(size + 1, u'\0');  // enough for the encodings in use; a longer result is measured
    int32_t n = ucnv_toUChars(converter, reinterpret_cast<UChar*>(out->data()), static_cast<int32_t>(out->size()), data,
                              static_cast<int32_t>(size), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out->assign(static_cast<size_t>(n) + 1, u'\0');
        n = ucnv_toUChars(converter, reinterpret_cast<UChar*>(out->data()), static_cast<int32_t>(out->size()), data,
                          static_cast<int32_t>(size), &status);
    }
    ucnv_close(converter);
    if (U_FAILURE(status)) return false;
    out->resize(static_cast<size_t>(n));
    return true;
}

// UTF-16 to a legacy encoding with '?' for what it cannot hold.
bool EncodeICU(const char* name, const std::u16string& text, std::string* out) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    if (U_FAILURE(status)) return false;
    ucnv_setSubstChars(converter, "?", 1, &status);
    ucnv_setFallback(converter, false);
    const int32_t capacity = static_cast<int32_t>(
        std::min<size_t>(static_cast<size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(text.size(), 4)), kMaxUnits));
    out->assign(static_cast<size_t>(capacity), '\0');
    const int32_t n = ucnv_fromUChars(converter, out->data(), capacity, reinterpret_cast<const UChar*>(text.data()),
                                      static_cast<int32_t>(text.size()), &status);
    ucnv_close(converter);
    if (U_FAILURE(status)) return false;
    out->resize(static_cast<size_t>(n));
    return true;
}

bool UTF8To16(const char* text, size_t size, std::u16string* out) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(nullptr, 0, &n, text, static_cast<int32_t>(size), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
    status = U_ZERO_ERROR;
    out->assign(static_cast<size_t>(n), u'\0');
    u_strFromUTF8(reinterpret_cast<UChar*>(out->data()), n, &n, text, static_cast<int32_t>(size), &status);
    return U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string UTF16To8(const char16_t* units, size_t count) {
    std::string out;
    out.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Kind 3 bytes to UTF-16 through the runtime's table.
std::u16string LatinTo16(const char* text, size_t size) {
    std::u16string out(size, u'\0');
    for (size_t i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        out[i] = b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : static_cast<char16_t>(b);
    }
    return out;
}

// UTF-8 to Windows-1252, one output byte per step.
std::string UTF8ToWindowsLatin(const unsigned char* p, size_t size) {
    std::string out;
    out.reserve(size);
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = p[i];
        if (lead < 0xC1) {
            out += static_cast<char>(lead);
            ++i;
        } else if (lead <= 0xC3) {
            if (i + 1 >= size) {
                out += '?';
                ++i;
            } else {
                out += static_cast<char>((lead * 64 + p[i + 1] % 64) % 256);
                i += 2;
            }
        } else {
            int match = -1;
            for (int k = 0; k < 32 && match < 0; ++k) {
                const Entry& e = kWindowsLatinTable.entries[k];
                if (e.bytes[0] == lead && i + e.length <= size && std::memcmp(p + i, e.bytes, e.length) == 0) match = k;
            }
            if (match >= 0) {
                out += static_cast<char>(0x80 + match);
                i += kWindowsLatinTable.entries[match].length;
            } else {
                out += '?';
                const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : lead < 0xFC ? 5 : 6;
                i += std::min(length, size - i);
            }
        }
    }
    return out;
}

// The converter of a kind; empty for an unknown kind, "1252" for the runtime's own table.
std::string ConverterName(int kind, bool preferWindowsLatin) {
    switch (kind) {
    case kEncodingLatin: return preferWindowsLatin ? "1252" : kMacRoman;
    case kEncodingShiftJIS: return kShiftJIS;
    case kEncodingPlatformUTF16: return "UTF-16";
    case kEncodingSystem:
        if (IsLatinSystemEncoding()) return preferWindowsLatin ? "1252" : kMacRoman;
        return SystemEncodingName();
    default: return std::string();
    }
}

// A Windows code page's converter name, or Mac Roman when ICU knows none.
std::string CodePageName(int codePage) {
    switch (codePage) {
    case 65001: return "UTF-8";
    case 20127: return "US-ASCII";
    case 10000: return kMacRoman;
    case 932: return "windows-932";
    // Code pages ICU knows by their standard names only.
    case 28591: return "ISO-8859-1";
    case 38598: return "ISO-8859-8-I";
    case 20932:
    case 51932: return "EUC-JP";
    case 50220:
    case 50221:
    case 50222: return "ISO-2022-JP";
    case 50225: return "ISO-2022-KR";
    case 51936: return "EUC-CN";
    case 52936: return "HZ";
    default: break;
    }
    for (const std::string& name :
         {"windows-" + std::to_string(codePage), "cp" + std::to_string(codePage), "ibm-" + std::to_string(codePage)}) {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(name.c_str(), &status);
        if (U_SUCCESS(status)) {
            ucnv_close(converter);
            return name;
        }
    }
    return kMacRoman;
}

}  // namespace

std::string SystemEncodingName() {
    std::lock_guard<std::mutex> lock(g_encodingMutex);
    if (!g_testEncoding.empty()) return g_testEncoding;
    // The environment's locale, without changing the process's.
    static const std::string fromEnvironment = [] {
        std::string name = "US-ASCII";
        if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
            const char* codeset = nl_langinfo_l(CODESET, locale);
            if (codeset != nullptr && *codeset != 0) name = codeset;
            freelocale(locale);
        }
        return name;
    }();
    return fromEnvironment;
}

bool IsLatinSystemEncoding() { return IsLatinName(SystemEncodingName()); }

void SetSystemEncodingForTesting(const char* name) {
    std::lock_guard<std::mutex> lock(g_encodingMutex);
    g_testEncoding = name != nullptr ? name : "";
}

char16_t* ConvertPlatformToUTF16(const char* text, int kind, bool preferWindowsLatin, uint32_t* outLength) {
    uint32_t ignored = 0;
    if (outLength == nullptr) outLength = &ignored;
    const std::string name = ConverterName(kind, preferWindowsLatin);
    if (name.empty()) ZORVEL_ASSERT_FAILED();
    if (name.empty() || text == nullptr || *text == 0) return Dup16(nullptr, 0, outLength);
    if (kind == kEncodingPlatformUTF16) {
        const auto* units = reinterpret_cast<const char16_t*>(text);
        return Dup16(units, Units16(units), outLength);
    }
    const size_t size = std::strlen(text);
    if (size > kMaxUnits) OutOfMemory();
    std::u16string units;
    if (name == "1252")
        units = LatinTo16(text, size);
    else if (!DecodeICU(name.c_str(), text, size, &units))
        units.clear();
    return Dup16(units.data(), units.size(), outLength);
}

char* ConvertPlatformToUTF8(const char* text, int kind, bool preferWindowsLatin) {
    if (text == nullptr || *text == 0) return Dup(std::string());
    if (kind == kEncodingLatin) {
        const size_t size = std::strlen(text);
        const std::u16string units = LatinTo16(text, size);
        return Dup(UTF16To8(units.data(), units.size()));
    }
    if (kind < kEncodingShiftJIS || kind > kEncodingSystem) {
        ZORVEL_ASSERT_FAILED();
        return Dup(std::string());
    }
    uint32_t length = 0;
    char16_t* units = ConvertPlatformToUTF16(text, kind, preferWindowsLatin, &length);
    char* result = Dup(UTF16To8(units, length));
    std::free(units);
    return result;
}

char* ConvertUTF8ToPlatform(const char* text, int kind, bool preferWindowsLatin) {
    const std::string name = ConverterName(kind, preferWindowsLatin);
    if (name.empty()) {
        ZORVEL_ASSERT_FAILED();
        return Dup(std::string());
    }
    if (text == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return Dup(std::string());
    }
    const size_t size = std::strlen(text);
    if (name == "1252") return Dup(UTF8ToWindowsLatin(reinterpret_cast<const unsigned char*>(text), size));
    std::u16string units;
    if (!UTF8To16(text, size, &units)) return Dup(std::string());
    if (kind == kEncodingPlatformUTF16)
        return Dup(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(char16_t));
    std::string out;
    if (!EncodeICU(name.c_str(), units, &out)) out.clear();
    return Dup(out);
}

char* UTF8ToSystemEncoding(const char* text, bool preferWindowsLatin) {
    if (text == nullptr || *text == 0) return Dup(std::string());
    return ConvertUTF8ToPlatform(text, kEncodingSystem, preferWindowsLatin);
}

char* NormalizeToNFC(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t size = std::strlen(text);
    std::u16string units;
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status) || !UTF8To16(text, size, &units)) return Dup(text, size);
    std::u16string normal(units.size() * 3 + 1, u'\0');
    const int32_t n =
        unorm2_normalize(nfc, reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
                         reinterpret_cast<UChar*>(normal.data()), static_cast<int32_t>(normal.size()), &status);
    if (U_FAILURE(status) || (n == 0 && size > 0)) return Dup(text, size);
    return Dup(UTF16To8(normal.data(), static_cast<size_t>(n)));
}

char* UTF16ToCodePage(const char16_t* text, int codePage) {
    if (text == nullptr) return Dup(std::string());
    const size_t count = Units16(text);
    if (codePage == kCodePageUTF16LE || codePage == kCodePageUTF16BE) {
        std::u16string units(text, count);
        if (codePage == kCodePageUTF16BE) {
            for (char16_t& u : units) u = static_cast<char16_t>((u >> 8) | (u << 8));
        }
        return Dup(reinterpret_cast<const char*>(units.data()), count * sizeof(char16_t));
    }
    std::string out;
    if (!EncodeICU(CodePageName(codePage).c_str(), std::u16string(text, count), &out) || out.empty())
        out = UTF16To8(text, count);
    return Dup(out);
}

char16_t* CodePageToUTF16(const char* text, int codePage) {
    if (text == nullptr) return Dup16(nullptr, 0, nullptr);
    if (codePage == kCodePageUTF16LE || codePage == kCodePageUTF16BE) {
        const auto* units = reinterpret_cast<const char16_t*>(text);
        const size_t count = Units16(units);
        char16_t* copy = Dup16(units, count, nullptr);
        if (codePage == kCodePageUTF16BE) {
            for (size_t i = 0; i < count; ++i) copy[i] = static_cast<char16_t>((copy[i] >> 8) | (copy[i] << 8));
        }
        return copy;
    }
    const size_t size = std::strlen(text);
    std::u16string units;
    if (!DecodeICU(CodePageName(codePage).c_str(), text, size, &units) && !UTF8To16(text, size, &units)) units.clear();
    return Dup16(units.data(), units.size(), nullptr);
}

std::u16string ShortenWithMiddleEllipsis(const std::u16string& text, uint32_t maxLength) {
    if (maxLength < 3) maxLength = 3;
    if (maxLength >= text.size()) return text;
    const size_t keep = (maxLength - 3) / 2;
    return text.substr(0, keep) + u"..." + text.substr(text.size() - keep);
}
