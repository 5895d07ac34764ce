#include "core/netconnection/StreamPictures.h"

#include <algorithm>

#include "core/SorensonCodec/YuvToBgra.h"

namespace {
// The largest side a picture is converted at (the display list's limit for video frames).
constexpr int32_t kMaxPictureSide = 32766;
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
    if (frame->bitmap != nullptr) ReleasePicture(frame);
    frame->bitmap = converted;
    frame->width = width;
    frame->height = height;
    if (m_onPicture != nullptr) m_onPicture(m_context);
    return true;
}

void StreamPictureClient::ReleasePicture(FrameRecord* frame) {
    if (frame == nullptr) return;
    delete static_cast<StreamPicture*>(frame->bitmap);
    frame->bitmap = nullptr;
}
