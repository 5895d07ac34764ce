#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The layout every kernel string shares: a length in code units and a zero-terminated buffer. A
// string of length 0 points at one of its class's two static sentinels: the null one when it was
// built from a null pointer (or copied from a null string), the empty one otherwise.
namespace mediasdk::kernel {

template <typename Derived, typename Unit>
class StringBase {
public:
    using UnitType = Unit;

    StringBase() : m_length(0), m_data(nullSentinel()) {}
    StringBase(uint64_t length, const Unit* units) { assign(length, units); }
    StringBase(const StringBase& other) { assign(uint64_t(other.m_length), other.m_data); }
    StringBase(StringBase&& other) noexcept : m_length(other.m_length), m_data(other.m_data) {
        other.m_length = 0;
        other.m_data = nullSentinel();
    }
    StringBase& operator=(const StringBase& other) {
        if (this != &other) {
            Unit* old = m_data;
            assign(uint64_t(other.m_length), other.m_data);
            freeBuffer(old);
        }
        return *this;
    }
    StringBase& operator=(StringBase&& other) noexcept {
        if (this != &other) {
            freeBuffer(m_data);
            m_length = other.m_length;
            m_data = other.m_data;
            other.m_length = 0;
            other.m_data = nullSentinel();
        }
        return *this;
    }
    ~StringBase() { freeBuffer(m_data); }

    int64_t length() const { return m_length; }
    const Unit* data() const { return m_data; }
    bool isNull() const { return m_data == nullSentinel(); }
    bool isEmptySentinel() const { return m_data == emptySentinel(); }

    // min(count, length - start) units from start; start at or beyond the length gives the empty
    // string; a zero count keeps the null string when the units at start are the null sentinel.
    static Derived substring(uint64_t sourceLength, const Unit* source, uint64_t start, uint64_t count) {
        if (start >= sourceLength) {
            if (count == 0 && source + (start > sourceLength ? sourceLength : start) == nullSentinel())
                return Derived(0, nullSentinel());
            return Derived(0, emptySentinel());
        }
        const uint64_t rest = sourceLength - start;
        return Derived(count < rest ? count : rest, source + start);
    }

    static Unit* nullSentinel() {
        static Unit sentinel[1] = {0};
        return sentinel;
    }
    static Unit* emptySentinel() {
        static Unit sentinel[1] = {0};
        return sentinel;
    }

    // Takes over a heap buffer of length + 1 units (terminated by the caller).
    static Derived adopt(Unit* buffer, uint64_t length) {
        Derived s;
        if (length == 0) {
            std::free(buffer);
            s.m_data = emptySentinel();
            return s;
        }
        s.m_length = int64_t(length);
        s.m_data = buffer;
        return s;
    }

    // Frees the buffer and leaves length 0 with no data at all; only for strings about to go.
    void clear() {
        freeBuffer(m_data);
        m_length = 0;
        m_data = nullptr;
    }

protected:
    void assign(uint64_t length, const Unit* units) {
        if (length == 0) {
            m_length = 0;
            m_data = (units == nullptr || units == nullSentinel()) ? nullSentinel() : emptySentinel();
            return;
        }
        m_data = static_cast<Unit*>(std::malloc((length + 1) * sizeof(Unit)));
        std::memcpy(m_data, units, length * sizeof(Unit));
        m_data[length] = 0;
        m_length = int64_t(length);
    }
    static void freeBuffer(Unit* data) {
        if (data != nullSentinel() && data != emptySentinel()) std::free(data);
    }

    int64_t m_length;
    Unit* m_data;
};

// A view of [start, end) of a string that trimming and tokenising produce before copying out.
template <typename S>
struct StringRange {
    const S* source;
    uint64_t start;
    uint64_t end;
};

// Byte-wise comparison of the three 8-bit classes: the first differing bytes give their
// difference, else the shorter string is less.
int32_t compareBytes(const uint8_t* a, uint64_t lengthA, const uint8_t* b, uint64_t lengthB);

}  // namespace mediasdk::kernel
