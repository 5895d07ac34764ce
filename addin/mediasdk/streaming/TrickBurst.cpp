#include "mediasdk/streaming/TrickBurst.h"

#include <algorithm>
#include <cstring>

#include "mediasdk/engine/CodecIds.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/engine/samples/MediaSample.h"

namespace mediasdk {

namespace {

#include "mediasdk/streaming/SilentDolbyFrames.inc"

// Kind 6 is the other non-key video frame kind a demuxer may send.
constexpr int32_t kSampleOtherFrame = 6;

MediaSample* silentFrame(const unsigned char* bytes, int32_t size, int32_t codec) {
    MediaBuffer* buffer = MediaBuffer::create(size);
    if (buffer == nullptr) return nullptr;
    std::memcpy(buffer->data(), bytes, size_t(size));
    MediaSample* sample = MediaSample::create(kMediaAudio, kSampleAudioFrame, 0, buffer);
    if (sample != nullptr) sample->audioCodec = codec;
    return sample;
}

bool sameBytes(const MediaSample* a, const MediaSample* b) {
    return a->kind == b->kind && a->size == b->size &&
           (a->size == 0 || std::memcmp(a->data, b->data, size_t(a->size)) == 0);
}

void releaseSample(MediaSample*& sample) {
    if (sample != nullptr) sample->release();
    sample = nullptr;
}

}  // namespace

TrickBurst::TrickBurst(std::function<void(MediaSample*, int32_t)> deliver, std::function<bool()> active)
    : m_deliver(std::move(deliver)), m_active(std::move(active)) {
    m_ac3 = silentFrame(kSilentAc3Frame, int32_t(sizeof kSilentAc3Frame), kCodecAC3);
    m_eac3 = silentFrame(kSilentEac3Frame, int32_t(sizeof kSilentEac3Frame), kCodecEAC3);
}

TrickBurst::~TrickBurst() {
    releaseLast();
    releaseSample(m_ac3);
    releaseSample(m_eac3);
}

void TrickBurst::restart(int64_t origin, float speed) {
    releaseLast();
    m_origin = origin;
    m_speed = speed;
    position = audioPosition = videoPosition = 0;
    m_positionShown = false;
    m_aacConfigSent = false;
    beginBurst();
}

void TrickBurst::beginBurst() {
    m_burstStarted = false;
    m_burstAnchored = false;
}

void TrickBurst::releaseLast() {
    releaseSample(m_lastIFrame);
    releaseSample(m_lastConfig);
}

int64_t TrickBurst::rescaled(int64_t presentationTime) const {
    if (m_speed == 0.0f) return presentationTime - m_origin;
    return int64_t(double(presentationTime - m_origin) / double(m_speed));
}

void TrickBurst::deliverCopy(const MediaSample* sample, int64_t time) {
    MediaSample* copy = cloneSample(sample);
    if (copy == nullptr) return;
    copy->time = time;
    m_deliver(copy, 1);
}

void TrickBurst::sendSilence(int32_t audioCodec) {
    if (audioPosition == 0 && audioCodec == kCodecAAC && !m_aacConfigSent && m_aac.configuration() != nullptr) {
        // Once per trick start: the decoder needs it before the first silent frame.
        m_aacConfigSent = true;
        deliverCopy(m_aac.configuration(), audioPosition);
    }
    const MediaSample* frame = m_aac.frame();
    int64_t step = kAacSilenceNs;
    if (audioCodec == kCodecEAC3) {
        frame = m_eac3;
        step = kEac3SilenceNs;
    } else if (audioCodec == kCodecAC3) {
        frame = m_ac3;
        step = kAc3SilenceNs;
    }
    if (frame == nullptr) return;
    while (audioPosition < position && m_active()) {
        deliverCopy(frame, audioPosition);
        audioPosition += step;
    }
}

void TrickBurst::fillUpTo(int64_t time) {
    // A copy at the time of a frame already sent would put two frames at one time.
    int64_t at = m_positionShown ? position + kRepeatNs : position;
    while (m_lastIFrame != nullptr && time >= at + kRepeatNs && m_active()) {
        deliverCopy(m_lastIFrame, at);
        position = at;
        m_positionShown = true;
        at += kRepeatNs;
    }
}

void TrickBurst::send(MediaSample* sample, int64_t timeOffset, int32_t audioCodec, bool forward) {
    if (sample == nullptr) return;
    const int32_t kind = sample->kind;
    const bool anchor = kind == kSampleKeyFrame || kind == kSampleAVCConfig || kind == kSampleHEVCConfig;
    const bool other = forward && (kind == kSampleFrame || kind == kSampleOtherFrame);
    // Other frames before the burst's first key frame or configuration cannot be decoded.
    if (sample->mediaType != kMediaVideo || !(anchor || (other && m_burstAnchored))) {
        sample->release();
        return;
    }
    m_burstAnchored = true;
    const int64_t presentationTime = sample->time + timeOffset;
    if (!m_burstStarted) {
        m_burstStarted = true;
        videoPosition = presentationTime;
    }
    sample->time = rescaled(presentationTime);
    fillUpTo(sample->time);
    if (kind == kSampleAVCConfig || kind == kSampleHEVCConfig) {
        sample->time = position + 1;
        if (m_lastConfig == nullptr || !sameBytes(m_lastConfig, sample)) releaseSample(m_lastIFrame);
        releaseSample(m_lastConfig);
        sample->addRef();
        m_lastConfig = sample;
    } else if (kind == kSampleKeyFrame) {
        releaseSample(m_lastIFrame);
        sample->addRef();
        m_lastIFrame = sample;
        fillUpTo(sample->time);
    }
    if (kind != kSampleAVCConfig && kind != kSampleHEVCConfig && kind != kSampleAudioConfig) {
        position = std::max(position, sample->time);
        m_positionShown = true;
    }
    sendSilence(audioCodec);
    m_deliver(sample, 1);
}

}  // namespace mediasdk
