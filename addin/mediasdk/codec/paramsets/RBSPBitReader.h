#pragma once

#include <cstdint>

namespace mediasdk {

// Reads the bits of one NAL unit payload, most significant first, dropping the emulation-prevention
// byte of every 00 00 03. Reads past the end give zero bits and set `overrun`, which loops whose
// count comes from the stream check so that a huge count ends with the data.
class RBSPBitReader {
public:
    RBSPBitReader(const uint8_t* data, int32_t size) : m_data(data), m_size(size < 0 ? 0 : size) {}

    uint32_t readBits(int32_t n);
    bool readFlag() { return readBits(1) != 0; }
    uint32_t readUE();
    int32_t readSE();
    void skipBits(int32_t n);
    bool overrun() const { return m_overrun; }

private:
    uint8_t fetchByte();

    const uint8_t* m_data;
    int32_t m_size;
    int32_t m_zeroCount = 0;
    int32_t m_position = 0;
    int32_t m_bitsLeft = 0;
    uint16_t m_current = 0;
    bool m_overrun = false;
};

}  // namespace mediasdk
