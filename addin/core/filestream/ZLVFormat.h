#pragma once

#include <cstddef>
#include <cstdint>

// The ZLV container: a 9-byte file header and the first previous-tag size, then tags of an
// 11-byte header (byte for byte a stream message's header), the body and the tag's size.
// Every field is big-endian.
constexpr size_t kZLVFileHeaderSize = 9;
constexpr size_t kZLVTagHeaderSize = 11;
constexpr size_t kZLVTagSizeFieldSize = 4;
constexpr uint8_t kZLVVersion = 1;
constexpr uint32_t kZLVMaxDataSize = 0xFFFFFF;

enum ZLVTypeFlags : uint8_t {
    kZLVHasVideo = 0x01,
    kZLVHasAudio = 0x04,
    kZLVHasScript = 0x08,
};

enum ZLVMessageType : uint8_t {
    kZLVAudio = 8,
    kZLVVideo = 9,
    kZLVScriptAMF3 = 15,
    kZLVScript = 18,
};
constexpr uint8_t kZLVMessageTypeMask = 0x1F;

// Sound format byte: format in bits 7-4.
constexpr uint8_t kZLVSoundFormatAAC = 10;
constexpr uint8_t kZLVSoundByteAAC = 0xAF;
constexpr uint8_t kZLVSoundByteMP3 = 0x2F;
// Video byte: frame type in bits 7-4, codec in bits 3-0.
constexpr uint8_t kZLVFrameKey = 1;
constexpr uint8_t kZLVFrameInter = 2;
constexpr uint8_t kZLVCodecVP6 = 4;
constexpr uint8_t kZLVCodecVP6Alpha = 5;
constexpr uint8_t kZLVCodecAVC = 7;
// Packet types of AAC and AVC bodies (byte 1).
constexpr uint8_t kZLVPacketConfig = 0;
constexpr uint8_t kZLVPacketData = 1;
constexpr uint8_t kZLVPacketEndOfSequence = 2;

struct ZLVTagHeader {
    uint8_t type = 0;  // bits 5-7 travel with the message type unchanged
    uint32_t dataSize = 0;
    uint32_t timestamp = 0;  // ms, 32 bits through the extension byte
    uint32_t streamId = 0;

    uint8_t MessageType() const { return type & kZLVMessageTypeMask; }
};

// The data offset of a ZLV file header; false when the bytes are not one.
bool ParseZLVFileHeader(const uint8_t* bytes, size_t size, uint32_t* dataOffset);
// The file header with the first previous-tag size (13 bytes).
void WriteZLVFileHeader(uint8_t typeFlags, uint8_t out[kZLVFileHeaderSize + kZLVTagSizeFieldSize]);

ZLVTagHeader ParseZLVTagHeader(const uint8_t bytes[kZLVTagHeaderSize]);
void WriteZLVTagHeader(const ZLVTagHeader& header, uint8_t out[kZLVTagHeaderSize]);

// What a tag is to a player.
struct ZLVTagTraits {
    bool aacConfig = false;
    bool avcConfig = false;
    bool keyframe = false;
    bool endOfSequence = false;
};
ZLVTagTraits ClassifyZLVTag(uint8_t messageType, const uint8_t* body, size_t size);
