#include "core/videocodec/ScreenVideoCodec.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "core/videocodec/VideoMessage.h"

namespace {

constexpr int32_t kCodecScreenVideo = 3;
constexpr int32_t kHeaderBytes = 4;
constexpr int32_t kBlockUnit = 16;
// The payload's first byte: frame type above, codec id below; types start at 1.
constexpr uint8_t kFirstFrameType = 0x10;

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

ScreenVideoCodec::ScreenVideoCodec(VideoObject* object, VideoCodecHost* host, int32_t options)
    : VideoCodec(host, options) {
    EnableHardwareDecoder(object, kCodecScreenVideo);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_FLASHSV);
    if (codec == nullptr) return;
    m_context = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (m_context != nullptr && avcodec_open2(m_context, codec, nullptr) < 0) avcodec_free_context(&m_context);
}

ScreenVideoCodec::~ScreenVideoCodec() {
    avcodec_free_context(&m_context);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
}

bool ScreenVideoCodec::DecodeMessage(VideoObject* object, const uint8_t* message, int32_t length, bool,
                                     bool noDisplay) {
    VideoMessageView view;
    if (!ReadVideoMessage(message, length, &view) || view.payloadLength < 1) return false;
    if ((view.payload[0] & 0x0f) != kCodecScreenVideo || view.payload[0] < kFirstFrameType) return false;
    return Decode(object, view.payload + 1, view.payloadLength - 1, noDisplay);
}

bool ScreenVideoCodec::DecodeData(VideoObject* object, const uint8_t* data, int32_t length) {
    return Decode(object, data, length, false);
}

bool ScreenVideoCodec::Decode(VideoObject* object, const uint8_t* data, int32_t length, bool noDisplay) {
    if (m_context == nullptr || m_frame == nullptr || m_packet == nullptr) return false;
    ScreenVideoHeader header;
    if (!ReadScreenVideoHeader(data, length, &header)) return false;
    // libavcodec reads past the end of a packet by up to its padding.
    std::vector<uint8_t> padded(size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), data, size_t(length));
    m_packet->data = padded.data();
    m_packet->size = length;
    const int sent = avcodec_send_packet(m_context, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0 || avcodec_receive_frame(m_context, m_frame) < 0) return false;
    const int32_t width = m_frame->width;
    const int32_t height = m_frame->height;
    const bool bgr = m_frame->format == AV_PIX_FMT_BGR24 && m_frame->data[0] != nullptr;
    if (!bgr || width != header.width || height != header.height) {
        av_frame_unref(m_frame);
        return false;
    }
    if (object != nullptr && !noDisplay) {
        PrepareDisplay(object, width, height, false, false, SBitmap::kFormat32Bit);
        SBitmap& bitmap = object->bitmap;
        if (bitmap.GetFormat() != SBitmap::kFormatSurface && bitmap.GetBits() != nullptr &&
            bitmap.GetWidth() >= width && bitmap.GetHeight() >= height) {
            bitmap.LockBits(false);
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t* from = m_frame->data[0] + int64_t(y) * m_frame->linesize[0];
                uint8_t* to = bitmap.GetBits() + int64_t(y) * bitmap.GetRowBytes();
                for (int32_t x = 0; x < width; ++x, from += 3, to += 4) {
                    to[0] = from[0];
                    to[1] = from[1];
                    to[2] = from[2];
                    to[3] = 0xff;
                }
            }
            bitmap.m_allOpaque = bitmap.GetWidth() == width && bitmap.GetHeight() == height;
            bitmap.UnlockBits();
            // The display list draws the bitmap from now on, and redraws the object.
            object->frameReady = object->changed = true;
        }
    }
    av_frame_unref(m_frame);
    ++m_framesDecoded;
    return true;
}
