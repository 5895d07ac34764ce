#include "vm/core/WideInt.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int32_t kMantissaBits = 53;
constexpr int32_t kMinNormalExponent = -1022;  // of the leading bit
constexpr uint32_t kTenToNine = 1000000000u;
constexpr uint32_t kSmallPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The nearest double to (q + a sticky fraction below its last bit) * 2^exponent. q carries at
// least 55 significant bits whenever sticky is set, so the fraction lies below the rounding bit.
double roundToDouble(uint64_t q, bool sticky, int32_t exponent) {
    if (q == 0) return 0.0;
    const int32_t length = 64 - std::countl_zero(q);
    const int32_t top = exponent + length - 1;
    int32_t keep = top >= kMinNormalExponent ? kMantissaBits : top + 1075;
    if (keep < 0) return 0.0;
    const int32_t drop = length - keep;
    if (drop <= 0) return std::ldexp(static_cast<double>(q), exponent);
    uint64_t mantissa = drop >= 64 ? 0 : q >> drop;
    const uint64_t rest = drop >= 64 ? q : q & ((uint64_t{1} << drop) - 1);
    const uint64_t half = uint64_t{1} << (drop - 1);
    if (rest > half || (rest == half && (sticky || (mantissa & 1) != 0))) ++mantissa;
    return std::ldexp(static_cast<double>(mantissa), exponent + drop);
}

}  // namespace

void WideInt::setUint64(uint64_t value) {
    m_words[0] = static_cast<uint32_t>(value);
    m_words[1] = static_cast<uint32_t>(value >> 32);
    m_count = m_words[1] != 0 ? 2 : 1;
}

bool WideInt::setFromDouble(double value) {
    value = std::floor(std::fabs(value));
    if (!std::isfinite(value)) return false;
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);
    if (exponent <= 64) {
        setUint64(static_cast<uint64_t>(value));
        return true;
    }
    setUint64(static_cast<uint64_t>(std::ldexp(fraction, kMantissaBits)));
    return shiftLeft(exponent - kMantissaBits);
}

bool WideInt::copyWords(const uint32_t* words, int32_t count) {
    if (count < 1 || count > kCapacity) return false;
    std::memcpy(m_words, words, sizeof(uint32_t) * static_cast<size_t>(count));
    m_count = count;
    trim();
    return true;
}

void WideInt::trim() {
    while (m_count > 1 && m_words[m_count - 1] == 0) --m_count;
}

int32_t WideInt::bitLength() const {
    const uint32_t top = m_words[m_count - 1];
    return (m_count - 1) * 32 + (32 - std::countl_zero(top));
}

double WideInt::toDouble() const {
    const int32_t length = bitLength();
    if (length <= 64) {
        const uint64_t low = m_words[0] | (m_count > 1 ? static_cast<uint64_t>(m_words[1]) << 32 : 0);
        return roundToDouble(low, false, 0);
    }
    // The leading 64 bits and whether anything below them is set.
    const int32_t shift = length - 64;
    WideInt leading = *this;
    leading.shiftRight(shift);
    const uint64_t q = leading.m_words[0] | static_cast<uint64_t>(leading.m_words[1]) << 32;
    const int32_t wordShift = shift / 32;
    const int32_t bitShift = shift % 32;
    bool sticky = bitShift != 0 && (m_words[wordShift] & ((1u << bitShift) - 1)) != 0;
    for (int32_t i = 0; i < wordShift && !sticky; ++i) sticky = m_words[i] != 0;
    return roundToDouble(q, sticky, shift);
}

double WideInt::ratioToDouble(const WideInt& num, const WideInt& den) {
    if (num.isZero()) return 0.0;
    // Scale so that the quotient has 63 or 64 bits, then divide it out in two 32-bit steps.
    const int32_t scale = 63 + den.bitLength() - num.bitLength();
    WideInt a = num;
    WideInt b = den;
    if (!a.shiftLeft(scale > 0 ? scale : 0) || !b.shiftLeft(scale < 0 ? -scale : 0)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    WideInt high = b;
    if (!high.shiftLeft(32)) return std::numeric_limits<double>::quiet_NaN();
    const uint64_t q1 = a.divide(high);
    const uint64_t q0 = a.divide(b);
    return roundToDouble((q1 << 32) | q0, !a.isZero(), -scale);
}

int WideInt::compare(const WideInt& a, const WideInt& b) {
    if (a.m_count != b.m_count) return a.m_count < b.m_count ? -1 : 1;
    for (int32_t i = a.m_count - 1; i >= 0; --i) {
        if (a.m_words[i] != b.m_words[i]) return a.m_words[i] < b.m_words[i] ? -1 : 1;
    }
    return 0;
}

bool WideInt::multiplyAdd(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (int32_t i = 0; i < m_count; ++i) {
        const uint64_t product = static_cast<uint64_t>(m_words[i]) * factor + carry;
        m_words[i] = static_cast<uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0) {
        if (m_count == kCapacity) return false;
        m_words[m_count++] = static_cast<uint32_t>(carry);
    }
    trim();
    return true;
}

bool WideInt::multiplyPow10(int32_t power) {
    for (; power >= 9; power -= 9) {
        if (!multiplyAdd(kTenToNine, 0)) return false;
    }
    return power == 0 || multiplyAdd(kSmallPowersOfTen[power], 0);
}

bool WideInt::multiply(const WideInt& a, const WideInt& b, WideInt* result) {
    const int32_t count = a.m_count + b.m_count;
    if (count - 1 > kCapacity) return false;
    const int32_t room = count < kCapacity ? count : kCapacity;
    std::memset(result->m_words, 0, sizeof(uint32_t) * static_cast<size_t>(room));
    for (int32_t i = 0; i < a.m_count; ++i) {
        uint64_t carry = 0;
        const uint64_t factor = a.m_words[i];
        for (int32_t j = 0; j < b.m_count; ++j) {
            const uint64_t sum = factor * b.m_words[j] + result->m_words[i + j] + carry;
            result->m_words[i + j] = static_cast<uint32_t>(sum);
            carry = sum >> 32;
        }
        const int32_t top = i + b.m_count;
        if (top < kCapacity) {
            result->m_words[top] = static_cast<uint32_t>(carry);
        } else if (carry != 0) {
            return false;
        }
    }
    result->m_count = room;
    result->trim();
    return true;
}

bool WideInt::shiftLeft(int32_t bits) {
    if (bits <= 0 || isZero()) return true;
    const int32_t wordShift = bits / 32;
    const int32_t bitShift = bits % 32;
    const uint32_t spill = bitShift == 0 ? 0 : m_words[m_count - 1] >> (32 - bitShift);
    const int32_t count = m_count + wordShift + (spill != 0 ? 1 : 0);
    if (count > kCapacity) return false;
    if (spill != 0) m_words[count - 1] = spill;
    for (int32_t i = m_count - 1; i >= 0; --i) {
        const uint32_t low = bitShift != 0 && i > 0 ? m_words[i - 1] >> (32 - bitShift) : 0;
        m_words[i + wordShift] = (m_words[i] << bitShift) | low;
    }
    for (int32_t i = 0; i < wordShift; ++i) m_words[i] = 0;
    m_count = count;
    return true;
}

void WideInt::shiftRight(int32_t bits) {
    if (bits <= 0) return;
    const int32_t wordShift = bits / 32;
    const int32_t bitShift = bits % 32;
    if (wordShift >= m_count) {
        m_count = 1;
        m_words[0] = 0;
        return;
    }
    const int32_t count = m_count - wordShift;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t high =
            bitShift != 0 && i + wordShift + 1 < m_count ? m_words[i + wordShift + 1] << (32 - bitShift) : 0;
        m_words[i] = (m_words[i + wordShift] >> bitShift) | high;
    }
    m_count = count;
    trim();
}

bool WideInt::add(const WideInt& a, const WideInt& b, WideInt* result) {
    const WideInt& longer = a.m_count >= b.m_count ? a : b;
    const WideInt& shorter = a.m_count >= b.m_count ? b : a;
    const int32_t longCount = longer.m_count;
    const int32_t shortCount = shorter.m_count;
    uint64_t carry = 0;
    for (int32_t i = 0; i < longCount; ++i) {
        const uint64_t sum =
            static_cast<uint64_t>(longer.m_words[i]) + (i < shortCount ? shorter.m_words[i] : 0) + carry;
        result->m_words[i] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
    }
    result->m_count = longCount;
    if (carry != 0) {
        if (longCount == kCapacity) return false;
        result->m_words[result->m_count++] = 1;
    }
    return true;
}

void WideInt::subtract(const WideInt& a, const WideInt& b, WideInt* result) {
    const bool aLarger = compare(a, b) >= 0;
    const WideInt& larger = aLarger ? a : b;
    const WideInt& smaller = aLarger ? b : a;
    const int32_t largeCount = larger.m_count;
    const int32_t smallCount = smaller.m_count;
    int64_t borrow = 0;
    for (int32_t i = 0; i < largeCount; ++i) {
        const int64_t difference =
            static_cast<int64_t>(larger.m_words[i]) - (i < smallCount ? smaller.m_words[i] : 0) - borrow;
        result->m_words[i] = static_cast<uint32_t>(difference);
        borrow = difference < 0 ? 1 : 0;
    }
    result->m_count = largeCount;
    result->trim();
}

void WideInt::subtractMultiple(const WideInt& other, uint32_t factor) {
    uint64_t carry = 0;
    int64_t borrow = 0;
    for (int32_t i = 0; i < m_count; ++i) {
        uint64_t product = carry;
        if (i < other.m_count) product += static_cast<uint64_t>(other.m_words[i]) * factor;
        carry = product >> 32;
        const int64_t difference = static_cast<int64_t>(m_words[i]) - static_cast<uint32_t>(product) - borrow;
        m_words[i] = static_cast<uint32_t>(difference);
        borrow = difference < 0 ? 1 : 0;
    }
    trim();
}

uint32_t WideInt::divide(const WideInt& divisor) {
    if (compare(*this, divisor) < 0) return 0;
    // The estimate divides the leading bits at the divisor's top 64: at most one or two short.
    const int32_t length = divisor.bitLength();
    const int32_t shift = length > 64 ? length - 64 : 0;
    const unsigned __int128 top = bitsFrom(shift);
    const unsigned __int128 divisorTop = divisor.bitsFrom(shift);
    unsigned __int128 estimate = top / (shift == 0 ? divisorTop : divisorTop + 1);
    if (estimate > 0xFFFFFFFFu) estimate = 0xFFFFFFFFu;
    uint32_t quotient = static_cast<uint32_t>(estimate);
    if (quotient != 0) subtractMultiple(divisor, quotient);
    while (compare(*this, divisor) >= 0) {
        subtract(*this, divisor, this);
        ++quotient;
    }
    return quotient;
}

unsigned __int128 WideInt::bitsFrom(int32_t shift) const {
    const int32_t wordShift = shift / 32;
    unsigned __int128 value = 0;
    for (int32_t i = 3; i >= 0; --i) {
        const int32_t index = wordShift + i;
        value = value << 32 | (index < m_count ? m_words[index] : 0);
    }
    return value >> (shift % 32);
}
