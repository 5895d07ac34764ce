#include "core/video/adapters/SoftwareVideoAdapter.h"

SoftwareVideoAdapter::~SoftwareVideoAdapter() {
    if (m_pendingFrame.HoldsAnything() && m_format.client != nullptr)
        m_format.client->ReleaseFrameRecord(&m_pendingFrame);
}

bool SoftwareVideoAdapter::GetSupportedCodecs(DecoderClient*, SupportedCodecs* caps) {
    caps->flags = 2;
    caps->flags2 = 2;
    return true;
}

bool SoftwareVideoAdapter::Open(StreamDescription* description, AudioFormat*, int32_t) {
    m_framePending = false;
    if (description == nullptr) return false;
    const StreamDescription& format = *description;
    if (format.decodePath != StreamDescription::kPathQueued || format.audioCodec != int32_t(kNoCodec)) return false;
    m_format = format;
    return AcceptsCodec();
}

bool SoftwareVideoAdapter::QueueSample(MediaSample* sample, bool) {
    if (sample == nullptr || !Take(*sample)) return false;
    sample->Release();
    return true;
}

bool SoftwareVideoAdapter::Take(const MediaSample& message) {
    if (message.type == kSampleVideoCodecChange) return true;
    if (m_framePending) return false;
    DecodeFrame(message, &m_pendingFrame);
    if (m_pendingFrame.HoldsAnything()) {
        m_pendingFrame.producer = this;
        m_framePending = true;
    }
    return true;
}

void SoftwareVideoAdapter::EndOfData() {
    if (m_format.listener != nullptr) m_format.listener->OnEndOfData(kSampleVideo);
}

void SoftwareVideoAdapter::SetDisplayFlags(uint8_t flags) { m_format.videoOptions = flags; }

void SoftwareVideoAdapter::Seek(int32_t timeMs) {
    if (m_pendingFrame.HoldsAnything() && m_format.client != nullptr)
        m_format.client->ReleaseFrameRecord(&m_pendingFrame);
    m_pendingFrame = FrameRecord{};
    m_framePending = false;
    m_minTimestampMs = timeMs;
}

bool SoftwareVideoAdapter::GetFrame(int32_t, FrameRecord* frame, bool) {
    if (!m_framePending) return false;
    *frame = m_pendingFrame;
    m_pendingFrame = FrameRecord{};
    m_framePending = false;
    return true;
}

void SoftwareVideoAdapter::ReleaseFrame(FrameRecord* frame) {
    if (m_format.client != nullptr) m_format.client->ReleaseFrameRecord(frame);
}
