#include "core/video/adapters/VP6SWAdapter.h"

#include <cstdio>

#include "core/VP6Codec/Vp6Codec.h"

namespace {

constexpr const char* kKitCodec = "vp6f";
constexpr int32_t kOffsetBytes = 3;

}  // namespace

VP6SWAdapter::~VP6SWAdapter() {
    delete m_decoder;
    delete m_alphaDecoder;
}

bool VP6SWAdapter::AcceptsCodec() {
    m_hasAlpha = m_format.videoCodec == 5;
    return m_format.videoCodec == 4 || m_format.videoCodec == 5;
}

bool VP6SWAdapter::GetCodecInfo(char* out, int32_t capacity) {
    if (out == nullptr || capacity <= 0) return false;
    std::snprintf(out, static_cast<size_t>(capacity), "%s", "Software,VP6,On2,,");
    return true;
}

bool VP6SWAdapter::DecodeFrame(const MediaSample& message, FrameRecord* frame) {
    if (message.payload == nullptr || message.length < 2) return false;
    m_adjustH = message.payload[1] >> 4;
    m_adjustV = message.payload[1] & 0x0f;
    const uint8_t* data = message.payload + 2;
    const int32_t payload = message.length - 2;
    int32_t offset = 0;
    int32_t w = 0, h = 0;
    if (m_hasAlpha) {
        if (payload < kOffsetBytes) return false;
        offset = (data[0] << 16) | (data[1] << 8) | data[2];
        if (payload - kOffsetBytes < offset) return false;
        if (m_alphaDecoder == nullptr) m_alphaDecoder = KitVideoDecoder::Create(kKitCodec, false);
        if (m_alphaDecoder == nullptr) return false;
        m_alphaDecoder->SetPostProcessing(DeblockingLevel());
        const uint8_t* alpha = data + kOffsetBytes + offset;
        const int32_t alphaLength = payload - kOffsetBytes - offset;
        if (Vp6IsKeyFrame(alpha, alphaLength)) {
            if (!Vp6ReadKeyFrameSize(alpha, alphaLength, &w, &h)) return false;
            m_displayWidth = w - m_adjustH, m_displayHeight = h - m_adjustV;
        }
        if (m_alphaDecoder->Decode(alpha, alphaLength) != KitVideoDecoder::kOk) return false;
    }
    const uint8_t* color = data + (m_hasAlpha ? kOffsetBytes : 0);
    const int32_t colorLength = m_hasAlpha ? offset : payload;
    if (colorLength <= 0) return false;
    if (m_decoder == nullptr) {
        m_decoder = KitVideoDecoder::Create(kKitCodec, false);
        if (m_decoder == nullptr) return false;
        m_decoder->SetPostProcessing(-1);
    }
    m_decoder->SetPostProcessing(DeblockingLevel());
    if (Vp6IsKeyFrame(color, colorLength)) {
        if (!Vp6ReadKeyFrameSize(color, colorLength, &w, &h)) return false;
        m_displayWidth = w - m_adjustH, m_displayHeight = h - m_adjustV;
    }
    if (m_decoder->Decode(color, colorLength) != KitVideoDecoder::kOk) return false;
    if (m_displayWidth <= 0 || m_displayHeight <= 0 || message.timestamp < m_minTimestampMs) return false;
    KitPlanes picture;
    if (!m_decoder->GetPlanes(&picture) || picture.width < m_displayWidth || picture.height < m_displayHeight)
        return false;
    picture.width = m_displayWidth, picture.height = m_displayHeight;
    KitPlanes alpha;
    if (m_hasAlpha && m_alphaDecoder->GetPlanes(&alpha) && alpha.width >= m_displayWidth &&
        alpha.height >= m_displayHeight)
        picture.a = alpha.y, picture.strideA = alpha.strideY;
    if (m_format.client == nullptr ||
        !m_format.client->FillFrameFromPicture(frame, picture, m_displayWidth, m_displayHeight, picture.a != nullptr))
        return false;
    frame->width = m_displayWidth;
    frame->height = m_displayHeight;
    frame->time = message.timestamp;
    ++m_framesDecoded;
    return true;
}
