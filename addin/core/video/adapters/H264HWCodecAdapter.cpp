#include "core/video/adapters/H264HWCodecAdapter.h"

namespace {

constexpr int32_t kCodecAvc = 7;

}  // namespace

H264HWCodecAdapter::~H264HWCodecAdapter() {
    if (m_platform != nullptr) m_platform->Release();
}

bool H264HWCodecAdapter::GetSupportedCodecs(DecoderClient*, SupportedCodecs* caps) {
    caps->flags = kCodecAvc;
    caps->flags2 = 2;
    return true;
}

bool H264HWCodecAdapter::Open(StreamDescription* description, AudioFormat* output, int32_t timeMs) {
    if (description == nullptr) return false;
    if (m_platform == nullptr && description->client != nullptr)
        m_platform = description->client->CreateDecoderForCodec(kCodecAvc);
    if (m_platform == nullptr) return false;
    if (!m_platform->Open(description, output, timeMs)) return false;
    m_format = *description;
    m_failed = false;
    return true;
}

void H264HWCodecAdapter::ReportFailure() {
    m_failed = true;
    if (m_format.listener != nullptr) m_format.listener->OnDecodeError(kSampleVideo, kDecodeErrorFailed);
}

bool H264HWCodecAdapter::QueueSample(MediaSample* sample, bool neitherBlocked) {
    if (m_failed || m_platform == nullptr || sample == nullptr) return false;
    const MediaSample& message = *sample;
    const bool sequenceHeader = message.payload != nullptr && message.length > 1 && message.payload[1] == 0;
    const bool taken = m_platform->QueueSample(sample, neitherBlocked);
    // A platform decoder that fails a sequence header cannot go on: the software one takes over.
    if (!taken && sequenceHeader) ReportFailure();
    return taken;
}

void H264HWCodecAdapter::EndOfData() {
    if (m_platform != nullptr)
        m_platform->EndOfData();
    else if (m_format.listener != nullptr)
        m_format.listener->OnEndOfData(kSampleVideo);
}

void H264HWCodecAdapter::Seek(int32_t timeMs) {
    if (m_platform != nullptr) m_platform->Seek(timeMs);
}

bool H264HWCodecAdapter::GetFrame(int32_t timeMs, FrameRecord* frame, bool force) {
    return m_platform != nullptr && m_platform->GetFrame(timeMs, frame, force);
}

void H264HWCodecAdapter::ReleaseFrame(FrameRecord* frame) {
    if (m_platform != nullptr) m_platform->ReleaseFrame(frame);
}

bool H264HWCodecAdapter::GetCodecInfo(char* out, int32_t capacity) {
    return m_platform != nullptr && m_platform->GetCodecInfo(out, capacity);
}
