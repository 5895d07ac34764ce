#include "vm/core/GlobalFunctions.h"

#include <cmath>

#include "vm/core/String.h"
#include "vm/core/StringBuffer.h"
#include "vm/core/TextWriter.h"
#include "vm/core/Utf.h"
#include "vm/core/ZvmCore.h"

namespace {

// One bit per unit below 128.
struct CharSet {
    uint64_t bits[2] = {};
    constexpr CharSet(const char* chars, bool alphanumeric) {
        if (alphanumeric) {
            for (int c = '0'; c <= '9'; ++c) add(c);
            for (int c = 'A'; c <= 'Z'; ++c) add(c);
            for (int c = 'a'; c <= 'z'; ++c) add(c);
        }
        for (; *chars != 0; ++chars) add(*chars);
    }
    constexpr void add(int c) { bits[c >> 6] |= uint64_t{1} << (c & 63); }
    constexpr bool has(uint32_t c) const { return c < 128 && (bits[c >> 6] >> (c & 63) & 1) != 0; }
};

constexpr CharSet kUnreserved("-_.!~*'()", true);
constexpr CharSet kReserved("#$&+,/:;=?@", false);
constexpr CharSet kEscapeSafe("@*_+-./", true);

int32_t hexValue(uint32_t unit) {
    if (unit >= '0' && unit <= '9') return static_cast<int32_t>(unit - '0');
    if (unit >= 'A' && unit <= 'F') return static_cast<int32_t>(unit - 'A' + 10);
    if (unit >= 'a' && unit <= 'f') return static_cast<int32_t>(unit - 'a' + 10);
    return -1;
}

String* argument(ZvmCore* core, String* s) { return s != nullptr ? s : core->newConstantString("null"); }

// The byte of the escape "%XY" at i, or -1 when the units there do not form one.
int32_t escapedByte(const String* s, int32_t i) {
    if (i + 2 >= s->length() || s->charAt(i) != '%') return -1;
    int32_t high = hexValue(s->charAt(i + 1)), low = hexValue(s->charAt(i + 2));
    return high < 0 || low < 0 ? -1 : high << 4 | low;
}

String* decode(ZvmCore* core, String* s, bool keepReserved) {
    s = argument(core, s);
    const int32_t length = s->length();
    if (length == 0) return core->emptyString();
    const bool longForms = (core->currentBugCompatibility().word0 & CompatFlags::kUriLongForms) != 0;
    zvm::GC* gc = core->gc();
    // Every escape or run decodes to no more units than it has.
    auto* out = static_cast<char16_t*>(gc->alloc(static_cast<size_t>(length) * 2, 0));
    int32_t at = 0;
    bool failed = false;
    for (int32_t i = 0; i < length && !failed;) {
        char16_t unit = s->charAt(i);
        if (unit != '%') {
            out[at++] = unit;
            ++i;
            continue;
        }
        int32_t lead = escapedByte(s, i);
        if (lead < 0) {
            failed = true;
            break;
        }
        if (lead < 0x80) {
            if (keepReserved && kReserved.has(static_cast<uint32_t>(lead))) {
                for (int32_t k = 0; k < 3; ++k) out[at++] = s->charAt(i + k);
            } else {
                out[at++] = static_cast<char16_t>(lead);
            }
            i += 3;
            continue;
        }
        int32_t n = 0;
        while (n < 8 && (lead << n & 0x80) != 0) ++n;
        if (n == 1 || n > 4 || int64_t{i} + 3 * n > length) {
            failed = true;
            break;
        }
        uint8_t bytes[4] = {static_cast<uint8_t>(lead)};
        for (int32_t k = 1; k < n && !failed; ++k) {
            int32_t b = escapedByte(s, i + 3 * k);
            if (b < 0 || !Utf::isContinuation(static_cast<uint8_t>(b))) failed = true;
            bytes[k] = static_cast<uint8_t>(b);
        }
        uint32_t cp = 0;
        if (failed || Utf::decodeSequence(bytes, n, cp, longForms) == 0 || cp > Utf::kMaxCodePoint) {
            failed = true;
            break;
        }
        if (cp > 0xFFFF) {
            out[at++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out[at++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out[at++] = static_cast<char16_t>(cp);
        }
        i += 3 * n;
    }
    String* result = failed ? nullptr : core->newStringUTF16(out, at);
    gc->free(out);
    return result;
}

String* encode(ZvmCore* core, String* s, bool keepReserved) {
    s = argument(core, s);
    const int32_t length = s->length();
    StringBuffer buffer(core->gc());
    TextWriter writer(core);
    writer.setOutput(&buffer);
    // Every unit counts, a NUL too.
    for (int32_t i = 0; i < length; ++i) {
        uint32_t c = s->charAt(i);
        if (kUnreserved.has(c) || (keepReserved && kReserved.has(c))) {
            writer.writeByte(static_cast<uint8_t>(c));
            continue;
        }
        if (Utf::isLowSurrogate(c)) return nullptr;
        uint32_t cp = c;
        if (Utf::isHighSurrogate(c)) {
            if (i + 1 >= length || !Utf::isLowSurrogate(s->charAt(i + 1))) return nullptr;
            cp = (c - 0xD800) * 0x400 + (s->charAt(i + 1) - 0xDC00u) + 0x10000;
            ++i;
        }
        uint8_t bytes[6];
        int32_t n = Utf::encodeCodePoint(cp, bytes);
        for (int32_t k = 0; k < n; ++k) writer.writeCString("%").writeHexByte(bytes[k]);
    }
    return core->newStringUTF8(buffer.c_str(), buffer.length());
}

}  // namespace

String* GlobalFunctions::decodeURI(ZvmCore* core, String* uri) { return decode(core, uri, true); }

String* GlobalFunctions::decodeURIComponent(ZvmCore* core, String* uri) { return decode(core, uri, false); }

String* GlobalFunctions::encodeURI(ZvmCore* core, String* uri) { return encode(core, uri, true); }

String* GlobalFunctions::encodeURIComponent(ZvmCore* core, String* uri) { return encode(core, uri, false); }

String* GlobalFunctions::escape(ZvmCore* core, String* s) {
    s = argument(core, s);
    StringBuffer buffer(core->gc());
    TextWriter writer(core);
    writer.setOutput(&buffer);
    for (int32_t i = 0; i < s->length(); ++i) {
        char16_t c = s->charAt(i);
        if (kEscapeSafe.has(c)) {
            writer.writeByte(static_cast<uint8_t>(c));
        } else if (c >= 256) {
            writer.writeCString("%u").writeHexWord(c);
        } else {
            writer.writeCString("%").writeHexByte(static_cast<uint8_t>(c));
        }
    }
    return core->newStringUTF8(buffer.c_str(), buffer.length());
}

String* GlobalFunctions::unescape(ZvmCore* core, String* s) {
    s = argument(core, s);
    const int32_t length = s->length();
    String* result = core->emptyString();
    for (int32_t i = 0; i < length;) {
        char16_t unit = s->charAt(i);
        int32_t digits = 0;
        int32_t from = i + 1;
        if (unit == '%') {
            if (i < length - 5 && s->charAt(i + 1) == 'u') {
                digits = 4, from = i + 2;
            } else if (i + 3 <= length) {
                digits = 2;
            }
        }
        int32_t value = digits > 0 ? 0 : -1;
        for (int32_t k = 0; k < digits && value >= 0; ++k) {
            int32_t d = hexValue(s->charAt(from + k));
            value = d < 0 ? -1 : value << 4 | d;
        }
        if (value >= 0) {
            unit = static_cast<char16_t>(value);
            i = from + digits;
        } else {
            ++i;
        }
        result = String::appendChars(result, nullptr, &unit, 1, String::k16);
    }
    return result;
}

bool GlobalFunctions::isNaN(double n) { return std::isnan(n); }

bool GlobalFunctions::isFinite(double n) { return std::isfinite(n); }
