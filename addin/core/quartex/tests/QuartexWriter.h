#pragma once
// The tests' writer of Quartex containers.
#include <cstdint>
#include <string>
#include <vector>

#include "core/quartex/QuartexContainer.h"

// Writes containers as the layout has them: header, description, then length-prefixed chunks.
struct QuartexWriter {
    bool extended = true;
    uint8_t version = 1;
    uint8_t format = kQuartexCompressedRaw;
    bool cube = false;
    uint8_t log2Width = 3;
    uint8_t log2Height = 3;
    uint8_t levels = 1;
    std::vector<std::string> chunks;
    int64_t lengthAdjust = 0;  // added to the stated length

    std::string Bytes() const {
        std::string body;
        body += char((cube ? 0x80 : 0) | format);
        body += char(log2Width);
        body += char(log2Height);
        body += char(levels);
        const int fieldBytes = version == 0 ? 3 : 4;
        for (const std::string& chunk : chunks) {
            for (int i = fieldBytes - 1; i >= 0; --i) body += char((chunk.size() >> (8 * i)) & 0xFF);
            body += chunk;
        }
        const uint64_t length = uint64_t(int64_t(body.size()) + lengthAdjust);
        std::string out = "QRX";
        if (extended) {
            out += std::string(3, '\0');
            out += char(0xFF);
            out += char(version);
            for (int i = 3; i >= 0; --i) out += char((length >> (8 * i)) & 0xFF);
        } else {
            for (int i = 2; i >= 0; --i) out += char((length >> (8 * i)) & 0xFF);
        }
        return out + body;
    }
};
