#include "core/video/MediaSample.h"

#include <cstdlib>

MediaSample::MediaSample(int32_t sampleType, TCMessage* wrapped) : type(sampleType), message(wrapped) {
    if (message) {
        timestamp = int32_t(message->Timestamp());
        length = message->Length();
        payload = message->Payload();
    }
}

MediaSample::~MediaSample() {
    if (message) {
        message->Delete();
    } else if (ownsPayload) {
        std::free(payload);
    }
}

int32_t MediaSample::Release() {
    int32_t left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

int32_t MediaSample::GetPresentationTime() const {
    if (!message) return timestamp;
    return int32_t(PresentationTime(message));
}

uint8_t FirstPayloadByte(const TCMessage* message) { return message ? message->PayloadByte(0) : 0; }

uint8_t VideoFrameType(const TCMessage* message) { return FirstPayloadByte(message) >> 4; }

uint8_t VideoCodecId(const TCMessage* message) { return FirstPayloadByte(message) & 0x0F; }

bool IsAvcVideo(const TCMessage* message) {
    return message && message->Kind() == TCMessage::kKindVideo && message->Length() >= 2 &&
           VideoCodecId(message) == kVideoCodecAvc;
}

bool IsAvcPacket(const TCMessage* message, int packetType) {
    if (!message || message->Length() <= 1 || VideoCodecId(message) != kVideoCodecAvc) return false;
    int type = message->PayloadByte(1);
    if (packetType == -1) return type == kAvcSequenceHeader || type == kAvcEndOfSequence;
    return type == packetType;
}

int32_t CompositionOffset(const TCMessage* message) {
    if (!IsAvcVideo(message)) return 0;
    // Bytes past a short payload read as 0.
    uint32_t raw =
        (uint32_t(message->PayloadByte(2)) << 16) | (uint32_t(message->PayloadByte(3)) << 8) | message->PayloadByte(4);
    return (raw & 0x800000) ? int32_t(raw | 0xFF000000u) : int32_t(raw);
}

void SetCompositionOffset(TCMessage* message, int32_t offset) {
    if (!IsAvcVideo(message) || message->Length() < 5) return;
    uint8_t* bytes = message->Payload();
    bytes[2] = uint8_t(uint32_t(offset) >> 16);
    bytes[3] = uint8_t(uint32_t(offset) >> 8);
    bytes[4] = uint8_t(offset);
}

uint32_t PresentationTime(const TCMessage* message) {
    return message->Timestamp() + uint32_t(CompositionOffset(message));
}

bool IsAvcSequenceHeader(const TCMessage* message) {
    return IsAvcVideo(message) && message->PayloadByte(1) == kAvcSequenceHeader &&
           VideoFrameType(message) != kVideoFrameInfo;
}

bool IsAacSequenceHeader(const TCMessage* message) {
    return message && message->Kind() == TCMessage::kKindAudio && message->Length() >= 2 &&
           (message->PayloadByte(0) >> 4) == kSoundFormatAac && message->PayloadByte(1) == 0;
}

bool IsStartMarker(const TCMessage* message) {
    return message && message->Kind() == TCMessage::kKindVideo && message->Length() >= 1 &&
           VideoFrameType(message) == kVideoFrameInfo && message->Timestamp() == 1;
}

bool IsKeyframePicture(const TCMessage* message) {
    if (!message || message->Kind() != TCMessage::kKindVideo || message->Length() < 1) return false;
    if (VideoFrameType(message) != kVideoFrameKey) return false;
    return !(IsAvcVideo(message) &&
             (message->PayloadByte(1) == kAvcSequenceHeader || message->PayloadByte(1) == kAvcEndOfSequence));
}

bool IsVideoInfoFrame(const TCMessage* message) {
    return message && message->Type() == TCMessage::kTypeVideo && message->Length() > 1 &&
           VideoFrameType(message) == kVideoFrameInfo;
}

uint32_t ReadBigEndian(const uint8_t* bytes, int n) {
    if (!bytes || n <= 0) return 0;
    const int start = n > 4 ? n - 4 : 0;
    uint32_t value = 0;
    for (int i = start; i < n; ++i) value = (value << 8) | bytes[i];
    return value;
}

void WriteBigEndian(uint8_t* bytes, uint32_t value, int n) {
    for (int i = n - 1, shift = 0; i >= 0; --i, shift += 8) bytes[i] = shift < 32 ? uint8_t(value >> shift) : 0;
}
