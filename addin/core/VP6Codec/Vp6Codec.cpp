#include "core/VP6Codec/Vp6Codec.h"

#include <algorithm>
#include <cstdio>

#include "core/videocodec/VideoMessage.h"
#include "core/videocodec/YuvToBgra.h"

namespace {

constexpr int32_t kCodecVp6 = 4;
constexpr int32_t kCodecVp6Alpha = 5;
constexpr uint8_t kFirstFrameType = 0x10;
constexpr int32_t kAlphaOffsetBytes = 3;
constexpr int32_t kMaxSubVersion = 8;
// The stream's frames are stored bottom up: the decoder that turns them over.
constexpr const char* kKitCodec = "vp6f";

int32_t Read24(const uint8_t* p) { return (p[0] << 16) | (p[1] << 8) | p[2]; }

}  // namespace

bool Vp6IsKeyFrame(const uint8_t* data, int32_t length) { return length > 0 && (data[0] & 0x80) == 0; }

bool Vp6ReadKeyFrameSize(const uint8_t* data, int32_t length, int32_t* width, int32_t* height) {
    if (data == nullptr || !Vp6IsKeyFrame(data, length) || length < 2) return false;
    const bool separatedCoefficients = (data[0] & 0x01) != 0;
    const uint8_t version = data[1];
    if ((version >> 3) > kMaxSubVersion || (version & 0x01) != 0) return false;  // interlaced: unsupported
    const bool filterHeader = (version & 0x06) != 0;
    const int32_t sizeAt = (separatedCoefficients || !filterHeader) ? 4 : 2;
    if (length < sizeAt + 2) return false;
    const int32_t rows = data[sizeAt], columns = data[sizeAt + 1];
    if (rows == 0 || columns == 0) return false;
    *width = columns * 16;
    *height = rows * 16;
    return true;
}

Vp6Codec::Vp6Codec(VideoObject* object, VideoCodecHost* host, int32_t options) : VideoCodec(host, options) {
    EnableHardwareDecoder(object, kCodecVp6);
    m_hwActive = false;
}

Vp6Codec::~Vp6Codec() {
    delete m_colorDecoder;
    delete m_alphaDecoder;
}

int32_t Vp6Codec::GetCodecId(int32_t alpha) const {
    if (alpha == 0) return kCodecVp6;
    if (alpha == 1) return kCodecVp6Alpha;
    return -1;
}

bool Vp6Codec::GetDecoderInfo(char* out, int32_t capacity) const {
    if (out == nullptr || capacity <= 0) return false;
    std::snprintf(out, static_cast<size_t>(capacity), "%s", "Software,VP6,On2,,");
    return true;
}

bool Vp6Codec::IsKeyFrame(VideoObject* object, const uint8_t* data, int32_t length) {
    if (object != nullptr && object->codecId == kCodecVp6Alpha) {
        if (length <= kAlphaOffsetBytes) return false;
        return Vp6IsKeyFrame(data + kAlphaOffsetBytes, length - kAlphaOffsetBytes);
    }
    return Vp6IsKeyFrame(data, length);
}

bool Vp6Codec::DecodeMessage(VideoObject* object, const uint8_t* message, int32_t length, bool accelerated,
                             bool noDisplay) {
    VideoMessageView view;
    if (!ReadVideoMessage(message, length, &view) || view.type != VideoMessageView::kTypeVideo) return false;
    if (view.payloadLength < 2 || view.payload[0] < kFirstFrameType) return false;
    m_cropX = view.payload[1] >> 4;
    m_cropY = view.payload[1] & 0x0f;
    if (m_threadMode == kThreadModeUndecided) {
        // The kit decodes on several threads only where there is a second core for them.
        const int32_t cores = m_host != nullptr ? m_host->PhysicalCores() : 1;
        m_threadMode = cores < 2 ? 0 : 1;
    }
    const bool alpha = (view.payload[0] & 0x0f) == kCodecVp6Alpha;
    return DecodeFrame(object, view.payload + 2, view.payloadLength - 2, alpha, accelerated, noDisplay);
}

bool Vp6Codec::DecodeData(VideoObject* object, const uint8_t* data, int32_t length) {
    if (object != nullptr) {
        m_frameWidth = (object->bounds.xmax - object->bounds.xmin) / 20;
        m_frameHeight = (object->bounds.ymax - object->bounds.ymin) / 20;
    }
    m_cropX = m_cropY = -1;
    const bool alpha = object != nullptr && object->codecId == kCodecVp6Alpha;
    return DecodeFrame(object, data, length, alpha, true, false);
}

bool Vp6Codec::DecodeFrame(VideoObject* object, const uint8_t* data, int32_t length, bool alpha, bool accelerated,
                           bool noDisplay) {
    if (data == nullptr || length <= 0) return false;
    const bool cropped = m_cropX >= 0 || m_cropY >= 0;
    const uint8_t* color = data;
    int32_t colorLength = length;
    if (!alpha) {
        delete m_alphaDecoder;
        m_alphaDecoder = nullptr;
    } else {
        if (length < kAlphaOffsetBytes) return false;
        const int32_t offset = Read24(data);
        if (length - kAlphaOffsetBytes < offset) return false;
        color = data + kAlphaOffsetBytes;
        colorLength = offset;
        const uint8_t* alphaFrame = color + offset;
        const int32_t alphaLength = length - kAlphaOffsetBytes - offset;
        if (m_alphaDecoder == nullptr) m_alphaDecoder = KitVideoDecoder::Create(kKitCodec, false);
        if (m_alphaDecoder == nullptr) return false;
        m_alphaDecoder->SetPostProcessing(object != nullptr ? object->DeblockingLevel() : 0);
        int32_t w = 0, h = 0;
        if (cropped && Vp6ReadKeyFrameSize(alphaFrame, alphaLength, &w, &h)) {
            m_frameWidth = w - std::max(m_cropX, 0);
            m_frameHeight = h - std::max(m_cropY, 0);
        }
        if (m_alphaDecoder->Decode(alphaFrame, alphaLength) != KitVideoDecoder::kOk) return false;
    }
    if (colorLength <= 0) return false;
    if (m_colorDecoder == nullptr) {
        m_colorDecoder = KitVideoDecoder::Create(kKitCodec, m_threadMode == 1);
        if (m_colorDecoder == nullptr) return false;
        SetColorSpace(0, false);
    }
    if (object != nullptr) m_colorDecoder->SetPostProcessing(object->DeblockingLevel());
    if (cropped && Vp6IsKeyFrame(color, colorLength)) {
        int32_t w = 0, h = 0;
        if (!Vp6ReadKeyFrameSize(color, colorLength, &w, &h)) return false;
        m_frameWidth = w - std::max(m_cropX, 0);
        m_frameHeight = h - std::max(m_cropY, 0);
    }
    if (object != nullptr) {
        const bool onStageVideo = (object->videoFlags & VideoObject::kFlagStageVideo) != 0;
        PrepareDisplay(object, m_frameWidth, m_frameHeight, accelerated || onStageVideo, alpha, SBitmap::kFormat32Bit);
    }
    if (m_colorDecoder->Decode(color, colorLength) != KitVideoDecoder::kOk) return false;
    if (object != nullptr && !noDisplay && object->bitmap.GetFormat() != SBitmap::kFormatSurface &&
        object->bitmap.GetBits() != nullptr) {
        if (!OutputToBitmap(object)) return false;
    }
    PictureDecoded(object, noDisplay);
    ++m_framesDecoded;
    return true;
}

bool Vp6Codec::OutputToBitmap(VideoObject* object) {
    SBitmap& bitmap = object->bitmap;
    bitmap.LockBits(false);
    const bool ok = ConvertToBitmap32(&bitmap);
    bitmap.UnlockBits();
    // The display list draws the bitmap from now on, and redraws the object.
    if (ok) object->frameReady = object->changed = true;
    return ok;
}

bool Vp6Codec::CurrentPicture(KitPlanes* out) const {
    if (!VideoCodec::CurrentPicture(out)) return false;
    if (m_frameWidth > 0) out->width = std::min(out->width, m_frameWidth);
    if (m_frameHeight > 0) out->height = std::min(out->height, m_frameHeight);
    KitPlanes alpha;
    if (m_alphaDecoder != nullptr && m_alphaDecoder->GetPlanes(&alpha) && alpha.width >= out->width &&
        alpha.height >= out->height) {
        out->a = alpha.y;
        out->strideA = alpha.strideY;
    }
    return true;
}

void Vp6Codec::UseBitmap(VideoObject* object) {
    VideoCodec::UseBitmap(object);
    if (object == nullptr) return;
    PrepareDisplay(object, object->bitmap.GetWidth(), object->bitmap.GetHeight(), true, m_alphaDecoder != nullptr,
                   SBitmap::kFormat32Bit);
    if (object->bitmap.GetFormat() == SBitmap::kFormatSurface || object->bitmap.GetBits() == nullptr) {
        object->SetVideoCodec(this);
        return;
    }
    OutputToBitmap(object);
}
