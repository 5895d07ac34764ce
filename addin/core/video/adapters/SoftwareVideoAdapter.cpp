#include "core/video/adapters/SoftwareVideoAdapter.h"

SoftwareVideoAdapter::~SoftwareVideoAdapter() {
    if (m_pendingFrame.HoldsPicture() && m_format.surfaceProvider != nullptr)
        m_format.surfaceProvider->ReleasePicture(&m_pendingFrame);
}

bool SoftwareVideoAdapter::GetCapabilities(AdapterCaps* caps) {
    caps->words[0] = 2;
    caps->words[1] = 2;
    return true;
}

bool SoftwareVideoAdapter::Open(const AdapterStreamFormat& format) {
    m_framePending = false;
    if (format.decodePath != AdapterStreamFormat::kSoftwarePath || format.audioCodec != AdapterStreamFormat::kNoCodec)
        return false;
    m_format = format;
    return AcceptsCodec();
}

bool SoftwareVideoAdapter::SubmitMessage(const AdapterMessage& message) {
    if (message.type == AdapterMessage::kTypeCodecChange) return true;
    if (m_framePending) return false;
    m_pendingFrame.refs[0] = m_pendingFrame.refs[1] = nullptr;
    DecodeFrame(message, &m_pendingFrame);
    if (m_pendingFrame.HoldsPicture()) {
        m_pendingFrame.producer = this;
        m_framePending = true;
    }
    return true;
}

void SoftwareVideoAdapter::EndOfStream() {
    if (m_format.eventSink != nullptr) m_format.eventSink->OnMediaEnd(AdapterEventSink::kKindVideo);
}

bool SoftwareVideoAdapter::SetVideoOptions(uint32_t flags) {
    m_format.videoOptions = flags;
    return true;
}

void SoftwareVideoAdapter::Seek(int32_t timeMs) {
    if (m_pendingFrame.HoldsPicture() && m_format.surfaceProvider != nullptr)
        m_format.surfaceProvider->ReleasePicture(&m_pendingFrame);
    m_pendingFrame = DecodedFrame{};
    m_framePending = false;
    m_minTimestampMs = timeMs;
}

bool SoftwareVideoAdapter::GetFrame(int32_t, DecodedFrame* frame, bool) {
    if (!m_framePending) return false;
    *frame = m_pendingFrame;
    m_pendingFrame = DecodedFrame{};
    m_framePending = false;
    return true;
}

void SoftwareVideoAdapter::ReleaseFrame(DecodedFrame* frame) {
    if (m_format.surfaceProvider != nullptr) m_format.surfaceProvider->ReleasePicture(frame);
}
