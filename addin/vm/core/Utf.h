#pragma once
// Conversion between UTF-8 bytes and UTF-16 units. Strict mode refuses malformed input; lenient
// mode keeps every undecodable byte as one Latin-1 unit, so nothing is lost. No routine writes a
// terminating NUL.

#include <cstdint>

class Utf {
public:
    // With a buffer: bytes written, or -1 when the next sequence does not fit. Without: bytes needed.
    // Lone surrogates become U+FFFD.
    static int32_t toUtf8(const char16_t* units, int32_t count, uint8_t* out, int32_t capacity);
    // Units written (or needed, without a buffer); -1 when strict mode meets malformed input or the
    // buffer is too small.
    static int32_t toUtf16(const uint8_t* bytes, int32_t count, char16_t* out, int32_t capacity, bool strict);
    // The length (1-6) and value of the one sequence at bytes, 0 when it is not valid. The four- to
    // six-byte forms only with longForms.
    static int32_t decodeSequence(const uint8_t* bytes, int32_t available, uint32_t& codePoint, bool longForms);
    // Bytes written to out (room for 6): 1-6, or 0 for a value of 2^31 or more.
    static int32_t encodeCodePoint(uint32_t codePoint, uint8_t* out);

    static constexpr uint32_t kMaxCodePoint = 0x10FFFF;

    // The length (2-4) and value of the multi-byte form that starts at a lead byte of 0x80 or
    // more, or 0 when it is malformed: a stray continuation byte, a short or broken sequence, an
    // overlong form, a value above U+10FFFF, and in strict mode a lead of 0xF8 or more (lenient
    // mode reads only its low three bits). String creation classifies with the same rules.
    static int32_t decodeForm(const uint8_t* bytes, int32_t remaining, bool strict, uint32_t& value) {
        uint32_t b = bytes[0];
        if (b >= 0xC0 && b <= 0xDF) {
            if (remaining < 2 || !isContinuation(bytes[1])) return 0;
            value = (b & 0x1F) << 6 | (bytes[1] & 0x3F);
            return value >= 0x80 ? 2 : 0;
        }
        if (b >= 0xE0 && b <= 0xEF) {
            if (remaining < 3 || !isContinuation(bytes[1]) || !isContinuation(bytes[2])) return 0;
            value = (b & 0x0F) << 12 | (bytes[1] & 0x3Fu) << 6 | (bytes[2] & 0x3F);
            return value >= 0x800 ? 3 : 0;
        }
        if (b >= 0xF0 && (b <= 0xF7 || !strict)) {
            if (remaining < 4 || !isContinuation(bytes[1]) || !isContinuation(bytes[2]) || !isContinuation(bytes[3])) {
                return 0;
            }
            value = (b & 0x07) << 18 | (bytes[1] & 0x3Fu) << 12 | (bytes[2] & 0x3Fu) << 6 | (bytes[3] & 0x3F);
            // Above U+10FFFF there is no pair for it: malformed like any other bad form.
            return value >= 0x10000 && value <= kMaxCodePoint ? 4 : 0;
        }
        return 0;
    }
    static bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }
    static bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
    static bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
};
