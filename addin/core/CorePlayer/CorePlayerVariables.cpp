// URL-encoded variable lists: a movie's query string, the result of a variable load, decode().
#include <cstring>

#include "core/CorePlayer/CorePlayer.h"
#include "core/UTFConversion.h"
#include "core/VariableSink.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr int32_t kUtf8Version = 6;
constexpr int32_t kKeepNulEscapeVersion = 8;
constexpr char kCodePageKey[] = "usecodepage";
// The longest a decoded unit can grow: an 8-bit byte of an escaped run becomes three UTF-8 bytes.
constexpr size_t kGrowth = 3;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool HasEscape(const char* p, const char* end) {
    return end - p >= 3 && p[0] == '%' && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "useCodepage", any one character, then "true", at the position (after white space).
bool CodePageAt(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
    const size_t keyLength = sizeof kCodePageKey - 1;
    if (static_cast<size_t>(end - p) < keyLength + 5) return false;
    for (size_t i = 0; i < keyLength; ++i)
        if (Lower(p[i]) != kCodePageKey[i]) return false;
    p += keyLength + 1;
    return Lower(p[0]) == 't' && Lower(p[1]) == 'r' && Lower(p[2]) == 'u' && Lower(p[3]) == 'e';
}

void Append(char** out, const char* bytes, size_t n) {
    std::memcpy(*out, bytes, n);
    *out += n;
}

}  // namespace

const char* CorePlayer::DecodeURLChar(const char* p, const char* end, char** out, int32_t movieVersion, bool codePage,
                                      bool keepEscape, bool reserved, bool escapedRun) {
    const unsigned char lead = static_cast<unsigned char>(*p);
    if (movieVersion >= kUtf8Version && !codePage && lead >= 0xC0) {
        const char* next = p + 1;
        while (next < end && (static_cast<unsigned char>(*next) & 0xC0) == 0x80) ++next;
        Append(out, p, static_cast<size_t>(next - p));
        return next;
    }
    if (*p == '+' && !reserved) {
        *(*out)++ = ' ';
        return p + 1;
    }
    if (*p != '%') {
        *(*out)++ = *p;
        return p + 1;
    }
    if (!HasEscape(p, end)) {
        // The '%' and the digits read are dropped.
        ++p;
        if (p < end && HexValue(*p) >= 0) ++p;
        return p;
    }
    const auto decoded = [](const char* at) { return static_cast<char>(HexValue(at[1]) * 16 + HexValue(at[2])); };
    const char byte = decoded(p);
    if ((byte == 0 && (movieVersion > kKeepNulEscapeVersion || keepEscape)) ||
        (reserved && (byte == '%' || byte == '&' || byte == '+' || byte == '='))) {
        Append(out, p, 3);
        return p + 3;
    }
    if (!escapedRun) {
        *(*out)++ = byte;
        return p + 3;
    }
    // A run of escapes is text of the platform's 8-bit encoding.
    char run[256];
    size_t n = 0;
    while (n + 1 < sizeof run && HasEscape(p, end) && decoded(p) != 0) {
        run[n++] = decoded(p);
        p += 3;
    }
    if (n == 0) {
        *(*out)++ = byte;
        return p + 3;
    }
    run[n] = 0;
    char* utf8 = ConvertToUTF8(run, kTextSystem, true, 0);
    const size_t length = std::strlen(utf8);
    Append(out, utf8, std::min(length, n * kGrowth));
    zvm::systemFree(utf8);
    return p;
}

void CorePlayer::DecodeVariables(VariableSink* target, const char* text, bool useCodePage, int32_t movieVersion,
                                 bool detect, bool escapedRun, VariableSink* vmObject, bool hashEnds) {
    if (target == nullptr || text == nullptr) return;
    const size_t length = std::strlen(text);
    const char* end = text + length;
    bool codePage = useCodePage;
    if (std::strchr(text, '%') != nullptr || !detect) {
        for (const char* p = text; p < end && !codePage; ++p) codePage = CodePageAt(p, end);
    }
    // Plain buffers from the system heap: no destructors between here and a heap failure.
    char* name = static_cast<char*>(zvm::systemAlloc(length * kGrowth + 1));
    char* value = static_cast<char*>(zvm::systemAlloc(length * kGrowth + 1));
    const char* p = text;
    while (p < end && !(hashEnds && *p == '#')) {
        char* out = name;
        while (p < end && *p != '&' && *p != '=' && !(hashEnds && *p == '#'))
            p = DecodeURLChar(p, end, &out, movieVersion, codePage, false, false, escapedRun);
        *out = 0;
        if (p < end && *p == '=') ++p;
        out = value;
        while (p < end && *p != '&' && !(hashEnds && *p == '#'))
            p = DecodeURLChar(p, end, &out, movieVersion, codePage, false, false, escapedRun);
        *out = 0;
        if (p < end && *p == '&') ++p;
        if (name[0] == 0) continue;
        char* scriptName = SystemTextToUTF8(name, movieVersion, codePage);
        char* scriptValue = SystemTextToUTF8(value, movieVersion, codePage);
        if (target->IsLive())
            target->SetStringVariable(scriptName, scriptValue);
        else
            PlayerTrace("Assertion: variable target is gone\n");
        if (vmObject != nullptr) vmObject->SetStringVariable(scriptName, scriptValue);
        zvm::systemFree(scriptName);
        zvm::systemFree(scriptValue);
    }
    zvm::systemFree(name);
    zvm::systemFree(value);
}
