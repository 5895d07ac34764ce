#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The test side's writer of splice_info_sections: big-endian bits written field by field after
// the standard's syntax, the section and command lengths filled in, CRC_32 over the bytes.
class BitWriter {
public:
    void put(int bits, uint64_t value) {
        for (int i = bits - 1; i >= 0; --i) {
            if (m_bit == 0) m_bytes.push_back(0);
            if ((value >> i) & 1) m_bytes.back() |= uint8_t(0x80 >> m_bit);
            m_bit = (m_bit + 1) % 8;
        }
    }
    void bytes(const std::vector<uint8_t>& b) {
        for (uint8_t x : b) put(8, x);
    }
    void append(const BitWriter& other) { bytes(other.m_bytes); }
    const std::vector<uint8_t>& data() const { return m_bytes; }
    size_t size() const { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
    int m_bit = 0;
};

struct SectionParts {
    uint8_t commandType = 0;
    BitWriter command;
    BitWriter descriptors;
    uint64_t ptsAdjustment = 0;
    bool encrypted = false;
    uint64_t tier = 0xFFF;
    std::vector<uint8_t> stuffing;
    bool legacyCommandLength = false;  // 0xFFF in place of the length
    bool wrongCRC = false;
};

uint32_t mpegCRC32(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> writeSection(const SectionParts& parts);
std::string toBase64(const std::vector<uint8_t>& bytes);

// Commands and descriptors the corpus and the tests use.
void spliceTime(BitWriter& w, bool specified, uint64_t pts);
void breakDuration(BitWriter& w, bool autoReturn, uint64_t duration);
