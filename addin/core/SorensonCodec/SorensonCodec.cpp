#include "core/SorensonCodec/SorensonCodec.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "core/videocodec/VideoMessage.h"
#include "platform/PlayerTrace.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

constexpr const char* kSourceFile = "core/SorensonCodec";
constexpr int32_t kAssertWrongCodec = 767;
constexpr int32_t kAssertFrameType = 255;
constexpr int32_t kCodecSorenson = 2;
constexpr uint8_t kFirstFrameType = 0x10;
constexpr const char* kKitCodec = "flv1";  // the decoder kit's codec
constexpr int32_t kMinScale = 2;
constexpr int32_t kMaxScale = 31;
constexpr int32_t kQualityScale = 100;

// The kits' process-wide state: counted set-ups under the player's mutex.
std::atomic<int> g_kitUsers{0};

void KitGlobalSetUp(VideoCodecHost* host) {
    if (host == nullptr) return;
    std::lock_guard<std::mutex> lock(host->KitMutex());
    ++g_kitUsers;
}

// The first encoder of a compressor is made under the same mutex as the set-up before it.
std::unique_lock<std::mutex> KitGlobalSetUpHeld(VideoCodecHost* host) {
    if (host == nullptr) return {};
    std::unique_lock<std::mutex> lock(host->KitMutex());
    ++g_kitUsers;
    return lock;
}

void KitGlobalRelease(VideoCodecHost* host) {
    if (host == nullptr) return;
    std::lock_guard<std::mutex> lock(host->KitMutex());
    --g_kitUsers;
}

// Most significant bit first, zero past the end.
class BitReader {
public:
    BitReader(const uint8_t* data, int32_t length) : m_data(data), m_bits(static_cast<int64_t>(length) * 8) {}
    uint32_t Read(int32_t n) {
        uint32_t v = 0;
        for (int32_t i = 0; i < n; ++i, ++m_pos) {
            const uint32_t bit = m_pos < m_bits ? (m_data[m_pos >> 3] >> (7 - (m_pos & 7))) & 1 : 0;
            v = (v << 1) | bit;
        }
        return v;
    }
    bool Exhausted() const { return m_pos > m_bits; }

private:
    const uint8_t* m_data;
    int64_t m_bits;
    int64_t m_pos = 0;
};

void BgrToYuv(const CameraFrameInfo& frame, AVFrame* picture) {
    const int32_t bytes = frame.pixelFormat == 4 ? 4 : 3;
    const int32_t rowBytes = frame.width * bytes;
    for (int32_t y = 0; y < frame.height; ++y) {
        const uint8_t* row = frame.pixels + static_cast<intptr_t>(y) * rowBytes;
        uint8_t* luma = picture->data[0] + static_cast<intptr_t>(y) * picture->linesize[0];
        for (int32_t x = 0; x < frame.width; ++x) {
            const uint8_t* p = row + x * bytes;
            luma[x] = static_cast<uint8_t>((66 * p[2] + 129 * p[1] + 25 * p[0] + 128 + (16 << 8)) >> 8);
        }
    }
    for (int32_t y = 0; y < (frame.height + 1) / 2; ++y) {
        uint8_t* u = picture->data[1] + static_cast<intptr_t>(y) * picture->linesize[1];
        uint8_t* v = picture->data[2] + static_cast<intptr_t>(y) * picture->linesize[2];
        for (int32_t x = 0; x < (frame.width + 1) / 2; ++x) {
            int32_t r = 0, g = 0, b = 0, n = 0;
            for (int32_t dy = 0; dy < 2; ++dy)
                for (int32_t dx = 0; dx < 2; ++dx) {
                    const int32_t sx = std::min(2 * x + dx, frame.width - 1),
                                  sy = std::min(2 * y + dy, frame.height - 1);
                    const uint8_t* p = frame.pixels + static_cast<intptr_t>(sy) * rowBytes + sx * bytes;
                    b += p[0], g += p[1], r += p[2], ++n;
                }
            r /= n, g /= n, b /= n;
            u[x] = static_cast<uint8_t>(std::clamp((-38 * r - 74 * g + 112 * b + 128 + (128 << 8)) >> 8, 0, 255));
            v[x] = static_cast<uint8_t>(std::clamp((112 * r - 94 * g - 18 * b + 128 + (128 << 8)) >> 8, 0, 255));
        }
    }
}

}  // namespace

bool ReadSparkPictureHeader(const uint8_t* data, int32_t length, SparkPictureHeader* out) {
    static constexpr int32_t kFixedSizes[][2] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
    if (data == nullptr || length <= 0) return false;
    BitReader bits(data, length);
    if (bits.Read(17) != 1) return false;
    out->version = static_cast<int32_t>(bits.Read(5));
    if (out->version > 1) return false;
    bits.Read(8);  // temporal reference
    const uint32_t format = bits.Read(3);
    if (format == 0) {
        out->width = static_cast<int32_t>(bits.Read(8));
        out->height = static_cast<int32_t>(bits.Read(8));
    } else if (format == 1) {
        out->width = static_cast<int32_t>(bits.Read(16));
        out->height = static_cast<int32_t>(bits.Read(16));
    } else if (format <= 6) {
        out->width = kFixedSizes[format - 2][0];
        out->height = kFixedSizes[format - 2][1];
    } else {
        return false;
    }
    out->pictureType = static_cast<int32_t>(bits.Read(2));
    return !bits.Exhausted() && out->pictureType <= 2 && out->width > 0 && out->height > 0;
}

SorensonCodec::SorensonCodec(VideoObject* object, VideoCodecHost* host, int32_t options) : VideoCodec(host, options) {
    EnableHardwareDecoder(object, kCodecSorenson);
    KitGlobalSetUp(m_host);
    CreateKit(kInitialWidth, kInitialHeight);
    SetColorSpace(0, false);
}

SorensonCodec::~SorensonCodec() {
    delete m_kitDecoder;
    KitGlobalRelease(m_host);
}

bool SorensonCodec::CreateKit(int32_t width, int32_t height) {
    delete m_kitDecoder;
    m_kitDecoder = KitVideoDecoder::Create(kKitCodec, false);
    m_kitWidth = width;
    m_kitHeight = height;
    ++m_kitCreations;
    return m_kitDecoder != nullptr;
}

bool SorensonCodec::GetDecoderInfo(char* out, int32_t capacity) const {
    if (out == nullptr || capacity <= 0) return false;
    std::snprintf(out, static_cast<size_t>(capacity), "%s", "Software,Sorenson,Sorenson,,");
    return true;
}

bool SorensonCodec::IsKeyFrame(VideoObject*, const uint8_t* data, int32_t length) {
    if (m_kitDecoder == nullptr) return true;
    SparkPictureHeader header;
    return ReadSparkPictureHeader(data, length, &header) && header.pictureType == 0;
}

bool SorensonCodec::DecodeMessage(VideoObject* object, const uint8_t* message, int32_t length, bool accelerated,
                                  bool noDisplay) {
    VideoMessageView view;
    if (!ReadVideoMessage(message, length, &view) || view.payloadLength < 1) return false;
    if ((view.payload[0] & 0x0f) != kCodecSorenson) ReportAssertFailure(kSourceFile, kAssertWrongCodec);
    if (view.payload[0] < kFirstFrameType) return false;
    return Decode(object, view.payload + 1, view.payloadLength - 1, accelerated, noDisplay);
}

bool SorensonCodec::DecodeData(VideoObject* object, const uint8_t* data, int32_t length) {
    return Decode(object, data, length, true, false);
}

bool SorensonCodec::Decode(VideoObject* object, const uint8_t* data, int32_t length, bool accelerated, bool noDisplay) {
    if (m_kitDecoder == nullptr) return false;
    SparkPictureHeader header;
    if (!ReadSparkPictureHeader(data, length, &header)) return false;
    if (header.width != m_kitWidth || header.height != m_kitHeight) {
        // The kit answers a new size by being made again at that size.
        delete m_kitDecoder;
        m_kitDecoder = nullptr;
        KitGlobalRelease(m_host);
        if (header.width > kMaxFrameSide || header.height > kMaxFrameSide) return false;
        KitGlobalSetUp(m_host);
        if (!CreateKit(header.width, header.height)) return false;
        SetColorSpace(0, false);
    }
    if (object != nullptr) {
        const bool onStageVideo = (object->videoFlags & VideoObject::kFlagStageVideo) != 0;
        PrepareDisplay(object, header.width, header.height, accelerated || onStageVideo, false, SBitmap::kFormat32Bit);
        m_kitDecoder->SetPostProcessing(KitDeblockingMode(object->DeblockingLevel()));
    }
    if (m_kitDecoder->Decode(data, length) != KitVideoDecoder::kOk) return false;
    if (object != nullptr && !noDisplay && object->bitmap.GetFormat() != SBitmap::kFormatSurface &&
        object->bitmap.GetBits() != nullptr) {
        object->bitmap.LockBits(false);
        const bool ok = ConvertToBitmap32(&object->bitmap);
        object->bitmap.UnlockBits();
        if (!ok) return false;
        // The display list draws the bitmap from now on, and redraws the object.
        object->frameReady = object->changed = true;
    }
    PictureDecoded(object, noDisplay);
    ++m_framesDecoded;
    return true;
}

void SorensonCodec::UseBitmap(VideoObject* object) {
    VideoCodec::UseBitmap(object);
    if (object == nullptr) return;
    PrepareDisplay(object, object->bitmap.GetWidth(), object->bitmap.GetHeight(), true, false, SBitmap::kFormat32Bit);
    object->SetVideoCodec(this);
}

BandwidthWindow::BandwidthWindow(Clock clock) : m_clock(std::move(clock)) {}

int64_t BandwidthWindow::Bytes() {
    const int64_t now = m_clock();
    while (!m_entries.empty() && now - m_entries.front().time >= 1000) m_entries.pop_front();
    int64_t total = 0;
    for (const Entry& e : m_entries) total += e.bytes;
    return total;
}

void BandwidthWindow::Record(int64_t bytes) {
    m_entries.push_back(Entry{m_clock(), bytes});
    Bytes();
}

SorensonCompressor::SorensonCompressor(VideoCodecHost* host, BandwidthWindow* window)
    : VideoCompressor(1), m_host(host), m_window(window) {}

SorensonCompressor::~SorensonCompressor() {
    if (m_encoder != nullptr) {
        DestroyEncoder();
        KitGlobalRelease(m_host);
    }
    if (m_window != nullptr) m_window->Reset();
}

void SorensonCompressor::DestroyEncoder() {
    avcodec_free_context(&m_encoder);
    av_frame_free(&m_picture);
    av_packet_free(&m_packet);
}

bool SorensonCompressor::Prepare(const CameraFrameInfo& frame) {
    if (frame.width == m_width && frame.height == m_height && frame.pixelFormat == m_pixelFormat &&
        m_encoder != nullptr)
        return true;
    if (frame.width <= 0 || frame.height <= 0 || frame.width > VideoCodec::kMaxFrameSide ||
        frame.height > VideoCodec::kMaxFrameSide)
        return false;
    const bool first = m_encoder == nullptr;
    DestroyEncoder();
    std::unique_lock<std::mutex> kitLock;
    if (first) kitLock = KitGlobalSetUpHeld(m_host);
    m_width = frame.width, m_height = frame.height, m_pixelFormat = frame.pixelFormat;
    m_frameCounter = 0;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FLV1);
    if (codec == nullptr) return false;
    m_encoder = avcodec_alloc_context3(codec);
    m_picture = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (m_encoder == nullptr || m_picture == nullptr || m_packet == nullptr) return false;
    m_encoder->width = frame.width;
    m_encoder->height = frame.height;
    m_encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    m_encoder->time_base = AVRational{1, 1000};
    m_encoder->gop_size = 1 << 20;  // key frames only where asked
    m_encoder->flags |= AV_CODEC_FLAG_QSCALE;
    m_encoder->thread_count = 1;
    if (avcodec_open2(m_encoder, codec, nullptr) < 0) return false;
    m_picture->format = AV_PIX_FMT_YUV420P;
    m_picture->width = frame.width;
    m_picture->height = frame.height;
    return av_frame_get_buffer(m_picture, 0) == 0;
}

bool SorensonCompressor::Encode(const CameraFrameInfo& frame, bool key, std::vector<uint8_t>* out, bool* keyOut,
                                int32_t* quality) {
    if (av_frame_make_writable(m_picture) < 0) return false;
    BgrToYuv(frame, m_picture);
    // A quality asks for a fixed quantiser; otherwise the quantiser follows the byte target.
    if (m_target[1] > 0) m_scale = kMaxScale - (m_target[1] * (kMaxScale - kMinScale)) / kQualityScale;
    m_picture->quality = FF_QP2LAMBDA * m_scale;
    m_picture->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    m_picture->pts = m_pts++;
    if (avcodec_send_frame(m_encoder, m_picture) < 0) return false;
    if (avcodec_receive_packet(m_encoder, m_packet) < 0) return false;
    out->assign(m_packet->data, m_packet->data + m_packet->size);
    *keyOut = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
    av_packet_unref(m_packet);
    if (m_target[1] == 0 && m_target[0] > 0) {
        const int64_t size = static_cast<int64_t>(out->size());
        if (size > m_target[0] && m_scale < kMaxScale) ++m_scale;
        if (size * 5 < m_target[0] * 4 && m_scale > kMinScale) --m_scale;
    }
    *quality = ((kMaxScale - m_scale) * kQualityScale) / (kMaxScale - kMinScale);
    return true;
}

EncodedVideoMessage* SorensonCompressor::CompressFrame(const CameraFrameInfo& frame, int32_t* outQuality) {
    if (frame.pixels == nullptr || !Prepare(frame)) {
        *outQuality = 0;
        return nullptr;
    }
    if (frame.bandwidth != m_lastRate[0] || frame.quality != m_lastRate[1]) {
        m_lastRate[0] = frame.bandwidth, m_lastRate[1] = frame.quality;
        if (frame.quality > 0) {
            m_target[0] = 0, m_target[1] = frame.quality;
        } else {
            m_target[0] = frame.frameRate > 0.0f ? static_cast<int32_t>(frame.bandwidth / frame.frameRate) : 0;
            m_target[1] = 0;
        }
    }
    if (m_keyFrameRequested) m_frameCounter = 0;
    const bool key = m_frameCounter == 0;
    const int64_t interval = std::max(frame.keyFrameInterval, 1);
    m_frameCounter = (m_frameCounter + 1) % interval;
    std::vector<uint8_t> encoded;
    bool isKey = false;
    int32_t quality = 0;
    if (!Encode(frame, key, &encoded, &isKey, &quality) || encoded.empty()) {
        *outQuality = m_lastQuality;
        return nullptr;
    }
    *outQuality = quality;
    m_lastQuality = quality;
    if (isKey) m_keyFrameRequested = false;
    const int32_t frameType = isKey ? 0 : 1;
    uint8_t typeByte = 0x02;
    switch (frameType) {
    case 0: typeByte = 0x12; break;
    case 1: typeByte = 0x22; break;
    case 2: typeByte = 0x32; break;
    default: ReportAssertFailure(kSourceFile, kAssertFrameType); break;
    }
    if (m_window != nullptr) {
        if (frame.bandwidth <= 0 || frame.quality <= 0) {
            m_window->Reset();
        } else if (m_window->Bytes() > frame.bandwidth) {
            m_window->Record(0);
            m_frameCounter = 0;
            return nullptr;
        } else {
            m_window->Record(static_cast<int64_t>(encoded.size()));
        }
    }
    auto* message = new EncodedVideoMessage();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    message->timestamp = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    message->bytes.resize(VideoMessageView::kHeaderBytes + 1 + encoded.size());
    WriteVideoMessageHeader(VideoMessageView::kTypeVideo, static_cast<uint32_t>(encoded.size() + 1), message->timestamp,
                            message->bytes.data());
    message->bytes[VideoMessageView::kHeaderBytes] = typeByte;
    std::copy(encoded.begin(), encoded.end(), message->bytes.begin() + VideoMessageView::kHeaderBytes + 1);
    return message;
}
