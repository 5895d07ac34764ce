#pragma once

#include "rtmfp/RtmfpObject.h"

// A position on the group ring: a 256-bit number, arithmetic modulo 2^256, eight 32-bit words
// with the most significant first.
class UInt256 : public RtmfpObject {
public:
    UInt256() = default;
    UInt256(const UInt256& other) : RtmfpObject() { assign(other); }

    void assign(const UInt256& other);
    void fromBytes(const uint8_t* bytes);
    void toBytes(uint8_t* bytes) const;

    static void add(const UInt256& a, const UInt256& b, UInt256* out);
    static void negate(const UInt256& a, UInt256* out);
    static void subtract(const UInt256& a, const UInt256& b, UInt256* out);
    static void halve(const UInt256& a, UInt256* out);
    static bool less(const UInt256& a, const UInt256& b);
    bool equals(const UInt256& other) const;
    bool notEquals(const UInt256& other) const { return !equals(other); }
    bool isZero() const;

    // The shorter way round the ring between a and b.
    static void ringDistance(const UInt256& a, const UInt256& b, UInt256* out);
    // Whether b lies on the arc from x upward to a, both ends included.
    static bool inArc(const UInt256& x, const UInt256& a, const UInt256& b);

    double toFraction() const;
    void fromFraction(double x);

    void setZero();
    void setOne();
    void setHalf();
    void setMax();
    uint32_t word(int i) const { return m_words[i]; }

private:
    uint32_t m_words[8] = {};
};
