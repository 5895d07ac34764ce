// Demuxing a 20 Mbit/s 1080p H.264 + AAC transport stream held in memory, beside libavformat's
// av_read_frame over an in-memory AVIO (no decoding on either side). ffmpeg makes the stream when
// the benchmark starts.
#include "BenchSupport.h"
#include "MemorySource.h"
#include "benchreport/RatioReporter.h"
#include "mediasdk/demux/M2TSDemuxer.h"

using namespace mediasdk;

namespace {

const std::vector<uint8_t>& stream() {
    static const std::vector<uint8_t> bytes = demuxbench::makeStream(demuxbench::sourceOptions() + " -f mpegts", "ts");
    return bytes;
}

using demuxbench::DroppingReceiver;
using demuxbench::MemorySource;

constexpr size_t kBlockSize = 64 * 1024;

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
        MemorySource source(data, kBlockSize);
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

void OursTransportStream(benchmark::State& state) { OursDemux(state); }
void PeerTransportStream(benchmark::State& state) { demuxbench::peerDemux(state, stream(), "mpegts", false); }

}  // namespace

BENCHMARK(OursTransportStream)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerTransportStream)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchreport::takeSourceSeconds(argc, argv);
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms", 1e3, "libavformat av_read_frame");
    const double bytes = double(stream().size()) / 1e6;
    const double ours = reporter.medianRealSeconds("OursTransportStream");
    const double peer = reporter.medianRealSeconds("PeerTransportStream");
    if (ours > 0 && peer > 0)
        std::printf("MB/s: ours %.1f, libavformat %.1f; time ours/libavformat %.2f\n", bytes / ours, bytes / peer,
                    ours / peer);
    return 0;
}
