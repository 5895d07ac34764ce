#include "core/video/adapters/ScreenShareAdapter.h"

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
    const uint8_t* data = message.payload + 1;
    const int32_t length = message.length - 1;
    int32_t blockWidth = 0, blockHeight = 0, width = 0, height = 0;
    if (!ReadHeader(data, length, &blockWidth, &blockHeight, &width, &height)) return false;
    if (!SetImageGeometry(width, height, blockWidth, blockHeight)) return false;
    int32_t columns = 0, rows = 0;
    BlockCount(&columns, &rows);
    if (columns != (width + blockWidth - 1) / blockWidth || rows != (height + blockHeight - 1) / blockHeight)
        ReportAssertFailure(kSourceFile, kAssertBlocks);
    if (UnpackFrame(data, length, codec) < 0) return false;
    if (message.timestamp >= m_minTimestampMs && m_format.client != nullptr) {
        int32_t rowBytes = 0;
        uint8_t* pixels = m_format.client->GetSurface(frame, width, height, &rowBytes);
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
