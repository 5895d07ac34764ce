#pragma once

#include "mediasdk/kernel/ASCIIString.h"
#include "mediasdk/kernel/UTF16String.h"
#include "mediasdk/kernel/UTF8String.h"

// Growable builders of the four string classes. A fresh builder writes into its inline buffer
// (capacity 63); beyond that the capacity grows by half plus one into a heap buffer.
namespace mediasdk::kernel {

template <typename Unit>
class BuilderBase {
public:
    static constexpr uint64_t kInlineCapacity = 63;

    BuilderBase() { m_inline[0] = 0; }
    BuilderBase(const BuilderBase&) = delete;
    BuilderBase& operator=(const BuilderBase&) = delete;
    ~BuilderBase() { release(); }

    uint64_t length() const { return m_length; }
    uint64_t capacity() const { return m_capacity; }
    const Unit* data() const { return m_data; }
    bool isInline() const { return m_data == m_inline; }

    // Grows if the capacity is below n, zero-fills the new units, sets the length; writes no
    // terminator.
    Unit* setLength(uint64_t n) {
        if (n > m_capacity) grow(n);
        if (n > m_length) std::memset(m_data + m_length, 0, (n - m_length) * sizeof(Unit));
        m_length = n;
        return m_data;
    }
    void appendUnits(const Unit* units, uint64_t count) {
        grow(m_length + count + 1);
        std::memcpy(m_data + m_length, units, count * sizeof(Unit));
        m_length += count;
        m_data[m_length] = 0;
    }

protected:
    // Starts empty with room for `wanted` units (inline below 64).
    void reset(uint64_t wanted) {
        release();
        m_length = 0;
        if (wanted < 64) {
            m_data = m_inline;
            m_capacity = kInlineCapacity;
        } else {
            m_data = static_cast<Unit*>(std::malloc((wanted + 1) * sizeof(Unit)));
            m_capacity = wanted;
        }
        m_data[0] = 0;
    }
    void grow(uint64_t needed) {
        if (needed <= m_capacity) return;
        uint64_t capacity = m_capacity;
        while (capacity < needed) capacity += capacity / 2 + 1;
        Unit* old = m_data;
        Unit* fresh = capacity >= 64 ? static_cast<Unit*>(std::malloc((capacity + 1) * sizeof(Unit))) : m_inline;
        if (fresh != old) std::memcpy(fresh, old, (m_capacity + 1) * sizeof(Unit));
        if (old != m_inline && old != fresh) std::free(old);
        if (fresh == m_inline) capacity = kInlineCapacity;
        m_data = fresh;
        m_capacity = capacity;
    }
    void appendUnit(Unit unit) {
        grow(m_length + 2);
        m_data[m_length++] = unit;
        m_data[m_length] = 0;
    }
    // Hands the text over as a heap buffer of length + 1 units and empties the builder.
    Unit* takeBuffer() {
        Unit* out;
        if (m_data == m_inline) {
            out = static_cast<Unit*>(std::malloc((m_length + 1) * sizeof(Unit)));
            std::memcpy(out, m_inline, (m_length + 1) * sizeof(Unit));
        } else {
            out = m_data;
        }
        m_data = m_inline;
        m_capacity = kInlineCapacity;
        m_inline[0] = 0;
        m_length = 0;
        return out;
    }
    void release() {
        if (m_data != m_inline) std::free(m_data);
        m_data = m_inline;
    }

    uint64_t m_length = 0;
    Unit* m_data = m_inline;
    uint64_t m_capacity = kInlineCapacity;
    Unit m_inline[64];
};

// The 8-bit builders' shared constructors and appends.
template <typename String>
class ByteBuilder : public BuilderBase<uint8_t> {
public:
    ByteBuilder() = default;
    explicit ByteBuilder(const String& s) { initCopy(s); }

    void initCopy(const String& s) {
        const uint64_t n = uint64_t(s.length());
        reset(n + n / 2);
        appendUnits(s.data(), n);
    }
    void initConcat(const String& a, const String& b) {
        reset(uint64_t(a.length() + b.length()) + 8);
        appendUnits(a.data(), uint64_t(a.length()));
        appendUnits(b.data(), uint64_t(b.length()));
    }
    void fromCString(const char* bytes) {
        const uint64_t n = bytes ? std::strlen(bytes) : 0;
        reset(n + 8);
        appendUnits(reinterpret_cast<const uint8_t*>(bytes ? bytes : ""), n);
    }
    void initConcatCString(const String& s, const char* bytes) {
        const uint64_t n = bytes ? std::strlen(bytes) : 0;
        reset(uint64_t(s.length()) + n + 8);
        appendUnits(s.data(), uint64_t(s.length()));
        appendUnits(reinterpret_cast<const uint8_t*>(bytes ? bytes : ""), n);
    }
    void initAppendByte(const String& s, uint8_t byte) {
        reset(uint64_t(s.length()) + 9);
        appendUnits(s.data(), uint64_t(s.length()));
        appendUnit(byte);
    }
    void appendBytes(const void* bytes, uint64_t count) { appendUnits(static_cast<const uint8_t*>(bytes), count); }
    void appendCString(const char* bytes) { appendBytes(bytes, std::strlen(bytes)); }
    const char* c_str() const { return reinterpret_cast<const char*>(m_data); }

    void toString(String* out) {
        const uint64_t n = m_length;
        *out = String::adopt(takeBuffer(), n);
    }
};

class StringBuilder : public ByteBuilder<UTF8String> {
public:
    using ByteBuilder::ByteBuilder;

    // 0 and values above U+10FFFF append nothing.
    void appendCodePoint(uint32_t codePoint);
    void appendInt(int32_t value);
    void appendInt64(int64_t value);
    void appendUInt(uint32_t value);
    void appendDouble(double value);
    void appendLatin1(const uint8_t* bytes, uint64_t count);
    void appendUTF16(const UTF16String& s);
    UTF8String trimmedString() const;
};

// Appends bytes 1-255 only: code points above 255 and zero are dropped.
template <typename String>
class NarrowBuilder : public ByteBuilder<String> {
public:
    using ByteBuilder<String>::ByteBuilder;
    void appendByte(uint32_t value) {
        if (value >= 1 && value <= 255) this->appendUnit(uint8_t(value));
    }
    void appendUTF8(const UTF8String& s) {
        for (uint64_t i = 0; i < uint64_t(s.length());) {
            uint64_t next = 0;
            appendByte(decodeUTF8(s.data(), i, uint64_t(s.length()), &next));
            i = next;
        }
    }
};

using ASCIIStringBuilder = NarrowBuilder<ASCIIString>;
using Latin1StringBuilder = NarrowBuilder<Latin1String>;

class UTF16StringBuilder : public BuilderBase<uint16_t> {
public:
    void initConcat(const UTF16String& a, const UTF16String& b);
    void initConcatCString(const UTF16String& s, const char* bytes);
    void appendCodePoint(uint32_t codePoint);
    void appendCString(const char* bytes);
    void appendInt(int32_t value);
    void appendUTF8(const UTF8String& s);
    void toString(UTF16String* out);
};

}  // namespace mediasdk::kernel
