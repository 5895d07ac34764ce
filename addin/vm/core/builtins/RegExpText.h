#pragma once
// The UTF-8 copy of a script string that matching works on, with the maps between its byte
// offsets and the string's UTF-16 indices (a four-byte character is two units). While the text
// is ASCII the two coincide and no map is kept.

#include <cstdint>
#include <string>
#include <vector>

class String;

class RegExpText {
public:
    explicit RegExpText(String* s);

    const char* bytes() const { return m_bytes.data(); }
    int32_t length() const { return static_cast<int32_t>(m_bytes.size()); }
    bool ascii() const { return m_unitOfByte.empty(); }
    // The UTF-16 index at a byte offset (a position inside a character counts as its start).
    int32_t unitIndex(int32_t byteOffset) const;
    // The byte offset of a UTF-16 index; an index inside a surrogate pair gives the pair's end.
    // -1 outside [0, units].
    int32_t byteOffset(int32_t unitIndex) const;
    int32_t units() const { return m_units; }
    // The length in bytes of the well-formed character at p (1 for a stray byte).
    int32_t characterLength(int32_t p) const;

private:
    std::string m_bytes;
    std::vector<int32_t> m_unitOfByte;
    std::vector<int32_t> m_byteOfUnit;
    int32_t m_units = 0;
};
