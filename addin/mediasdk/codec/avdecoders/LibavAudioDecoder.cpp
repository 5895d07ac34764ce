#include "mediasdk/codec/avdecoders/LibavAudioDecoder.h"
#include "mediasdk/codec/avdecoders/DecoderContext.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mediasdk {

LibavAudioDecoder::~LibavAudioDecoder() {
    closeCodec();
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
}

bool LibavAudioDecoder::openCodec(const uint8_t* config, int32_t size) {
    closeCodec();
    m_context = allocDecoderContext(AVCodecID(m_avCodecId), config, size);
    if (m_context == nullptr) return false;
    if (avcodec_open2(m_context, m_context->codec, nullptr) < 0) {
        avcodec_free_context(&m_context);
        return false;
    }
    return true;
}

void LibavAudioDecoder::closeCodec() { avcodec_free_context(&m_context); }

bool LibavAudioDecoder::configure(const uint8_t* config, int32_t size) {
    m_failed = !openCodec(config, size);
    m_output.clear();
    m_outputRead = 0;
    return !m_failed;
}

void LibavAudioDecoder::flush() {
    if (m_context != nullptr) avcodec_flush_buffers(m_context);
    // After a seek the ring would blend the old position's audio into the new one.
    m_resampler = WindowedSincResampler();
    m_output.clear();
    m_outputRead = 0;
    m_blockPending = false;
}

void LibavAudioDecoder::setFormat(const AudioInputBlock&, int32_t) { m_blockPending = true; }

void LibavAudioDecoder::resampleFrame(const AVFrame* frame) {
    const int32_t frames = frame->nb_samples;
    const int32_t channels = frame->ch_layout.nb_channels;
    const int32_t rate = frame->sample_rate;
    if (frames <= 0 || channels <= 0 || rate <= 0) return;
    const auto format = AVSampleFormat(frame->format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    auto sampleAt = [&](int32_t channel, int32_t i) -> float {
        const int32_t c = std::min(channel, channels - 1);  // mono plays on both sides
        switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_FLT:
            return planar ? reinterpret_cast<const float*>(frame->extended_data[c])[i]
                          : reinterpret_cast<const float*>(frame->extended_data[0])[i * channels + c];
        case AV_SAMPLE_FMT_S16:
            return float(planar ? reinterpret_cast<const int16_t*>(frame->extended_data[c])[i]
                                : reinterpret_cast<const int16_t*>(frame->extended_data[0])[i * channels + c]) /
                   32768.0f;
        default: return 0.0f;
        }
    };
    m_stereo.resize(size_t(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
        m_stereo[2 * size_t(i)] = sampleAt(0, i);
        m_stereo[2 * size_t(i) + 1] = sampleAt(1, i);
    }
    m_resampler.convertToOutput(m_stereo.data(), frames, rate, &m_resampled, &m_output);
}

void LibavAudioDecoder::decodeBlock() {
    m_blockPending = false;
    // What was handed out already is dropped before the new block's output is added.
    m_output.erase(m_output.begin(), m_output.begin() + long(m_outputRead * kOutputChannels));
    m_outputRead = 0;
    if (m_context == nullptr && !m_failed && !openCodec(nullptr, 0)) m_failed = true;
    if (m_context == nullptr || m_data == nullptr || m_block.length <= 0) return;
    if (m_packet == nullptr) m_packet = av_packet_alloc();
    if (m_frame == nullptr) m_frame = av_frame_alloc();
    if (m_packet == nullptr || m_frame == nullptr) return;
    av_packet_unref(m_packet);
    if (av_new_packet(m_packet, m_block.length) < 0) return;
    std::memcpy(m_packet->data, m_data, size_t(m_block.length));
    if (avcodec_send_packet(m_context, m_packet) < 0) return;  // a damaged frame plays as nothing
    while (avcodec_receive_frame(m_context, m_frame) >= 0) {
        resampleFrame(m_frame);
        av_frame_unref(m_frame);
    }
}

int32_t LibavAudioDecoder::decode(void* destination, int32_t frames) {
    if (m_blockPending) decodeBlock();
    const size_t available = m_output.size() / kOutputChannels - m_outputRead;
    const size_t n = std::min(available, size_t(std::max(frames, 0)));
    if (destination != nullptr && n > 0)
        std::memcpy(destination, m_output.data() + m_outputRead * kOutputChannels,
                    n * kOutputChannels * sizeof(int16_t));
    m_outputRead += n;
    return int32_t(n);
}

}  // namespace mediasdk
