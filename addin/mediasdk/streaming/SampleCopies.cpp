#include "mediasdk/streaming/SampleCopies.h"

#include <cstring>

#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/engine/samples/MediaSample.h"

namespace mediasdk {

namespace {

constexpr uint8_t kSilentConfig[] = {0x13, 0x90};
constexpr int kSilentFrameSize = 102;
constexpr uint8_t kSilentFrameHead[] = {0x21, 0x20, 0x03, 0x40, 0x68, 0x1B, 0xD4};
constexpr uint8_t kSilentFrameTail = 0x38;

MediaSample* makeAudio(int32_t kind, const uint8_t* bytes, int32_t size) {
    MediaBuffer* buffer = MediaBuffer::create(size);
    if (buffer == nullptr) return nullptr;
    std::memcpy(buffer->data(), bytes, size_t(size));
    MediaSample* sample = MediaSample::create(kMediaAudio, kind, 0, buffer);
    if (sample != nullptr) sample->audioCodec = kCodecAAC;
    return sample;
}

}  // namespace

MediaSample* cloneSample(const MediaSample* sample) {
    if (sample == nullptr) return nullptr;
    MediaBuffer* buffer = nullptr;
    if (sample->size > 0 && sample->data != nullptr) {
        buffer = MediaBuffer::create(sample->size);
        if (buffer == nullptr) return nullptr;
        std::memcpy(buffer->data(), sample->data, size_t(sample->size));
    }
    MediaSample* copy = MediaSample::create(sample->mediaType, sample->kind, sample->time, buffer);
    if (copy == nullptr) return nullptr;
    copy->duration = sample->duration;
    copy->markerId = sample->markerId;
    copy->flags = sample->flags;
    copy->audioCodec = sample->audioCodec;
    copy->videoCodec = sample->videoCodec;
    return copy;
}

SilentAudioSource::SilentAudioSource() {
    uint8_t frame[kSilentFrameSize] = {};
    std::memcpy(frame, kSilentFrameHead, sizeof(kSilentFrameHead));
    frame[kSilentFrameSize - 1] = kSilentFrameTail;
    m_configuration = makeAudio(kSampleAudioConfig, kSilentConfig, sizeof(kSilentConfig));
    m_frame = makeAudio(kSampleAudioFrame, frame, kSilentFrameSize);
}

SilentAudioSource::~SilentAudioSource() {
    if (m_configuration != nullptr) m_configuration->release();
    if (m_frame != nullptr) m_frame->release();
}

}  // namespace mediasdk
