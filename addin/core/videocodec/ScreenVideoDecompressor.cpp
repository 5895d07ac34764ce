#include "core/videocodec/ScreenVideoDecompressor.h"

#include <vector>

#include "core/videocodec/VideoMessage.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr const char* kSourceFile = "core/videocodec/ScreenVideoDecompressor";
constexpr int kAssertShort = 1;
constexpr int kAssertCodec = 2;
constexpr int kAssertGrid = 3;

constexpr int32_t kHeaderBytes = 4;
constexpr int32_t kMinFrame = 7;
constexpr int32_t kBlockUnit = 16;
constexpr uint8_t kKeyFrame = 0x10;

}  // namespace

bool ReadScreenVideoHeader(const uint8_t* data, int32_t length, ScreenVideoHeader* out) {
    if (data == nullptr || length < kHeaderBytes) return false;
    ScreenVideoHeader h;
    h.blockWidth = ((data[0] >> 4) + 1) * kBlockUnit;
    h.width = ((data[0] & 0x0f) << 8) | data[1];
    h.blockHeight = ((data[2] >> 4) + 1) * kBlockUnit;
    h.height = ((data[2] & 0x0f) << 8) | data[3];
    if (h.width == 0 || h.height == 0) return false;
    *out = h;
    return true;
}

bool ScreenVideoIsKeyFrame(const uint8_t* data, int32_t length) {
    ScreenVideoHeader h;
    if (!ReadScreenVideoHeader(data, length, &h)) return false;
    const int64_t blocks =
        int64_t((h.width + h.blockWidth - 1) / h.blockWidth) * ((h.height + h.blockHeight - 1) / h.blockHeight);
    int64_t at = kHeaderBytes;
    for (int64_t i = 0; i < blocks; ++i) {
        if (at + 2 > length) return false;
        const int32_t size = (data[at] << 8) | data[at + 1];
        if (size == 0) return false;
        at += 2 + size;
    }
    return at <= length;
}

ScreenVideoDecompressor::ScreenVideoDecompressor(VideoObject* object, VideoCodecHost* host, int32_t options)
    : VideoCodec(host, options),
      m_embeddedCodec(object != nullptr && object->codecId == kCodecScreen2 ? kCodecScreen2 : kCodecScreen) {
    EnableHardwareDecoder(object, m_embeddedCodec);
}

bool ScreenVideoDecompressor::DecodeMessage(VideoObject* object, const uint8_t* message, int32_t length, bool,
                                            bool noDisplay) {
    VideoMessageView view;
    if (!ReadVideoMessage(message, length, &view)) return false;
    return DecodeFrame(object, view.payload, view.payloadLength, noDisplay);
}

bool ScreenVideoDecompressor::DecodeData(VideoObject* object, const uint8_t* data, int32_t length) {
    if (data == nullptr || length <= 0) return false;
    std::vector<uint8_t> frame(static_cast<size_t>(length) + 1);
    frame[0] = static_cast<uint8_t>(kKeyFrame | m_embeddedCodec);
    std::copy(data, data + length, frame.begin() + 1);
    return DecodeFrame(object, frame.data(), static_cast<int32_t>(frame.size()), false);
}

bool ScreenVideoDecompressor::DecodeFrame(VideoObject* object, const uint8_t* frame, int32_t length, bool skipDrawing) {
    if (frame == nullptr || length < kMinFrame) {
        ReportAssertFailure(kSourceFile, kAssertShort);
        return false;
    }
    const int32_t codec = frame[0] & 0x0f;
    // Another codec's frame is walked without decoding a block.
    if (codec != kCodecScreen && codec != kCodecScreen2) ReportAssertFailure(kSourceFile, kAssertCodec);
    if ((frame[0] >> 4) == 0) return false;
    ScreenVideoHeader header;
    if (!ReadScreenVideoHeader(frame + 1, length - 1, &header)) return false;
    if (!SetImageGeometry(header.width, header.height, header.blockWidth, header.blockHeight)) return false;
    if (columns() != BlockCount(header.width, header.blockWidth, nullptr) ||
        rows() != BlockCount(header.height, header.blockHeight, nullptr))
        ReportAssertFailure(kSourceFile, kAssertGrid);
    if (UnpackFrame(frame, length, codec) < 0) return false;
    if (object != nullptr) PrepareDisplay(object, header.width, header.height, false, false, SBitmap::kFormat32Bit);
    if (object != nullptr && !skipDrawing) {
        SBitmap& bitmap = object->bitmap;
        if (bitmap.GetFormat() != SBitmap::kFormatSurface && bitmap.GetBits() != nullptr &&
            bitmap.GetWidth() >= header.width && bitmap.GetHeight() >= header.height) {
            bitmap.LockBits(false);
            DrawToBitmap(bitmap.GetBits(), bitmap.GetRowBytes());
            bitmap.m_allOpaque = bitmap.GetWidth() == header.width && bitmap.GetHeight() == header.height;
            bitmap.UnlockBits();
            // The display list draws the bitmap from now on, and redraws the object.
            object->frameReady = object->changed = true;
        }
    }
    ++m_framesDecoded;
    return true;
}
