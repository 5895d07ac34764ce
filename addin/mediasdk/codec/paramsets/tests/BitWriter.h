#pragma once

#include <cstdint>
#include <vector>

// Writes test parameter sets bit by bit, with exp-Golomb codes, and adds the emulation-prevention
// bytes a real encoder would.
class BitWriter {
public:
    BitWriter& bits(uint64_t value, int n);
    BitWriter& flag(bool v) { return bits(v ? 1 : 0, 1); }
    BitWriter& ue(uint32_t value);
    BitWriter& se(int32_t value);
    // The NAL unit: header bytes, then the payload with stop bit and emulation prevention.
    std::vector<uint8_t> nal(std::vector<uint8_t> header);

private:
    std::vector<uint8_t> m_bytes;
    int m_used = 0;  // bits used in the last byte
};
