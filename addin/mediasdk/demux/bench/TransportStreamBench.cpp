// Demuxing a 20 Mbit/s 1080p H.264 + AAC transport stream held in memory, beside libavformat's
// av_read_frame over an in-memory AVIO (no decoding on either side). ffmpeg makes the stream when
// the benchmark starts.
#include <benchmark/benchmark.h>
#include <unistd.h>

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

#include "benchreport/RatioReporter.h"
#include "mediasdk/demux/M2TSDemuxer.h"
#include "mediasdk/demux/testing/BlockSource.h"
#include "mediasdk/engine/MediaSample.h"

namespace {

const std::vector<uint8_t>& stream() {
    static const std::vector<uint8_t> bytes = [] {
        const std::string path = "/tmp/mediademux_bench_" + std::to_string(getpid()) + ".ts";
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i "
            "sine=frequency=440:sample_rate=48000 -t 4 -c:v libx264 -preset ultrafast -b:v 20M -maxrate 20M "
            "-bufsize 20M -g 30 -c:a aac -b:a 128k -f mpegts '" + path + "'";
        std::vector<uint8_t> data;
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(path, std::ios::binary);
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::remove(path.c_str());
        return data;
    }();
    return bytes;
}

class DroppingReceiver : public DemuxReceiver {
public:
    bool link(PinDownstream*) override { return true; }
    void attachUpstream(PinDownstream*) override {}
    void deliver(MediaSample* sample, int32_t) override {
        bytes += sample->size;
        ++count;
        sample->release();
    }
    void reportError(int32_t) override {}
    void endOfOutput(int32_t) override {}
    int64_t bytes = 0;
    int64_t count = 0;
};

void OursDemux(benchmark::State& state) {
    const std::vector<uint8_t>& data = stream();
    if (data.empty()) {
        state.SkipWithError("ffmpeg made no stream");
        return;
    }
    int64_t samples = 0;
    for (auto _ : state) {
        M2TSDemuxer demuxer;
        DroppingReceiver receiver;
        // Network-sized blocks, the pull size of the demuxer aside.
        BlockSource source(data, 64 * 1024);
        source.attach(&demuxer);
        demuxer.setPeer(&source);
        demuxer.link(&receiver);
        demuxer.parseHeader(nullptr);
        demuxer.parse(1);
        demuxer.link(nullptr);
        demuxer.setPeer(nullptr);
        samples = receiver.count;
        benchmark::DoNotOptimize(receiver.bytes);
    }
    state.counters["samples"] = double(samples);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

struct MemoryReader {
    const std::vector<uint8_t>* data;
    size_t at;
};

int readPacket(void* opaque, uint8_t* buffer, int size) {
    auto* r = static_cast<MemoryReader*>(opaque);
    const size_t left = r->data->size() - r->at;
    if (left == 0) return AVERROR_EOF;
    const size_t n = std::min(left, size_t(size));
    std::memcpy(buffer, r->data->data() + r->at, n);
    r->at += n;
    return int(n);
}

void PeerDemux(benchmark::State& state) {
    const std::vector<uint8_t>& data = stream();
    if (data.empty()) {
        state.SkipWithError("ffmpeg made no stream");
        return;
    }
    int64_t packets = 0;
    for (auto _ : state) {
        MemoryReader reader{&data, 0};
        const int size = 64 * 1024;
        auto* buffer = static_cast<uint8_t*>(av_malloc(size));
        AVIOContext* io = avio_alloc_context(buffer, size, 0, &reader, &readPacket, nullptr, nullptr);
        AVFormatContext* format = avformat_alloc_context();
        format->pb = io;
        packets = 0;
        if (avformat_open_input(&format, nullptr, av_find_input_format("mpegts"), nullptr) == 0) {
            AVPacket* packet = av_packet_alloc();
            while (av_read_frame(format, packet) >= 0) {
                ++packets;
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
            avformat_close_input(&format);
        } else {
            avformat_free_context(format);
        }
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    state.counters["samples"] = double(packets);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void OursTransportStream(benchmark::State& state) { OursDemux(state); }
void PeerTransportStream(benchmark::State& state) { PeerDemux(state); }

}  // namespace

BENCHMARK(OursTransportStream)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerTransportStream)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms", 1e3, "libavformat av_read_frame");
    const double bytes = double(stream().size()) / 1e6;
    const double ours = reporter.medianRealSeconds("OursTransportStream");
    const double peer = reporter.medianRealSeconds("PeerTransportStream");
    if (ours > 0 && peer > 0)
        std::printf("MB/s: ours %.1f, libavformat %.1f, ratio %.2f\n", bytes / ours, bytes / peer, peer / ours);
    return 0;
}
