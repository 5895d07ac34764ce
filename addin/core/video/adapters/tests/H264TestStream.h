// The committed H.264 stream as the stream side hands it over: its sequence header and its
// samples with their decode times (read with libavformat), and the files beside it.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

struct Stream {
    std::vector<uint8_t> header;  // the sequence header message's payload
    std::vector<std::vector<uint8_t>> samples;
    std::vector<int32_t> times;
};

inline Stream ReadStream(const std::string& path) {
    Stream stream;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return stream;
    avformat_find_stream_info(format, nullptr);
    const AVStream* video = format->streams[0];
    stream.header = {0x17, 0x00, 0, 0, 0};
    stream.header.insert(stream.header.end(), video->codecpar->extradata,
                         video->codecpar->extradata + video->codecpar->extradata_size);
    AVPacket* packet = av_packet_alloc();
    const AVRational ms{1, 1000};
    while (av_read_frame(format, packet) >= 0) {
        const int64_t dts = av_rescale_q(packet->dts, video->time_base, ms);
        const int64_t pts = av_rescale_q(packet->pts, video->time_base, ms);
        const int32_t offset = static_cast<int32_t>(pts - dts);
        std::vector<uint8_t> payload = {static_cast<uint8_t>((packet->flags & AV_PKT_FLAG_KEY) ? 0x17 : 0x27), 0x01,
                                        static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 8),
                                        static_cast<uint8_t>(offset)};
        payload.insert(payload.end(), packet->data, packet->data + packet->size);
        stream.samples.push_back(payload);
        stream.times.push_back(static_cast<int32_t>(dts));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return stream;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
