#include "rtmfp/UInt256.h"

#include <cmath>
#include <cstring>

void UInt256::assign(const UInt256& other) { std::memcpy(m_words, other.m_words, sizeof(m_words)); }

void UInt256::fromBytes(const uint8_t* bytes) {
    for (int i = 0; i < 8; ++i) {
        m_words[i] = static_cast<uint32_t>(bytes[4 * i]) << 24 | static_cast<uint32_t>(bytes[4 * i + 1]) << 16 |
                     static_cast<uint32_t>(bytes[4 * i + 2]) << 8 | bytes[4 * i + 3];
    }
}

void UInt256::toBytes(uint8_t* bytes) const {
    for (int i = 0; i < 8; ++i) {
        bytes[4 * i] = static_cast<uint8_t>(m_words[i] >> 24);
        bytes[4 * i + 1] = static_cast<uint8_t>(m_words[i] >> 16);
        bytes[4 * i + 2] = static_cast<uint8_t>(m_words[i] >> 8);
        bytes[4 * i + 3] = static_cast<uint8_t>(m_words[i]);
    }
}

void UInt256::add(const UInt256& a, const UInt256& b, UInt256* out) {
    uint64_t carry = 0;
    for (int i = 7; i >= 0; --i) {
        const uint64_t sum = static_cast<uint64_t>(a.m_words[i]) + b.m_words[i] + carry;
        out->m_words[i] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
    }
}

void UInt256::negate(const UInt256& a, UInt256* out) {
    uint64_t carry = 1;
    for (int i = 7; i >= 0; --i) {
        const uint64_t sum = static_cast<uint64_t>(~a.m_words[i]) + carry;
        out->m_words[i] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
    }
}

void UInt256::subtract(const UInt256& a, const UInt256& b, UInt256* out) {
    UInt256 negative;
    negate(b, &negative);
    add(a, negative, out);
}

void UInt256::halve(const UInt256& a, UInt256* out) {
    uint32_t carry = 0;
    for (int i = 0; i < 8; ++i) {
        const uint32_t w = a.m_words[i];
        out->m_words[i] = w >> 1 | carry;
        carry = w << 31;
    }
}

bool UInt256::less(const UInt256& a, const UInt256& b) {
    for (int i = 0; i < 8; ++i) {
        if (a.m_words[i] != b.m_words[i]) return a.m_words[i] < b.m_words[i];
    }
    return false;
}

bool UInt256::equals(const UInt256& other) const { return std::memcmp(m_words, other.m_words, sizeof(m_words)) == 0; }

bool UInt256::isZero() const {
    for (uint32_t w : m_words) {
        if (w != 0) return false;
    }
    return true;
}

void UInt256::ringDistance(const UInt256& a, const UInt256& b, UInt256* out) {
    UInt256 d;
    subtract(a, b, &d);
    if ((d.m_words[0] & 0x80000000u) != 0) negate(d, &d);
    out->assign(d);
}

bool UInt256::inArc(const UInt256& x, const UInt256& a, const UInt256& b) {
    UInt256 toB, toA;
    subtract(b, x, &toB);
    subtract(a, x, &toA);
    return !less(toA, toB);
}

double UInt256::toFraction() const {
    double result = 0;
    for (int i = 0; i < 8; ++i) result += std::ldexp(static_cast<double>(m_words[i]), -32 * (i + 1));
    return result;
}

void UInt256::fromFraction(double x) {
    if (!(x > 0)) {
        setZero();
        return;
    }
    if (x >= 1) {
        setMax();
        return;
    }
    for (int i = 0; i < 8; ++i) {
        x = std::ldexp(x, 32);
        const double word = std::floor(x);
        m_words[i] = static_cast<uint32_t>(word);
        x -= word;
    }
}

void UInt256::setZero() { std::memset(m_words, 0, sizeof(m_words)); }

void UInt256::setOne() {
    setZero();
    m_words[7] = 1;
}

void UInt256::setHalf() {
    setZero();
    m_words[0] = 0x80000000u;
}

void UInt256::setMax() { std::memset(m_words, 0xff, sizeof(m_words)); }
