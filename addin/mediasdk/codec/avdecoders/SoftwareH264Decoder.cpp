#include "mediasdk/codec/avdecoders/SoftwareH264Decoder.h"
#include "mediasdk/codec/avdecoders/DecoderContext.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <utility>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/engine/video/VideoFrame.h"

namespace mediasdk {

namespace {

constexpr int32_t kVideoKind = 2;
constexpr AVRational kNanoseconds{1, 1000000000};

// libavcodec reads up to this many bytes past a packet's end; they must be there and be zero.
constexpr ptrdiff_t kPadding = AV_INPUT_BUFFER_PADDING_SIZE;

// A sample whose payload lies in a buffer it owns, followed by the zero padding libavcodec needs,
// can be decoded where it lies. Pooled buffers are left out: they return to an engine's pool,
// which need not outlive this decoder's last packet.
bool decodableInPlace(const MediaSample& sample) {
    const MediaBuffer* buffer = sample.buffer;
    if (buffer == nullptr || buffer->isPooled() || buffer->owner() != nullptr || buffer->capacity() <= 0) return false;
    const uint8_t* begin = buffer->data();
    const uint8_t* end = begin + buffer->capacity();
    if (sample.data < begin || sample.size <= 0 || end - sample.data < sample.size + kPadding) return false;
    static const uint8_t zeros[kPadding] = {};
    return std::memcmp(sample.data + sample.size, zeros, sizeof zeros) == 0;
}

// The packet's reference on its sample, given back when libavcodec lets the packet go.
void releaseSample(void* sample, uint8_t*) { static_cast<MediaSample*>(sample)->release(); }

}  // namespace

void SoftwareH264Decoder::install() { MediaEngine::setComponentConstructor(kSoftwareH264Decoder, &construct); }

MediaComponent* SoftwareH264Decoder::construct(MediaEngine*) { return new SoftwareH264Decoder(); }

SoftwareH264Decoder::~SoftwareH264Decoder() {
    closeCodec();
    av_packet_free(&m_packet);
}

bool SoftwareH264Decoder::getCapabilities(int32_t, DecoderCapabilities* capabilities) {
    if (capabilities == nullptr) return false;
    capabilities->videoCount = 0;
    capabilities->audioCount = 0;
    if (capabilities->videoCodecs != nullptr && capabilities->videoCapacity > 0) {
        capabilities->videoCodecs[0] = kCodecH264;
        capabilities->videoCount = 1;
    }
    capabilities->filled = true;
    return true;
}

bool SoftwareH264Decoder::open(const StreamDescription* description, void*) {
    if (description == nullptr || description->videoCodec != kCodecH264) return false;
    std::lock_guard<std::mutex> hold(m_lock);
    m_listener = description->listener;
    if (m_packet == nullptr) m_packet = av_packet_alloc();
    return m_packet != nullptr && openCodec(nullptr, 0);
}

bool SoftwareH264Decoder::openCodec(const uint8_t* config, int32_t size) {
    closeCodec();
    m_context = allocDecoderContext(AV_CODEC_ID_H264, config, size);
    if (m_context == nullptr) return false;
    m_context->pkt_timebase = kNanoseconds;
    m_context->thread_count = 1;  // one decode thread already runs us
    if (avcodec_open2(m_context, m_context->codec, nullptr) < 0) {
        avcodec_free_context(&m_context);
        return false;
    }
    return true;
}

void SoftwareH264Decoder::closeCodec() {
    for (AVFrame* frame : m_decoded) av_frame_free(&frame);
    m_decoded.clear();
    avcodec_free_context(&m_context);
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
}

// The picture as planar 8-bit 4:2:0, converted the way ffmpeg's own conversion does it; null when
// it cannot be converted.
AVFrame* SoftwareH264Decoder::toPlanar420(AVFrame* frame) {
    const auto format = AVPixelFormat(frame->format);
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) return frame;
    AVFrame* converted = av_frame_alloc();
    if (converted == nullptr) return nullptr;
    converted->format = AV_PIX_FMT_YUV420P;
    converted->width = frame->width;
    converted->height = frame->height;
    m_scaler = sws_getCachedContext(m_scaler, frame->width, frame->height, format, frame->width, frame->height,
                                    AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (m_scaler == nullptr || av_frame_get_buffer(converted, 0) < 0 || av_frame_copy_props(converted, frame) < 0 ||
        sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, converted->data, converted->linesize) !=
            frame->height) {
        av_frame_free(&converted);
        return nullptr;
    }
    return converted;
}

void SoftwareH264Decoder::reportCannotDecode(int64_t time) {
    if (m_listener != nullptr) m_listener->error(kVideoKind, kErrorCannotDecode, time, true);
}

void SoftwareH264Decoder::receiveFrames() {
    for (;;) {
        AVFrame* frame = av_frame_alloc();
        if (frame == nullptr) return;
        if (avcodec_receive_frame(m_context, frame) < 0) {
            av_frame_free(&frame);
            return;
        }
        AVFrame* planar = toPlanar420(frame);
        if (planar != frame) av_frame_free(&frame);
        if (planar == nullptr) continue;  // no memory for the conversion: the picture is dropped
        m_decoded.push_back(planar);
    }
}

bool SoftwareH264Decoder::decode(const uint8_t* data, int32_t size, int64_t time, MediaSample* sample) {
    AVPacket* packet = nullptr;
    if (data != nullptr) {
        av_packet_unref(m_packet);
        AVBufferRef* held = nullptr;
        if (sample != nullptr && decodableInPlace(*sample)) {
            sample->addRef();
            held = av_buffer_create(sample->data, size_t(size) + size_t(kPadding), &releaseSample, sample,
                                    AV_BUFFER_FLAG_READONLY);
            if (held == nullptr) sample->release();
        }
        if (held != nullptr) {
            m_packet->buf = held;
            m_packet->data = sample->data;
            m_packet->size = size;
        } else {
            if (av_new_packet(m_packet, size) < 0) return false;
            std::memcpy(m_packet->data, data, size_t(size));
        }
        m_packet->pts = time;
        packet = m_packet;
    }
    const int result = avcodec_send_packet(m_context, packet);
    // libavcodec keeps its own reference while it needs the bytes.
    if (packet != nullptr) av_packet_unref(packet);
    receiveFrames();
    // A damaged access unit is concealed by the decoder; only a decoder that refuses the
    // stream altogether counts as unable to decode it.
    if (result == AVERROR_INVALIDDATA) {
        ++m_badPackets;
        // Its picture is dropped: told once for each run of damaged units, decoding goes on.
        if (!m_inDamage) {
            m_damagePending = true;
            m_damageTime = time;
        }
        m_inDamage = true;
    } else if (result >= 0 && data != nullptr) {
        m_inDamage = false;
    }
    return result >= 0 || result == AVERROR_INVALIDDATA || result == AVERROR_EOF;
}

bool SoftwareH264Decoder::push(MediaSample* sample, bool takeOver) {
    if (sample == nullptr) return false;
    bool taken = true;
    bool damaged = false;
    int64_t damageTime = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_context == nullptr) {
            reportCannotDecode(sample->time);
            return false;
        }
        switch (sample->kind) {
        case kSampleAVCConfig:
            // A new configuration restarts the decoder: the pictures it still holds come out
            // first, and the record waits until they were taken.
            if (m_fed) {
                if (!m_drainedForConfig) (void)decode(nullptr, 0, 0);
                m_drainedForConfig = true;
                if (!m_decoded.empty()) {
                    taken = false;
                    break;
                }
            }
            m_fed = false;
            m_drainedForConfig = false;
            if (!openCodec(sample->data, sample->size)) {
                reportCannotDecode(sample->time);
                taken = false;
            }
            break;
        case kSampleKeyFrame:
        case kSampleFrame:
            if (m_decoded.size() >= kMaxDecodedFrames) {
                taken = false;  // until frames are taken
            } else if (sample->data != nullptr && sample->size > 0) {
                m_fed = true;
                if (!decode(sample->data, sample->size, sample->time, sample)) {
                    reportCannotDecode(sample->time);
                    taken = false;
                }
            }
            break;
        default: break;  // markers and other kinds carry nothing to decode
        }
        damaged = std::exchange(m_damagePending, false);
        damageTime = m_damageTime;
    }
    // Told outside the lock: the listener may call back.
    if (damaged && m_listener != nullptr) m_listener->error(kVideoKind, kErrorDamagedData, damageTime, false);
    if (taken && takeOver) sample->release();
    return taken;
}

void SoftwareH264Decoder::endOfStream() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_context == nullptr || m_draining) return;
    m_draining = true;
    (void)decode(nullptr, 0, 0);
}

void SoftwareH264Decoder::flush(int64_t) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (AVFrame* frame : m_decoded) av_frame_free(&frame);
    m_decoded.clear();
    m_draining = false;
    m_endReported = false;
    m_drainedForConfig = false;
    m_fed = false;
    m_inDamage = m_damagePending = false;
    if (m_context != nullptr) avcodec_flush_buffers(m_context);
}

bool SoftwareH264Decoder::takeFrame(int64_t, FrameEntry* out, bool) {
    AVFrame* frame = nullptr;
    bool reportEnd = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_draining && m_context != nullptr) receiveFrames();
        if (m_decoded.empty()) {
            reportEnd = m_draining && !m_endReported;
            if (reportEnd) m_endReported = true;
        } else {
            frame = m_decoded.front();
            m_decoded.pop_front();
        }
    }
    if (frame == nullptr) {
        if (reportEnd && m_listener != nullptr) m_listener->endOfStream(kVideoKind);
        return false;
    }
    auto* picture = new VideoFrame(engine(), frame->width, frame->height, kFramePlanar420Decoder, 1);
    FramePlanes planes;
    planes.y = frame->data[0];
    planes.u = frame->data[1];
    planes.v = frame->data[2];
    planes.yStride = frame->linesize[0];
    planes.uStride = frame->linesize[1];
    planes.vStride = frame->linesize[2];
    planes.rows = frame->height;
    planes.colorMatrix = frame->colorspace == AVCOL_SPC_BT709 ? 1 : 0;
    planes.fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    picture->wrap(&planes);
    out->time = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    out->words[0] = reinterpret_cast<uintptr_t>(picture);
    out->words[1] = reinterpret_cast<uintptr_t>(frame);
    out->words[2] = 0;
    return true;
}

bool SoftwareH264Decoder::peekFrameTime(int64_t* time) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_decoded.empty() || time == nullptr) return false;
    const AVFrame* frame = m_decoded.front();
    *time = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    return true;
}

void SoftwareH264Decoder::releaseFrame(FrameEntry* frame) {
    if (frame == nullptr) return;
    delete reinterpret_cast<VideoFrame*>(frame->words[0]);
    auto* decoded = reinterpret_cast<AVFrame*>(frame->words[1]);
    av_frame_free(&decoded);
    frame->words[0] = frame->words[1] = 0;
}

VideoFrame* SoftwareH264Decoder::pictureOf(const FrameEntry& frame) {
    return reinterpret_cast<VideoFrame*>(frame.words[0]);
}

void SoftwareH264Decoder::getStatistics(DecoderStatistics* statistics) {
    if (statistics == nullptr) return;
    std::lock_guard<std::mutex> hold(m_lock);
    statistics->droppedFrames = m_badPackets;
}

}  // namespace mediasdk
