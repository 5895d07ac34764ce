#pragma once
// Behaviour that changed between content versions, selected per running code: 22 bits, a 16-bit
// word and the low six bits of the next one, each set from the content version that introduced it.

#include <cstdint>

struct CompatFlags {
    // Bits of the first word.
    enum Word0 : uint16_t {
        kTracker504525 = 0x0008,
        kTokenizerKeepsNul = 0x0080,
        kTracker574600 = 0x1000,
        kLocaleCompareConverts = 0x2000,
        kUriLongForms = 0x8000,
    };
    // Bits of the second word (bits 16 to 21 of the record).
    enum Word1 : uint16_t {
        kTracker661330 = 0x0002,
        // Elements of a vector of a class type read by a number have the element type.
        kTypedVectorElements = 0x0004,
        kStackTraces = 0x0008,
    };
    // Bit numbers the XML code reads with has().
    enum XmlSwitch : int32_t {
        // A child value that is neither XML nor an XMLList stays its string (a text node) rather
        // than being parsed as XML.
        xmlChildValuesUnconverted = 0,
        xmlKeepsTextAfterNul = 7,
        xmlStrictEndTagMatch = 14,
        xmlInsertDetachesNode = 20,
    };
    static constexpr int32_t kBitCount = 22;
    // The version every bit is set for: the engine's default record.
    static constexpr int32_t kDefaultVersion = 30;

    CompatFlags() = default;
    explicit CompatFlags(int32_t version);
    bool has(int32_t bit) const { return bit < 16 ? ((word0 >> bit) & 1) != 0 : ((word1 >> (bit - 16)) & 1) != 0; }

    uint16_t word0 = 0;
    uint16_t word1 = 0;
};
