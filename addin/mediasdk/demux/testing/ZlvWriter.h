#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes ZLV files and fragments for tests: the file header with its first previous-tag size,
// tags each followed by their previous-tag size, and the boxes a fragment wraps them in.
namespace zlvtest {

using Bytes = std::vector<uint8_t>;

void appendBe(Bytes& out, uint64_t value, int bytes);
// "ZLV", version 1, flags, DataOffset, then any extra header bytes and the 4-byte size 0.
Bytes fileHeader(uint32_t dataOffset = 9, size_t extraHeaderBytes = 0);
// One tag: type, 24-bit size, 24-bit time, extension byte, stream id 0, body, previous size.
Bytes tag(uint8_t type, uint32_t timeMs, const Bytes& body);
Bytes audioTag(uint32_t timeMs, uint8_t packetType, const Bytes& payload, uint8_t soundFormat = 10);
Bytes videoTag(uint32_t timeMs, uint8_t frameType, uint8_t codec, uint8_t packetType, const Bytes& payload);
// A box with a 32-bit size, or with size field 1 and a 64-bit size (declared may override it).
Bytes box(const std::string& type, const Bytes& payload);
Bytes largeBox(const std::string& type, const Bytes& payload, int64_t declared = -1);
Bytes concat(std::initializer_list<Bytes> parts);

}  // namespace zlvtest
