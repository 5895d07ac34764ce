#include "platform/PlatformEncoding.h"

#include <iconv.h>
#include <strings.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/PlayerTrace.h"

namespace {

constexpr size_t kOutputChunk = 256;
constexpr char kReplacementUTF8[] = "\xEF\xBF\xBD";

std::mutex g_encodingMutex;
std::string g_testEncoding;

std::string SystemEncodingName() {
    std::lock_guard<std::mutex> lock(g_encodingMutex);
    if (!g_testEncoding.empty()) return g_testEncoding;
    // The environment's locale, without changing the process's.
    static const std::string fromEnvironment = [] {
        std::string name = "ANSI_X3.4-1968";
        if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
            const char* codeset = nl_langinfo_l(CODESET, locale);
            if (codeset != nullptr && *codeset != 0) name = codeset;
            freelocale(locale);
        }
        return name;
    }();
    return fromEnvironment;
}

bool IsLatinEncoding(const std::string& name) {
    for (const char* latin : {"ANSI_X3.4-1968", "ASCII", "ISO-8859-1", "ISO_8859-1", "CP1252", "WINDOWS-1252",
                              "MACINTOSH", "MAC"}) {
        if (strcasecmp(name.c_str(), latin) == 0) return true;
    }
    return false;
}

char* Dup(const std::string& s) {
    // The platform lies below the runtime's allocator: its blocks come from the C heap, which
    // systemFree returns them to.
    auto* block = static_cast<char*>(std::calloc(1, s.size() + 1));
    if (block == nullptr) {
        std::fputs("PlatformEncoding: out of memory\n", stderr);
        std::abort();
    }
    std::memcpy(block, s.data(), s.size());
    return block;
}

// Converts bytes with iconv; each input byte it cannot take is replaced and skipped.
std::string Convert(const char* from, const char* to, const char* data, size_t size, const char* replacement,
                    size_t skipUnit) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ZORVEL_ASSERT_FAILED();
        return std::string();
    }
    std::string out;
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    char chunk[kOutputChunk];
    while (inLeft > 0) {
        char* outPtr = chunk;
        size_t outLeft = sizeof chunk;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(chunk, static_cast<size_t>(outPtr - chunk));
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            out.append(replacement);
            const size_t skip = std::min(inLeft, skipUnit);
            in += skip;
            inLeft -= skip;
        }
    }
    char* outPtr = chunk;
    size_t outLeft = sizeof chunk;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(chunk, static_cast<size_t>(outPtr - chunk));
    iconv_close(cd);
    return out;
}

// Length of the UTF-8 sequence led by b (1 for a stray byte), so a bad character is skipped whole.
size_t SequenceLength(unsigned char b) {
    if (b >= 0xF0) return 4;
    if (b >= 0xE0) return 3;
    if (b >= 0xC0) return 2;
    return 1;
}

}  // namespace

char* SystemEncodingToUTF8(const char* text, int encoding, bool winLatin1) {
    if (text == nullptr || *text == 0) return Dup(std::string());
    std::string from;
    size_t size = std::strlen(text);
    size_t unit = 1;
    switch (encoding) {
        case kEncodingWindowsLatin1: from = "CP1252"; break;
        case kEncodingShiftJIS: from = "SHIFT_JIS"; break;
        case kEncodingPlatformUTF16: {
            from = "UTF-16LE";
            const auto* units = reinterpret_cast<const char16_t*>(text);
            size_t n = 0;
            while (units[n] != 0) ++n;
            size = n * 2;
            unit = 2;
            break;
        }
        case kEncodingSystem: {
            from = SystemEncodingName();
            if (winLatin1 && IsLatinEncoding(from)) from = "CP1252";
            break;
        }
        default: ZORVEL_ASSERT_FAILED(); return Dup(std::string());
    }
    return Dup(Convert(from.c_str(), "UTF-8", text, size, kReplacementUTF8, unit));
}

char* UTF8ToSystemEncoding(const char* text, bool winLatin1) {
    if (text == nullptr || *text == 0) return Dup(std::string());
    std::string to = SystemEncodingName();
    if (IsLatinEncoding(to)) to = winLatin1 ? "CP1252" : "MACINTOSH";
    const size_t size = std::strlen(text);
    // Walk by characters so that one unmappable character gives one '?'.
    std::string out;
    size_t i = 0;
    while (i < size) {
        const size_t n = std::min(SequenceLength(static_cast<unsigned char>(text[i])), size - i);
        const std::string piece = Convert("UTF-8", to.c_str(), text + i, n, "?", n);
        out += piece.empty() ? std::string("?") : piece;
        i += n;
    }
    return Dup(out);
}

void SetSystemEncodingForTesting(const char* name) {
    std::lock_guard<std::mutex> lock(g_encodingMutex);
    g_testEncoding = name != nullptr ? name : "";
}
