#pragma once

// A demuxing peer for the benchmarks: a stream made by ffmpeg, and libavformat's av_read_frame
// over the same bytes in memory (no decoding). Header-only: the benchmarks that include it link
// libavformat themselves.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace benchreport {

// ffmpeg's output for these arguments (input and codec options, then the output options), or
// nothing when ffmpeg fails.
inline std::vector<uint8_t> makeStream(const std::string& options, const std::string& extension) {
    const std::string path = "/tmp/demux_bench_" + std::to_string(getpid()) + "." + extension;
    const std::string command = "ffmpeg -hide_banner -loglevel error -y " + options + " '" + path + "'";
    std::vector<uint8_t> data;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(path, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(path.c_str());
    return data;
}

// A minute of content for the figures; the smoke runs ask for a few seconds, which ffmpeg makes
// quickly.
inline constexpr int kFigureSourceSeconds = 60;

inline int& sourceSeconds() {
    static int seconds = kFigureSourceSeconds;
    return seconds;
}

// Takes "--seconds=N" (the source's length) out of the arguments before the benchmark library
// reads them.
inline void takeSourceSeconds(int& argc, char** argv) {
    static constexpr char kFlag[] = "--seconds=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) {
            const int seconds = std::atoi(argv[i] + sizeof kFlag - 1);
            if (seconds > 0) sourceSeconds() = seconds;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

// The 20 Mbit/s 1080p H.264 + AAC source the demuxing benchmarks read.
inline std::string sourceOptions() {
    return "-f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i "
           "sine=frequency=440:sample_rate=48000 -t " +
           std::to_string(sourceSeconds()) +
           " -c:v libx264 -preset ultrafast -b:v 20M -maxrate 20M -bufsize 20M -g "
           "30 -c:a aac -b:a 128k";
}

struct MemoryReader {
    const std::vector<uint8_t>* data;
    size_t at;
};

inline int readPacket(void* opaque, uint8_t* buffer, int size) {
    auto* r = static_cast<MemoryReader*>(opaque);
    const size_t left = r->data->size() - r->at;
    if (left == 0) return AVERROR_EOF;
    const size_t n = std::min(left, size_t(size));
    std::memcpy(buffer, r->data->data() + r->at, n);
    r->at += n;
    return int(n);
}

inline int64_t seekPacket(void* opaque, int64_t offset, int whence) {
    auto* r = static_cast<MemoryReader*>(opaque);
    const int64_t size = int64_t(r->data->size());
    if (whence == AVSEEK_SIZE) return size;
    const int64_t base = whence == SEEK_CUR ? int64_t(r->at) : whence == SEEK_END ? size : 0;
    const int64_t target = base + offset;
    if (target < 0 || target > size) return -1;
    r->at = size_t(target);
    return target;
}

// Opens the bytes in memory with libavformat (seekable when asked) and hands each packet
// av_read_frame gives to `packet`; the number of packets (none when the bytes do not open).
template <typename PacketFn>
int64_t forEachPeerPacket(const std::vector<uint8_t>& data, const char* formatName, bool seekable, PacketFn packet) {
    MemoryReader reader{&data, 0};
    const int size = 64 * 1024;
    auto* buffer = static_cast<uint8_t*>(av_malloc(size));
    AVIOContext* io =
        avio_alloc_context(buffer, size, 0, &reader, &readPacket, nullptr, seekable ? &seekPacket : nullptr);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    int64_t packets = 0;
    if (avformat_open_input(&format, nullptr, av_find_input_format(formatName), nullptr) == 0) {
        AVPacket* read = av_packet_alloc();
        while (av_read_frame(format, read) >= 0) {
            ++packets;
            packet(*read);
            av_packet_unref(read);
        }
        av_packet_free(&read);
        avformat_close_input(&format);
    } else {
        avformat_free_context(format);
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
    return packets;
}

// av_read_frame over the bytes in memory (seekable when asked), no decoding.
inline void peerDemux(benchmark::State& state, const std::vector<uint8_t>& data, const char* formatName,
                      bool seekable) {
    if (data.empty()) {
        state.SkipWithError("ffmpeg made no stream");
        return;
    }
    int64_t packets = 0;
    for (auto _ : state) packets = forEachPeerPacket(data, formatName, seekable, [](const AVPacket&) {});
    state.counters["samples"] = double(packets);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

// The samples' bytes, each hashed (64-bit FNV-1a) and the hashes summed, so that two demuxers that
// interleave the tracks differently agree when they hand out the same samples.
struct SampleDigest {
    void add(const uint8_t* bytes, size_t size) {
        uint64_t hash = 0xcbf29ce484222325ull;
        for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
        sum += hash;
        ++count;
    }
    bool operator==(const SampleDigest&) const = default;
    uint64_t sum = 0;
    int64_t count = 0;
};

}  // namespace benchreport
