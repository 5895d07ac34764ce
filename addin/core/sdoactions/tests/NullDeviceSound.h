#pragma once
// What libavformat and libavcodec make of the null device's WAV file or of an MP3: the sound
// tests' reference.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/osx/sound/testing/NullDeviceGlobals.h"

namespace nulldevicesound {

using macsoundtesting::NullDeviceGlobals;

// Interleaved 16-bit stereo frames.
using Frames = std::vector<int16_t>;

// What libavformat and libavcodec make of a file: a WAV's samples, or an MP3 decoded by ffmpeg's
// own decoder, its float output rounded to 16 bits.
inline Frames Decode(const std::string& path, int* rate) {
    Frames out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return out;
    if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1) {
        avformat_close_input(&format);
        return out;
    }
    AVCodecParameters* p = format->streams[0]->codecpar;
    *rate = p->sample_rate;
    const AVCodec* codec = avcodec_find_decoder(p->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, p);
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            const int channels = frame->ch_layout.nb_channels;
            for (int i = 0; i < frame->nb_samples; ++i)
                for (int c = 0; c < 2; ++c) {
                    const int from = std::min(c, channels - 1);
                    int32_t v = 0;
                    if (frame->format == AV_SAMPLE_FMT_S16) {
                        v = reinterpret_cast<const int16_t*>(frame->data[0])[i * channels + from];
                    } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
                        v = static_cast<int32_t>(lrintf(reinterpret_cast<const float*>(frame->data[from])[i] * 32768));
                    }
                    out.push_back(static_cast<int16_t>(std::clamp(v, -32768, 32767)));
                }
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        drain();
    }
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return out;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr int kBufferFrames = MacSoundMix::kBufferBytes / 4;

// The first frame with a loud sample, or -1.
inline long Loud(const Frames& f) {
    for (size_t i = 0; i < f.size(); ++i)
        if (std::abs(f[i]) > 2000) return static_cast<long>(i / 2);
    return -1L;
}

// The largest difference of two decodings from frame `from` of `expected` on, `expected` heard at
// frame `base` of `wav`.
inline int WorstDifference(const Frames& wav, long base, const Frames& expected, size_t from) {
    int worst = 0;
    for (size_t i = 2 * from; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(wav[2 * base + i] - expected[i]));
    return worst;
}

}  // namespace nulldevicesound
