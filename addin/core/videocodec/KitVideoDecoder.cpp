#include "core/videocodec/KitVideoDecoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

KitVideoDecoder* KitVideoDecoder::Create(const char* codecName, bool threads, bool lowDelay) {
    // By the codec's name ("flv1"), which is not always its decoder's.
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(codecName);
    const AVCodec* codec = descriptor != nullptr ? avcodec_find_decoder(descriptor->id) : nullptr;
    if (codec == nullptr) return nullptr;
    auto* kit = new KitVideoDecoder();
    kit->m_threads = threads;
    kit->m_context = avcodec_alloc_context3(codec);
    kit->m_frame = av_frame_alloc();
    kit->m_scratch = av_frame_alloc();
    kit->m_packet = av_packet_alloc();
    if (kit->m_context == nullptr || kit->m_frame == nullptr || kit->m_scratch == nullptr || kit->m_packet == nullptr) {
        delete kit;
        return nullptr;
    }
    // Frame threads would delay pictures; slice threads keep one picture out per frame in.
    kit->m_context->thread_count = threads ? 2 : 1;
    kit->m_context->thread_type = FF_THREAD_SLICE;
    kit->m_lowDelay = lowDelay;
    if (lowDelay) kit->m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(kit->m_context, codec, nullptr) < 0) {
        delete kit;
        return nullptr;
    }
    return kit;
}

KitVideoDecoder::~KitVideoDecoder() {
    avcodec_free_context(&m_context);
    av_frame_free(&m_frame);
    av_frame_free(&m_scratch);
    av_packet_free(&m_packet);
}

int32_t KitVideoDecoder::Decode(const uint8_t* data, int32_t length) {
    if (data == nullptr || length <= 0) return kFailed;
    // libavcodec reads up to its padding past the end of a packet: copy into a padded buffer.
    if (av_new_packet(m_packet, length) < 0) return kFailed;
    std::memcpy(m_packet->data, data, static_cast<size_t>(length));
    const int sent = avcodec_send_packet(m_context, m_packet);
    av_packet_unref(m_packet);
    if (sent < 0) return kFailed;
    bool got = false;
    while (avcodec_receive_frame(m_context, m_scratch) == 0) {
        av_frame_unref(m_frame);
        av_frame_move_ref(m_frame, m_scratch);
        got = true;
    }
    if (!got) return kFailed;
    const int format = m_frame->format;
    if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVA420P && format != AV_PIX_FMT_YUVJ420P) {
        av_frame_unref(m_frame);
        m_hasPicture = false;
        return kFailed;
    }
    m_hasPicture = true;
    ++m_frames;
    return kOk;
}

namespace {

bool PlanarFormat(int format) {
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVA420P || format == AV_PIX_FMT_YUVJ420P;
}

}  // namespace

int32_t KitVideoDecoder::ReceivePictures(const PictureSink& picture) {
    int32_t count = 0;
    for (;;) {
        const int received = avcodec_receive_frame(m_context, m_scratch);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
        if (received < 0) {
            m_error = true;
            break;
        }
        av_frame_unref(m_frame);
        av_frame_move_ref(m_frame, m_scratch);
        if (m_frame->decode_error_flags != 0 || (m_frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) m_error = true;
        m_hasPicture = PlanarFormat(m_frame->format);
        if (!m_hasPicture) continue;
        ++m_frames, ++count;
        KitPlanes planes;
        GetPlanes(&planes);
        if (picture) picture(planes, m_frame->pts);
    }
    return count;
}

int32_t KitVideoDecoder::Feed(const uint8_t* data, int32_t length, int64_t pts, const PictureSink& picture) {
    if (data == nullptr || length <= 0) return -1;
    if (av_new_packet(m_packet, length) < 0) return -1;
    std::memcpy(m_packet->data, data, static_cast<size_t>(length));
    m_packet->pts = pts;
    const int sent = avcodec_send_packet(m_context, m_packet);
    av_packet_unref(m_packet);
    if (sent < 0) {
        if (sent != AVERROR(EAGAIN)) m_error = true;
        return -1;
    }
    return ReceivePictures(picture);
}

int32_t KitVideoDecoder::Drain(const PictureSink& picture) {
    int32_t count = 0;
    if (avcodec_send_packet(m_context, nullptr) == 0) count = ReceivePictures(picture);
    avcodec_flush_buffers(m_context);
    return count;
}

int32_t KitVideoDecoder::ReorderCount() const { return m_context->has_b_frames; }

void KitVideoDecoder::Flush() { avcodec_flush_buffers(m_context); }

bool KitVideoDecoder::GetPlanes(KitPlanes* out) const {
    if (!m_hasPicture) return false;
    out->y = m_frame->data[0];
    out->u = m_frame->data[1];
    out->v = m_frame->data[2];
    out->a = m_frame->format == AV_PIX_FMT_YUVA420P ? m_frame->data[3] : nullptr;
    out->strideY = m_frame->linesize[0];
    out->strideU = m_frame->linesize[1];
    out->strideV = m_frame->linesize[2];
    out->strideA = out->a != nullptr ? m_frame->linesize[3] : 0;
    out->width = m_frame->width;
    out->height = m_frame->height;
    const AVRational sar = m_frame->sample_aspect_ratio;
    const bool known = sar.num > 0 && sar.den > 0;
    out->sarWidth = known ? sar.num : 1;
    out->sarHeight = known ? sar.den : 1;
    return true;
}
