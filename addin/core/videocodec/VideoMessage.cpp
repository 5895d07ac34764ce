#include "core/videocodec/VideoMessage.h"

bool ReadVideoMessage(const uint8_t* bytes, int32_t length, VideoMessageView* out) {
    if (bytes == nullptr || length < VideoMessageView::kHeaderBytes) return false;
    const int32_t payload = (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    if (payload > length - VideoMessageView::kHeaderBytes) return false;
    out->type = bytes[0] & 0x1f;
    out->timestamp = (static_cast<uint32_t>(bytes[7]) << 24) | (static_cast<uint32_t>(bytes[4]) << 16) |
                     (static_cast<uint32_t>(bytes[5]) << 8) | bytes[6];
    out->payload = bytes + VideoMessageView::kHeaderBytes;
    out->payloadLength = payload;
    return true;
}

void WriteVideoMessageHeader(uint8_t type, uint32_t payloadLength, uint32_t timestamp, uint8_t out[11]) {
    out[0] = type;
    out[1] = static_cast<uint8_t>(payloadLength >> 16), out[2] = static_cast<uint8_t>(payloadLength >> 8);
    out[3] = static_cast<uint8_t>(payloadLength);
    out[4] = static_cast<uint8_t>(timestamp >> 16), out[5] = static_cast<uint8_t>(timestamp >> 8);
    out[6] = static_cast<uint8_t>(timestamp), out[7] = static_cast<uint8_t>(timestamp >> 24);
    out[8] = out[9] = out[10] = 0;
}
