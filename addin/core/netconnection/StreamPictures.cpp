#include "core/netconnection/StreamPictures.h"

#include <algorithm>
#include <cstring>

#include "core/videocodec/KitVideoDecoder.h"
#include "core/videocodec/StageVideoSurface.h"
#include "core/videocodec/YuvToBgra.h"

namespace {
// The largest side a picture is converted at (the display list's limit for video frames).
constexpr int32_t kMaxPictureSide = 32766;

void CopyPlane(const uint8_t* source, int32_t stride, int32_t width, int32_t height, uint8_t* destination) {
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(destination + size_t(row) * size_t(width), source + int64_t(row) * stride, size_t(width));
}

void KeepPlanes(const KitPlanes& planes, StreamPicture* picture) {
    const int32_t width = picture->width, height = picture->height;
    picture->chromaWidth = (width + 1) / 2;
    picture->chromaHeight = (height + 1) / 2;
    const size_t luma = size_t(width) * size_t(height);
    const size_t chroma = size_t(picture->chromaWidth) * size_t(picture->chromaHeight);
    picture->yuv.resize(luma + 2 * chroma);
    CopyPlane(planes.y, planes.strideY, width, height, picture->yuv.data());
    CopyPlane(planes.u, planes.strideU, picture->chromaWidth, picture->chromaHeight, picture->yuv.data() + luma);
    CopyPlane(planes.v, planes.strideV, picture->chromaWidth, picture->chromaHeight,
              picture->yuv.data() + luma + chroma);
}

}  // namespace

bool StreamPictureClient::FillFrameFromPicture(FrameRecord* frame, const KitPlanes& picture, int32_t width,
                                               int32_t height, bool alpha) {
    if (frame == nullptr || !picture.Complete()) return false;
    width = std::min(width, picture.width);
    height = std::min(height, picture.height);
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
    auto* converted = new StreamPicture;
    converted->width = width;
    converted->height = height;
    converted->pixels.resize(size_t(width) * size_t(height));
    KitPlanes planes = picture;
    if (!alpha) planes.a = nullptr;
    YuvToBgraRows(planes, 0, height, width, reinterpret_cast<uint8_t*>(converted->pixels.data()), width * 4);
    converted->opaque = planes.a == nullptr;
    // Only a chain that converts on the GPU reads them.
    if (converted->opaque && BaseFlipChain::PlanarChainsExist()) KeepPlanes(planes, converted);
    if (frame->bitmap != nullptr) ReleaseFrameRecord(frame);
    frame->bitmap = converted;
    frame->width = width;
    frame->height = height;
    if (m_onPicture != nullptr) m_onPicture(m_context);
    return true;
}

void StreamPictureClient::ReleaseFrameRecord(FrameRecord* frame) {
    if (frame == nullptr) return;
    delete static_cast<StreamPicture*>(frame->bitmap);
    frame->bitmap = nullptr;
}
