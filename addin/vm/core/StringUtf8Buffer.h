#pragma once
// Temporary NUL-terminated copies of a String for platform and player calls, on the caller's
// stack; their destructors free the copy. A null or empty string gives a shared empty text.

#include <cstdint>

class String;

class StringUtf8Buffer {
public:
    explicit StringUtf8Buffer(String* s);
    ~StringUtf8Buffer();
    StringUtf8Buffer(const StringUtf8Buffer&) = delete;
    StringUtf8Buffer& operator=(const StringUtf8Buffer&) = delete;

    const char* c_str() const { return m_text; }
    int32_t length() const { return m_length; }

private:
    char* m_text;
    int32_t m_length;
};

class StringUtf16Buffer {
public:
    explicit StringUtf16Buffer(String* s);
    ~StringUtf16Buffer();
    StringUtf16Buffer(const StringUtf16Buffer&) = delete;
    StringUtf16Buffer& operator=(const StringUtf16Buffer&) = delete;

    const char16_t* c_str() const { return m_units; }
    int32_t length() const { return m_length; }

private:
    char16_t* m_units;
    int32_t m_length;
};

// Converts between character indices and byte offsets of the UTF-8 copy, walking from the last
// position asked when the next request lies at or after it.
class StringUtf8Indexer {
public:
    explicit StringUtf8Indexer(String* s);

    const char* c_str() const { return m_buffer.c_str(); }
    int32_t length() const { return m_buffer.length(); }
    int32_t byteOffsetOf(int32_t charIndex);
    int32_t charIndexOf(int32_t byteOffset);

private:
    int32_t sequenceLength(int32_t byteOffset) const;

    StringUtf8Buffer m_buffer;
    int32_t m_lastChar = 0;
    int32_t m_lastByte = 0;
    bool m_identity;
};
