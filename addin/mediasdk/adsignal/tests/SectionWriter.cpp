#include "SectionWriter.h"

uint32_t mpegCRC32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : bytes) {
        crc ^= uint32_t(b) << 24;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

std::vector<uint8_t> writeSection(const SectionParts& p) {
    const size_t tail = p.stuffing.size() + (p.encrypted ? 4 : 0) + 4;
    const size_t sectionLength = 11 + p.command.size() + 2 + p.descriptors.size() + tail;
    BitWriter w;
    w.put(8, 0xFC);
    w.put(1, 0);
    w.put(1, 0);
    w.put(2, 3);
    w.put(12, sectionLength);
    w.put(8, 0);
    w.put(1, p.encrypted ? 1 : 0);
    w.put(6, 0);
    w.put(33, p.ptsAdjustment);
    w.put(8, 0);
    w.put(12, p.tier);
    w.put(12, p.legacyCommandLength ? 0xFFF : p.command.size());
    w.put(8, p.commandType);
    w.append(p.command);
    w.put(16, p.descriptors.size());
    w.append(p.descriptors);
    w.bytes(p.stuffing);
    if (p.encrypted) w.put(32, 0x12345678);
    std::vector<uint8_t> out = w.data();
    uint32_t crc = mpegCRC32(out);
    if (p.wrongCRC) crc ^= 1;
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(crc >> (8 * i)));
    return out;
}

std::string toBase64(const std::vector<uint8_t>& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int k = 18; k >= 0; k -= 6) out += alphabet[(v >> k) & 63];
    }
    if (i + 1 == bytes.size()) {
        const uint32_t v = bytes[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += "=";
    }
    return out;
}

void spliceTime(BitWriter& w, bool specified, uint64_t pts) {
    w.put(1, specified ? 1 : 0);
    if (specified) {
        w.put(6, 0x3F);
        w.put(33, pts);
    } else {
        w.put(7, 0x7F);
    }
}

void breakDuration(BitWriter& w, bool autoReturn, uint64_t duration) {
    w.put(1, autoReturn ? 1 : 0);
    w.put(6, 0x3F);
    w.put(33, duration);
}
