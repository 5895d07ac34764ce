#pragma once

#include "mediasdk/kernel/CharClasses.h"
#include "mediasdk/kernel/StringBase.h"

// Byte strings: ASCII text of the network layer (case rules touch only A-Z) and Latin-1 text of
// the URL-scheme code (case folding over Latin-1 letters).
namespace mediasdk::kernel {

class ASCIIString : public StringBase<ASCIIString, uint8_t> {
public:
    using StringBase::StringBase;
    ASCIIString() = default;
    ASCIIString(uint64_t length, const char* bytes) : StringBase(length, reinterpret_cast<const uint8_t*>(bytes)) {}

    const char* c_str() const { return reinterpret_cast<const char*>(m_data); }

    static ASCIIString fromCString(const char* bytes);
    // Drops zero bytes.
    static ASCIIString fromRange(const StringRange<ASCIIString>& range);

    static int32_t compare(const ASCIIString& a, const ASCIIString& b);
    int32_t compareCString(const char* bytes) const;
    uint32_t hash() const;
    uint64_t indexOf(const ASCIIString& needle, uint64_t start) const;
    uint64_t indexOfCString(const char* bytes, uint64_t start) const;
    uint64_t lastIndexOfByte(uint8_t byte, uint64_t start) const;
    uint64_t lastIndexOfCString(const char* bytes, uint64_t start) const;
    bool endsWithCString(const char* bytes) const;
    bool matchesCStringAt(const char* bytes, uint64_t position) const;
    ASCIIString trim() const;
    ASCIIString toLower() const;
};

class Latin1String : public StringBase<Latin1String, uint8_t> {
public:
    using StringBase::StringBase;
    Latin1String() = default;
    Latin1String(uint64_t length, const char* bytes) : StringBase(length, reinterpret_cast<const uint8_t*>(bytes)) {}

    const char* c_str() const { return reinterpret_cast<const char*>(m_data); }

    static Latin1String fromCString(const char* bytes);
    static int32_t compare(const Latin1String& a, const Latin1String& b);
    // Compares the bytes raised to upper case (a-z and the Latin-1 small letters).
    static int32_t compareNoCase(const Latin1String& a, const Latin1String& b);
    Latin1String toLower() const;
};

}  // namespace mediasdk::kernel
