#include "vm/core/DigitGenerator.h"
#include "vm/core/NumberUtils.h"

#include <cmath>
#include <cstring>

namespace {

// Digits of the longest text: 309 integer digits and 20 fraction digits in fixed mode, and the
// rounding carry.
constexpr int32_t kMaxDigits = 340;
constexpr int32_t kToStringPlainMax = 21;  // ToString is plain for 1 <= k <= 21
constexpr int32_t kToStringSmallMin = -5;  // and "0.000ddd" for -5 <= k <= 0

// A text being written; it never writes past its capacity (the capacity is chosen so that it
// never has to stop).
struct TextOut {
    char* text;
    int32_t length;

    void put(char c) {
        if (length < NumberUtils::kDoubleTextCapacity) text[length++] = c;
    }
    void put(const char* chars, int32_t count) {
        for (int32_t i = 0; i < count; ++i) put(chars[i]);
    }
    void zeros(int32_t count) {
        for (int32_t i = 0; i < count; ++i) put('0');
    }
    void digits(const char* chars, int32_t count, int32_t from, int32_t to) {
        // Positions past the generated digits are zeros.
        for (int32_t i = from; i < to; ++i) put(i < count ? chars[i] : '0');
    }
    void exponent(int32_t value) {
        if (value == 0) return;
        put('e');
        put(value > 0 ? '+' : '-');
        char buffer[NumberUtils::kIntegerTextCapacity];
        int32_t size = NumberUtils::kIntegerTextCapacity;
        const char* start = NumberUtils::formatInteger(value < 0 ? -value : value, buffer, &size, 10, false);
        put(start, size);
    }
};

// The decimal digits of a double as characters, with k the count of digits before the point.
struct Digits {
    char chars[kMaxDigits + 1];
    int32_t count = 0;
    int32_t k = 1;

    // Draws `wanted` digits (zeros once the generator is done) and rounds on the next one, half
    // up; a carry out of the first digit gives a 1 and one more digit before the point (`grow`:
    // one digit more in all, else the same count).
    void draw(DigitGenerator& generator, int32_t wanted, bool grow) {
        if (wanted > kMaxDigits - 1) wanted = kMaxDigits - 1;
        bool done = false;
        auto next = [&]() -> char {
            const int32_t digit = done ? -1 : generator.nextDigit();
            if (digit < 0) done = true;
            return static_cast<char>('0' + (digit < 0 ? 0 : digit));
        };
        for (count = 0; count < wanted; ++count) chars[count] = next();
        if (next() < '5') return;
        int32_t i = count - 1;
        while (i >= 0 && chars[i] == '9') chars[i--] = '0';
        if (i >= 0) {
            ++chars[i];
            return;
        }
        chars[0] = '1';
        if (grow || count == 0) chars[count++] = '0';
        ++k;
    }
};

void writeExponential(TextOut& out, const Digits& d, int32_t significant) {
    out.digits(d.chars, d.count, 0, 1);
    if (significant > 1) {
        out.put('.');
        out.digits(d.chars, d.count, 1, significant);
    }
    out.exponent(d.k - 1);
}

void writeToString(TextOut& out, double magnitude) {
    DigitGenerator generator(magnitude, false, 0);
    Digits d;
    d.k = generator.decimalExponent();
    for (int32_t digit = generator.nextDigit(); digit >= 0 && d.count < kMaxDigits; digit = generator.nextDigit()) {
        d.chars[d.count++] = static_cast<char>('0' + digit);
    }
    if (d.k >= 1 && d.k <= kToStringPlainMax) {
        out.digits(d.chars, d.count, 0, d.k);
        if (d.count > d.k) {
            out.put('.');
            out.digits(d.chars, d.count, d.k, d.count);
        }
    } else if (d.k <= 0 && d.k >= kToStringSmallMin) {
        out.put("0.", 2);
        out.zeros(-d.k);
        out.digits(d.chars, d.count, 0, d.count);
    } else {
        writeExponential(out, d, d.count);
    }
}

void writeFixed(TextOut& out, double magnitude, int precision, uint32_t compatFlags) {
    DigitGenerator generator(magnitude, true, precision);
    Digits d;
    d.k = magnitude == 0.0 ? 1 : generator.decimalExponent();
    if (d.k >= 1) {
        d.draw(generator, magnitude == 0.0 ? 0 : d.k + precision, true);
        out.digits(d.chars, d.count, 0, d.k);
        if (precision > 0) {
            out.put('.');
            out.digits(d.chars, d.count, d.k, d.k + precision);
        }
        return;
    }
    const int32_t leadingZeros = -d.k;
    if (leadingZeros < precision) {
        // A significant digit falls within the precision: round on the digit after the last.
        d.draw(generator, precision - leadingZeros, true);
        const int32_t zeros = -d.k;  // one fewer after a carry
        if (d.k >= 1) {
            out.digits(d.chars, d.count, 0, d.k);
            out.put('.');
            out.digits(d.chars, d.count, d.k, d.count);
        } else {
            out.put("0.", 2);
            out.zeros(zeros);
            out.digits(d.chars, d.count, 0, d.count);
        }
        return;
    }
    // The leading zeros fill every fraction position. The first significant digit decides when it
    // is the first one dropped; further right the text rounds to zero. Older content rounds on it
    // wherever it lies, and its precision 0 keeps the point.
    const bool noPoint = (compatFlags & NumberUtils::kCompatFixedNoPoint) != 0;
    const bool decides = !noPoint || leadingZeros == precision;
    const bool up = decides && generator.nextDigit() >= 5;
    if (precision == 0) {
        out.put(up ? '1' : '0');
        if (!noPoint) out.put('.');
        return;
    }
    out.put("0.", 2);
    out.zeros(precision - 1);
    out.put(up ? '1' : '0');
}

void writePrecision(TextOut& out, double magnitude, int precision) {
    DigitGenerator generator(magnitude, true, precision);
    Digits d;
    d.k = magnitude == 0.0 ? 1 : generator.decimalExponent();
    d.draw(generator, magnitude == 0.0 ? 0 : precision, false);
    if (d.k < 1) {
        out.put("0.", 2);
        out.zeros(-d.k);
        out.digits(d.chars, d.count, 0, precision);
    } else if (precision < d.k) {
        writeExponential(out, d, precision);
    } else {
        out.digits(d.chars, d.count, 0, d.k);
        if (precision > d.k) {
            out.put('.');
            out.digits(d.chars, d.count, d.k, precision);
        }
    }
}

void writeExponentialMode(TextOut& out, double magnitude, int precision) {
    DigitGenerator generator(magnitude, true, precision);
    Digits d;
    d.k = magnitude == 0.0 ? 1 : generator.decimalExponent();
    d.draw(generator, magnitude == 0.0 ? 0 : precision + 1, false);
    writeExponential(out, d, precision + 1);
}

}  // namespace

int32_t NumberUtils::formatDouble(double value, int mode, int precision, uint32_t compatFlags, char* text) {
    TextOut out{text, 0};
    if (std::isnan(value)) {
        out.put("NaN", 3);
        return out.length;
    }
    if (std::isinf(value)) {
        if (value < 0) out.put('-');
        out.put("Infinity", 8);
        return out.length;
    }
    if (mode == kModeToString && value == std::floor(value) && value > -2147483648.0 && value <= 2147483647.0) {
        int32_t size = kDoubleTextCapacity;
        const char* start = formatInteger(static_cast<int64_t>(value), text, &size, 10, false);
        std::memmove(text, start, static_cast<size_t>(size));
        return size;
    }
    if (value < 0) out.put('-');
    const double magnitude = std::fabs(value);
    switch (mode) {
    case kModeFixed: writeFixed(out, magnitude, precision, compatFlags); break;
    case kModePrecision: writePrecision(out, magnitude, precision); break;
    case kModeExponential: writeExponentialMode(out, magnitude, precision); break;
    default: writeToString(out, magnitude); break;
    }
    return out.length;
}
