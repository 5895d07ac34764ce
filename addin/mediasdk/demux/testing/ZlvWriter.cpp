#include "mediasdk/demux/testing/ZlvWriter.h"

namespace zlvtest {

void appendBe(Bytes& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

Bytes fileHeader(uint32_t dataOffset, size_t extraHeaderBytes) {
    Bytes out = {'Z', 'L', 'V', 1, 0x05};
    appendBe(out, dataOffset, 4);
    out.insert(out.end(), extraHeaderBytes, 0xEE);
    appendBe(out, 0, 4);
    return out;
}

Bytes tag(uint8_t type, uint32_t timeMs, const Bytes& body) {
    Bytes out = {type};
    appendBe(out, body.size(), 3);
    appendBe(out, timeMs & 0xFFFFFF, 3);
    out.push_back(uint8_t(timeMs >> 24));
    appendBe(out, 0, 3);
    out.insert(out.end(), body.begin(), body.end());
    appendBe(out, 11 + body.size(), 4);
    return out;
}

Bytes audioTag(uint32_t timeMs, uint8_t packetType, const Bytes& payload, uint8_t soundFormat) {
    Bytes body = {uint8_t(soundFormat << 4 | 0x0F), packetType};
    body.insert(body.end(), payload.begin(), payload.end());
    return tag(8, timeMs, body);
}

Bytes videoTag(uint32_t timeMs, uint8_t frameType, uint8_t codec, uint8_t packetType, const Bytes& payload) {
    Bytes body = {uint8_t(frameType << 4 | codec), packetType, 0, 0, 0};
    body.insert(body.end(), payload.begin(), payload.end());
    return tag(9, timeMs, body);
}

Bytes box(const std::string& type, const Bytes& payload) {
    Bytes out;
    appendBe(out, 8 + payload.size(), 4);
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes largeBox(const std::string& type, const Bytes& payload, int64_t declared) {
    Bytes out;
    appendBe(out, 1, 4);
    out.insert(out.end(), type.begin(), type.end());
    appendBe(out, declared >= 0 ? uint64_t(declared) : 16 + payload.size(), 8);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace zlvtest
