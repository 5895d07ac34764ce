#pragma once
// A stream video message as the codecs receive it: the 11-byte tag header (type in the low five
// bits, 24-bit big-endian payload length, 24-bit timestamp with its extension byte for bits
// 24-31, 24-bit stream id) and the payload. Read bounds-checked.

#include <cstdint>

struct VideoMessageView {
    static constexpr int32_t kHeaderBytes = 11;
    static constexpr uint8_t kTypeVideo = 9;

    uint8_t type = 0;
    uint32_t timestamp = 0;
    const uint8_t* payload = nullptr;
    int32_t payloadLength = 0;
};

// False when the bytes are shorter than the header or the payload the header announces.
bool ReadVideoMessage(const uint8_t* bytes, int32_t length, VideoMessageView* out);
// The 11-byte header of a message of the type and payload length (for encoders and tests).
void WriteVideoMessageHeader(uint8_t type, uint32_t payloadLength, uint32_t timestamp, uint8_t out[11]);
