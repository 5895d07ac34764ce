#include "core/video/adapters/H264HWCodecAdapter.h"

namespace {

constexpr int32_t kCodecAvc = 7;

}  // namespace

H264HWCodecAdapter::~H264HWCodecAdapter() {
    if (m_platform != nullptr) m_platform->Release();
}

bool H264HWCodecAdapter::GetCapabilities(AdapterCaps* caps) {
    caps->words[0] = kCodecAvc;
    caps->words[1] = 2;
    return true;
}

bool H264HWCodecAdapter::Open(const AdapterStreamFormat& format) {
    if (m_platform == nullptr && format.surfaceProvider != nullptr)
        m_platform = format.surfaceProvider->CreateHardwareDecoder(kCodecAvc);
    if (m_platform == nullptr) return false;
    if (!m_platform->Open(format)) return false;
    m_format = format;
    m_failed = false;
    return true;
}

void H264HWCodecAdapter::ReportFailure() {
    m_failed = true;
    if (m_format.eventSink != nullptr)
        m_format.eventSink->ReportError(AdapterEventSink::kKindVideo, AdapterEventSink::kCodeDecoderFailed);
}

bool H264HWCodecAdapter::SubmitMessage(const AdapterMessage& message) {
    if (m_failed || m_platform == nullptr) return false;
    const bool taken = m_platform->SubmitMessage(message);
    // A platform decoder that fails a sequence header cannot go on: the software one takes over.
    if (!taken && message.payload != nullptr && message.length > 1 && message.payload[1] == 0) ReportFailure();
    return taken;
}

void H264HWCodecAdapter::EndOfStream() {
    if (m_platform != nullptr)
        m_platform->EndOfStream();
    else if (m_format.eventSink != nullptr)
        m_format.eventSink->OnMediaEnd(AdapterEventSink::kKindVideo);
}

void H264HWCodecAdapter::Seek(int32_t timeMs) {
    if (m_platform != nullptr) m_platform->Seek(timeMs);
}

bool H264HWCodecAdapter::GetFrame(int32_t timeMs, DecodedFrame* frame, bool force) {
    return m_platform != nullptr && m_platform->GetFrame(timeMs, frame, force);
}

void H264HWCodecAdapter::ReleaseFrame(DecodedFrame* frame) {
    if (m_platform != nullptr) m_platform->ReleaseFrame(frame);
}

bool H264HWCodecAdapter::GetCodecDescription(char* out, int32_t capacity) const {
    return m_platform != nullptr && m_platform->GetCodecDescription(out, capacity);
}
