#pragma once

#include <cstdint>

// A non-negative integer of at most 130 32-bit words, least significant word first, for the
// decimal conversions of doubles. Capacity never grows: every operation that can lengthen a value
// answers false instead of writing past it (the value is then not meaningful), so callers choose
// sizes that fit and still cannot overrun on a bad guess.
class WideInt {
public:
    static constexpr int32_t kCapacity = 130;

    WideInt() : m_count(1) { m_words[0] = 0; }

    void setUint64(uint64_t value);
    // The integer part of |value| (finite); false when it does not fit.
    bool setFromDouble(double value);
    bool copyWords(const uint32_t* words, int32_t count);

    int32_t count() const { return m_count; }
    uint32_t word(int32_t index) const { return m_words[index]; }
    bool isZero() const { return m_count == 1 && m_words[0] == 0; }
    int32_t bitLength() const;

    // The nearest double, ties to even; +Infinity beyond the double range.
    double toDouble() const;
    // The nearest double to num / den (den non-zero), ties to even, subnormals and overflow
    // included. NaN only when the scaled operands would not fit (callers keep within range).
    static double ratioToDouble(const WideInt& num, const WideInt& den);

    static int compare(const WideInt& a, const WideInt& b);

    // this = this * factor + addend.
    bool multiplyAdd(uint32_t factor, uint32_t addend);
    // this = this * 10^power (power >= 0).
    bool multiplyPow10(int32_t power);
    // result = a * b; result must not be a or b.
    static bool multiply(const WideInt& a, const WideInt& b, WideInt* result);
    bool shiftLeft(int32_t bits);
    void shiftRight(int32_t bits);
    // result = a + b; result may be a or b.
    static bool add(const WideInt& a, const WideInt& b, WideInt* result);
    // result = the larger minus the smaller; result may be a or b.
    static void subtract(const WideInt& a, const WideInt& b, WideInt* result);
    // Quotient of this / divisor, the remainder left in this. The quotient must be below 2^32
    // (this < divisor * 2^32).
    uint32_t divide(const WideInt& divisor);

private:
    void trim();
    // Up to 128 bits of the value from bit `shift` up.
    unsigned __int128 bitsFrom(int32_t shift) const;
    // this -= other * factor, with this >= other * factor.
    void subtractMultiple(const WideInt& other, uint32_t factor);

    int32_t m_count;
    uint32_t m_words[kCapacity];
};
