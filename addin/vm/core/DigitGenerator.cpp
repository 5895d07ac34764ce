#include "vm/core/DigitGenerator.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kMantissaBits = 53;
constexpr uint64_t kHiddenBit = uint64_t{1} << 52;
constexpr int32_t kSubnormalExponent = -1074;
constexpr double kLog10Of2 = 0.3010299956639812;

}  // namespace

DigitGenerator::DigitGenerator(double value, bool exact, int32_t power)
    : m_value(value), m_e(0), m_mantissa(0), m_precision(kMantissaBits), m_done(false), m_lowOk(false), m_highOk(false),
      m_k(0) {
    // Subnormals keep their real mantissa and spacing: with a 53-bit stand-in their acceptance
    // interval would be far too narrow and ToString would print 17 digits for 5e-324.
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const int32_t biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
    if (biased == 0) {
        m_mantissa = bits & (kHiddenBit - 1);
        m_e = kSubnormalExponent;
        m_precision = 64 - std::countl_zero(m_mantissa);
    } else {
        m_mantissa = (bits & (kHiddenBit - 1)) | kHiddenBit;
        m_e = biased - 1075;
    }
    m_lowOk = m_highOk = exact || (m_mantissa & 1) == 0;
    // A power of two has its lower neighbour at half the distance, except at the smallest
    // normal, whose lower neighbour is a subnormal at the same distance.
    const bool closerBelow = m_mantissa == kHiddenBit && m_e > kSubnormalExponent;
    bool fits = true;
    if (m_e >= 0) {
        m_r.setUint64(m_mantissa);
        fits = m_r.shiftLeft(m_e + (closerBelow ? 2 : 1));
        m_s.setUint64(closerBelow ? 4 : 2);
        m_mPlus.setUint64(1);
        fits = fits && m_mPlus.shiftLeft(m_e + (closerBelow ? 1 : 0));
        m_mMinus.setUint64(1);
        fits = fits && m_mMinus.shiftLeft(m_e);
    } else {
        m_r.setUint64(m_mantissa << (closerBelow ? 2 : 1));
        m_s.setUint64(1);
        fits = m_s.shiftLeft((closerBelow ? 2 : 1) - m_e);
        m_mPlus.setUint64(closerBelow ? 2 : 1);
        m_mMinus.setUint64(1);
    }
    if (exact) {
        // The digits of the exact binary value, to its last one: narrowing the interval by
        // 10^power alone stops too early where fixed text needs every integer digit of a large
        // value (toFixed(0) of 88647867558000001024 would end in zeros).
        (void)power;
        m_mPlus.setUint64(0);
        m_mMinus.setUint64(0);
    }

    m_k = static_cast<int32_t>(std::ceil((m_e + m_precision - 1) * kLog10Of2 - 1e-10));
    if (m_k >= 0) {
        fits = fits && m_s.multiplyPow10(m_k);
    } else {
        fits = fits && m_r.multiplyPow10(-m_k) && m_mPlus.multiplyPow10(-m_k) && m_mMinus.multiplyPow10(-m_k);
    }
    if (fits && highReached(m_r)) {
        ++m_k;
    } else {
        fits = fits && scale(10);
    }
    // Doubles stay far inside the capacity; should that ever change, no digits rather than wrong ones.
    m_done = !fits;
}

bool DigitGenerator::scale(int32_t factor) {
    return m_r.multiplyAdd(static_cast<uint32_t>(factor), 0) && m_mPlus.multiplyAdd(static_cast<uint32_t>(factor), 0) &&
           m_mMinus.multiplyAdd(static_cast<uint32_t>(factor), 0);
}

bool DigitGenerator::highReached(const WideInt& remainder) {
    if (!WideInt::add(remainder, m_mPlus, &m_scratch)) return true;
    const int order = WideInt::compare(m_scratch, m_s);
    return m_highOk ? order >= 0 : order > 0;
}

int32_t DigitGenerator::nextDigit() {
    if (m_done) return -1;
    int32_t digit = static_cast<int32_t>(m_r.divide(m_s));
    const int lowOrder = WideInt::compare(m_r, m_mMinus);
    const bool low = m_lowOk ? lowOrder <= 0 : lowOrder < 0;
    const bool high = highReached(m_r);
    if (!low && !high) {
        if (!scale(10)) m_done = true;
    } else if (high && !low) {
        ++digit;
        m_done = true;
    } else if (low && !high) {
        m_done = true;
    } else {
        // Both boundaries: the nearer digit, a tie to the even one (as ToString requires:
        // 2^-25 is 2.9802322387695312e-8).
        WideInt twice = m_r;
        const int order = twice.shiftLeft(1) ? WideInt::compare(twice, m_s) : 1;
        if (order > 0 || (order == 0 && (digit & 1) != 0)) ++digit;
        m_done = true;
    }
    return digit >= 10 ? 0 : digit;
}
