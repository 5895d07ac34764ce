#include "core/video/adapters/ScreenShareAdapter.h"

#include "core/videocodec/ScreenVideoDecompressor.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr const char* kSourceFile = "core/video/adapters/ScreenShareAdapter";
constexpr int32_t kAssertShort = 1;
constexpr int32_t kAssertCodec = 2;
constexpr int32_t kAssertBlocks = 3;
constexpr int32_t kMinPayload = 7;

}  // namespace

bool ScreenShareAdapter::DecodeFrame(const MediaSample& message, FrameRecord* frame) {
    if (message.payload == nullptr || message.length < kMinPayload) {
        ReportAssertFailure(kSourceFile, kAssertShort);
        return false;
    }
    const int32_t codec = message.payload[0] & 0x0f;
    if (codec != 3 && codec != 6) ReportAssertFailure(kSourceFile, kAssertCodec);
    if ((message.payload[0] >> 4) == 0) return false;
    const uint8_t* data = message.payload;
    const int32_t length = message.length;
    ScreenVideoHeader header;
    if (!ReadScreenVideoHeader(data + 1, length - 1, &header)) return false;
    const int32_t width = header.width, height = header.height;
    const int32_t blockWidth = header.blockWidth, blockHeight = header.blockHeight;
    if (!SetImageGeometry(width, height, blockWidth, blockHeight)) return false;
    if (columns() != BlockCount(width, blockWidth, nullptr) || rows() != BlockCount(height, blockHeight, nullptr))
        ReportAssertFailure(kSourceFile, kAssertBlocks);
    if (UnpackFrame(data, length, codec) < 0) return false;
    if (message.timestamp >= m_minTimestampMs && m_format.client != nullptr) {
        int32_t rowBytes = 0;
        uint8_t* pixels = m_format.client->GetOutputSurface(frame, width, height, &rowBytes);
        if (pixels != nullptr && rowBytes >= 4 * width) {
            DrawToBitmap(pixels, rowBytes);
            frame->width = width;
            frame->height = height;
            frame->time = message.timestamp;
        }
    }
    ++m_framesDecoded;
    return true;
}
