// The reference-counted sample in which a stream hands audio, video and codec-change markers to
// its decoder, and the tests on ZLV tag bodies that the stream's queues share.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/video/TCMessage.h"
#include "core/video/VideoUtils.h"

// Sample types.
constexpr int32_t kSampleAudio = 8;
constexpr int32_t kSampleVideo = 9;
constexpr int32_t kSampleEmptyAudio = 10;
constexpr int32_t kSampleAudioCodecChange = 11;
constexpr int32_t kSampleVideoCodecChange = 12;

// Frame kinds of a sample.
constexpr int32_t kFrameUnknown = 0;
constexpr int32_t kFrameKey = 1;
constexpr int32_t kFrameInter = 2;
constexpr int32_t kFrameDisposable = 3;
constexpr int32_t kFrameConfig = 4;

// Video tag frame types (high nibble of byte 0) and codec ids (low nibble).
constexpr uint8_t kVideoFrameKey = 1;
constexpr uint8_t kVideoFrameInter = 2;
constexpr uint8_t kVideoFrameDisposable = 3;
constexpr uint8_t kVideoFrameInfo = 5;
constexpr uint8_t kVideoCodecAvc = 7;
// AVC packet types (byte 1).
constexpr int kAvcSequenceHeader = 0;
constexpr int kAvcPicture = 1;
constexpr int kAvcEndOfSequence = 2;
// Sound format (high nibble of an audio tag's byte 0) of AAC.
constexpr uint8_t kSoundFormatAac = 10;
// The codec value that stands for no stream of a kind.
constexpr uint32_t kNoCodec = 2048;

class MediaSample {
public:
    // A sample with one reference; it owns `message` when given.
    MediaSample(int32_t type, TCMessage* message);
    virtual ~MediaSample();
    MediaSample(const MediaSample&) = delete;
    MediaSample& operator=(const MediaSample&) = delete;

    int32_t AddRef() { return refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The last release deletes the message (or, for a message-less sample that owns its payload,
    // the payload) and the sample.
    int32_t Release();
    // The message's time plus an AVC composition offset; `timestamp` without a message.
    virtual int32_t GetPresentationTime() const;

    int32_t type = 0;
    int32_t timestamp = 0;
    uint32_t length = 0;
    int32_t frameKind = kFrameUnknown;
    uint8_t* payload = nullptr;
    uint8_t headerSize = 0;
    uint8_t ownsPayload = 0;
    // PCM the stream's software audio adapter made: it goes to the decoder as it is.
    uint8_t decodedPcm = 0;
    std::atomic<int32_t> refCount{1};
    TCMessage* message = nullptr;
    // A codec-change marker's new codec (sound format or video codec id) and audio format.
    uint32_t markerCodec = 0;
    AudioFormat markerFormat;
};

// Byte 0 of the message's payload, 0 without a message or payload.
uint8_t FirstPayloadByte(const TCMessage* message);
uint8_t VideoFrameType(const TCMessage* message);
uint8_t VideoCodecId(const TCMessage* message);
// The message has more than one payload byte, codec 7 and the packet type; -1 matches 0 and 2.
bool IsAvcPacket(const TCMessage* message, int packetType);
// A video message of codec 7 with at least two payload bytes.
bool IsAvcVideo(const TCMessage* message);
// The signed 24-bit composition offset of an AVC message, 0 for any other message.
int32_t CompositionOffset(const TCMessage* message);
// Writes a composition offset into an AVC message's bytes 2-4 (nothing for shorter messages).
void SetCompositionOffset(TCMessage* message, int32_t offset);
// time + composition offset for AVC video, the time for everything else.
uint32_t PresentationTime(const TCMessage* message);
// An AVC sequence header that is not a video info frame.
bool IsAvcSequenceHeader(const TCMessage* message);
bool IsAacSequenceHeader(const TCMessage* message);
// A video info frame stamped exactly 1 ms that marks a play start.
bool IsStartMarker(const TCMessage* message);
// A video info frame: type exactly 9 (no flag bit), more than one payload byte, frame type 5.
bool IsVideoInfoFrame(const TCMessage* message);
// The big-endian value of n bytes (the last four when longer; 0 for n <= 0), and its writing
// (bytes past the fourth from the end are 0).
uint32_t ReadBigEndian(const uint8_t* bytes, int n);
void WriteBigEndian(uint8_t* bytes, uint32_t value, int n);
// A video keyframe that carries a picture (not an AVC sequence header or end of sequence).
bool IsKeyframePicture(const TCMessage* message);
