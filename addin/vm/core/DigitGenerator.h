#pragma once

#include "vm/core/WideInt.h"

#include <cstdint>

// Decimal digits of a positive finite double by exact big-integer arithmetic (no floating point
// for the digits): the shortest digits that read back as the same double, or, in exact mode, the
// digits of the exact binary value (power, the caller's precision, needs no narrowing then).
class DigitGenerator {
public:
    DigitGenerator(double value, bool exact, int32_t power);

    // The next decimal digit, or -1 once the digits are done.
    int32_t nextDigit();
    // The number of digits before the decimal point: value = 0.d1d2... x 10^k.
    int32_t decimalExponent() const { return m_k; }

private:
    bool scale(int32_t power);
    bool highReached(const WideInt& remainder);

    double m_value;
    int32_t m_e;
    uint64_t m_mantissa;
    int32_t m_precision;
    bool m_done;
    bool m_lowOk;
    bool m_highOk;
    int32_t m_k;
    WideInt m_r;
    WideInt m_s;
    WideInt m_mPlus;
    WideInt m_mMinus;
    WideInt m_scratch;
};
