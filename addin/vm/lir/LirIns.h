#pragma once
// An LIR instruction is named by the address of its header word, the last 8 bytes of its record;
// operands and payloads lie in the words before it (operand 1 at header - 8, operand 2 at
// header - 16, ...).

#include "vm/lir/LirOpcodes.h"

#include <cstdint>
#include <cstring>

struct LirFloat4 {
    float lanes[4];
    bool operator==(const LirFloat4& other) const { return std::memcmp(lanes, other.lanes, sizeof lanes) == 0; }
};

// Header bits written by the front end; the others belong to the back end.
constexpr uint32_t kLirUntrustedBit = 1u << 10;
constexpr unsigned kLirOpcodeShift = 24;

// Memory regions of loads, stores and helper calls.
enum LirRegion : uint32_t {
    kRegionFrameValues = 1,
    kRegionFrameTags = 2,
    kRegionOther = 4,
    // The source position in a method's frame record: read only by the engine, outside compiled
    // code, so a store there leaves every load alone.
    kRegionSourcePosition = 8,
    kRegionAny = 0xFFFFFFFF,
};
constexpr uint8_t kRegionCodeMany = 99;

enum LirLoadKind : uint8_t {
    kLoadInvariant = 0,
    kLoadNormal = 1,
    kLoadVolatile = 2,
};

// The bit number of a one-region set, else 99.
inline uint8_t lirRegionCode(uint32_t regions) {
    if (regions != 0 && (regions & (regions - 1)) == 0) {
        return static_cast<uint8_t>(__builtin_ctz(regions));
    }
    return kRegionCodeMany;
}

class LirIns {
public:
    LirIns() = delete;

    uint64_t header() const { return word(0); }
    LirOpcode opcode() const { return static_cast<LirOpcode>((header() >> kLirOpcodeShift) & 0xFF); }
    bool isUntrusted() const { return (header() & kLirUntrustedBit) != 0; }
    uint32_t resultType() const { return lirResultType(opcode()); }

    // The 64-bit word at header - 8 * index.
    uint64_t word(int index) const {
        uint64_t value;
        std::memcpy(&value, bytes() - 8 * index, sizeof value);
        return value;
    }
    void setWord(int index, uint64_t value) { std::memcpy(mutableBytes() - 8 * index, &value, sizeof value); }
    void setHeader(uint64_t value) { setWord(0, value); }

    // Operand n (1-based) of an operand layout.
    LirIns* operand(int n) const { return reinterpret_cast<LirIns*>(static_cast<uintptr_t>(word(n))); }
    void setOperand(int n, const void* value) { setWord(n, reinterpret_cast<uintptr_t>(value)); }

    // Constants.
    int32_t immI32() const { return static_cast<int32_t>(static_cast<uint32_t>(word(1))); }
    int64_t immQuad() const { return static_cast<int64_t>(word(1)); }
    double immDouble() const {
        double value;
        std::memcpy(&value, bytes() - 8, sizeof value);
        return value;
    }
    float immFloat() const {
        float value;
        std::memcpy(&value, bytes() - 8, sizeof value);
        return value;
    }
    LirFloat4 immFloat4() const {
        LirFloat4 value;
        std::memcpy(&value, bytes() - 16, sizeof value);
        return value;
    }
    uint64_t payload() const { return word(1); }

    // Loads and stores.
    LirIns* loadBase() const { return operand(1); }
    uint32_t loadAccess() const { return static_cast<uint32_t>(word(2)); }
    LirIns* storeValue() const { return operand(1); }
    LirIns* storeBase() const { return operand(2); }
    uint32_t storeAccess() const { return static_cast<uint32_t>(word(3)); }
    static int32_t accessDisplacement(uint32_t access) { return static_cast<int16_t>(access & 0xFFFF); }
    static uint8_t accessRegionCode(uint32_t access) { return static_cast<uint8_t>(access >> 16); }
    static LirLoadKind accessLoadKind(uint32_t access) { return static_cast<LirLoadKind>((access >> 24) & 3); }

    // Calls: the signature and the argument array, last argument first.
    const struct HelperSignature* callSignature() const {
        return reinterpret_cast<const HelperSignature*>(static_cast<uintptr_t>(word(1)));
    }
    LirIns* const* callArguments() const { return reinterpret_cast<LirIns* const*>(static_cast<uintptr_t>(word(2))); }

    // Jump tables: index, table of labels, count.
    LirIns* jumpTableIndex() const { return operand(1); }
    LirIns** jumpTableTargets() const { return reinterpret_cast<LirIns**>(static_cast<uintptr_t>(word(2))); }
    uint32_t jumpTableCount() const { return static_cast<uint32_t>(word(3)); }

    // Param: index and kind.
    uint8_t paramIndex() const { return static_cast<uint8_t>(word(1)); }
    uint8_t paramKind() const { return static_cast<uint8_t>(word(1) >> 8); }

    // SwizzleFloat4: operand 1, selector.
    uint8_t swizzleSelector() const { return static_cast<uint8_t>(word(2)); }

    // Skip: the link.
    LirIns* skipLink() const { return operand(1); }

    const uint8_t* recordStart() const {
        return bytes() + 8 - lirOpcodeInfo().recordSize[static_cast<uint8_t>(opcode())];
    }

private:
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this); }
    uint8_t* mutableBytes() { return reinterpret_cast<uint8_t*>(this); }
};

// Writes a header word: the opcode and, for constants, the untrusted bit.
inline uint64_t lirHeader(LirOpcode op, bool untrusted = false) {
    return (uint64_t{static_cast<uint8_t>(op)} << kLirOpcodeShift) | (untrusted ? kLirUntrustedBit : 0);
}

inline bool lirFitsIn16(int64_t value) { return value >= -32768 && value <= 32767; }
inline bool lirFitsIn8(int64_t value) { return value >= -128 && value <= 127; }
