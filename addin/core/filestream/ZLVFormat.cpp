#include "core/filestream/ZLVFormat.h"

namespace {

uint32_t ReadU24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }

void WriteU24(uint32_t value, uint8_t* p) {
    p[0] = static_cast<uint8_t>(value >> 16);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value);
}

void WriteU32(uint32_t value, uint8_t* p) {
    p[0] = static_cast<uint8_t>(value >> 24);
    WriteU24(value, p + 1);
}

}  // namespace

bool ParseZLVFileHeader(const uint8_t* bytes, size_t size, uint32_t* dataOffset) {
    if (size < kZLVFileHeaderSize || bytes[0] != 'Z' || bytes[1] != 'L' || bytes[2] != 'V') return false;
    *dataOffset = (uint32_t{bytes[5]} << 24) | ReadU24(bytes + 6);
    return true;
}

void WriteZLVFileHeader(uint8_t typeFlags, uint8_t out[kZLVFileHeaderSize + kZLVTagSizeFieldSize]) {
    out[0] = 'Z';
    out[1] = 'L';
    out[2] = 'V';
    out[3] = kZLVVersion;
    out[4] = typeFlags;
    WriteU32(kZLVFileHeaderSize, out + 5);
    WriteU32(0, out + kZLVFileHeaderSize);
}

ZLVTagHeader ParseZLVTagHeader(const uint8_t bytes[kZLVTagHeaderSize]) {
    ZLVTagHeader header;
    header.type = bytes[0];
    header.dataSize = ReadU24(bytes + 1);
    header.timestamp = (uint32_t{bytes[7]} << 24) | ReadU24(bytes + 4);
    header.streamId = ReadU24(bytes + 8);
    return header;
}

void WriteZLVTagHeader(const ZLVTagHeader& header, uint8_t out[kZLVTagHeaderSize]) {
    out[0] = header.type;
    WriteU24(header.dataSize, out + 1);
    WriteU24(header.timestamp & 0xFFFFFF, out + 4);
    out[7] = static_cast<uint8_t>(header.timestamp >> 24);
    WriteU24(header.streamId, out + 8);
}

ZLVTagTraits ClassifyZLVTag(uint8_t messageType, const uint8_t* body, size_t size) {
    ZLVTagTraits traits;
    if (size == 0) return traits;
    if (messageType == kZLVAudio) {
        traits.aacConfig = (body[0] >> 4) == kZLVSoundFormatAAC && size >= 2 && body[1] == kZLVPacketConfig;
    } else if (messageType == kZLVVideo) {
        traits.keyframe = (body[0] >> 4) == kZLVFrameKey;
        if ((body[0] & 0x0F) == kZLVCodecAVC && size >= 2) {
            traits.avcConfig = body[1] == kZLVPacketConfig;
            traits.endOfSequence = body[1] == kZLVPacketEndOfSequence;
        }
    }
    return traits;
}
