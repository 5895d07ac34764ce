#include "core/video/adapters/SorensonSWAdapter.h"

#include <cstdio>

#include "core/SorensonCodec/SorensonCodec.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr const char* kSourceFile = "core/video/adapters/SorensonSWAdapter";
constexpr int32_t kAssertWrongCodec = 1;
constexpr const char* kKitCodec = "flv1";
constexpr int32_t kMaxSide = 32766;

}  // namespace

SorensonSWAdapter::~SorensonSWAdapter() { delete m_kit; }

bool SorensonSWAdapter::CreateKit(int32_t width, int32_t height) {
    delete m_kit;
    m_kit = KitVideoDecoder::Create(kKitCodec, false);
    m_width = width, m_height = height;
    return m_kit != nullptr;
}

bool SorensonSWAdapter::AcceptsCodec() {
    if (m_format.videoCodec != 2) return false;
    const bool sized = m_format.width > 0 && m_format.height > 0;
    CreateKit(sized ? m_format.width : SorensonCodec::kInitialWidth,
              sized ? m_format.height : SorensonCodec::kInitialHeight);
    return true;
}

bool SorensonSWAdapter::GetCodecInfo(char* out, int32_t capacity) {
    if (out == nullptr || capacity <= 0) return false;
    std::snprintf(out, static_cast<size_t>(capacity), "%s", "Software,Sorenson,Sorenson,,");
    return true;
}

bool SorensonSWAdapter::DecodeFrame(const MediaSample& message, FrameRecord* frame) {
    if (message.payload == nullptr || message.length < 1) return false;
    if ((message.payload[0] & 0x0f) != 2) ReportAssertFailure(kSourceFile, kAssertWrongCodec);
    if ((message.payload[0] >> 4) == 0 || m_kit == nullptr) return false;
    const uint8_t* data = message.payload + 1;
    const int32_t length = message.length - 1;
    for (;;) {
        SparkPictureHeader header;
        if (!ReadSparkPictureHeader(data, length, &header)) return false;
        if (header.width != m_width || header.height != m_height) {
            // The kit's size change: decoded again by a decoder of the new size.
            delete m_kit;
            m_kit = nullptr;
            if (header.width > kMaxSide || header.height > kMaxSide) return false;
            if (!CreateKit(header.width, header.height)) return false;
            continue;
        }
        m_kit->SetPostProcessing(SorensonCodec::KitDeblockingMode(DeblockingLevel()));
        if (m_kit->Decode(data, length) != KitVideoDecoder::kOk) return false;
        break;
    }
    ++m_framesDecoded;
    if (message.timestamp < m_minTimestampMs) return true;
    KitPlanes picture;
    if (!m_kit->GetPlanes(&picture) || m_format.client == nullptr ||
        !m_format.client->FillFrameFromPicture(frame, picture, m_width, m_height, false))
        return false;
    frame->width = m_width;
    frame->height = m_height;
    frame->time = message.timestamp;
    return true;
}
