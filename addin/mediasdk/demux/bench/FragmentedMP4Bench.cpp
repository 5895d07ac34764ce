// Demuxing a 20 Mbit/s 1080p H.264 + AAC fragmented MP4 held in memory, beside libavformat's
// av_read_frame over an in-memory AVIO (no decoding on either side). ffmpeg makes the stream when
// the benchmark starts; both sides' samples are compared first, and differing ones give no figure.
#include "BenchSupport.h"
#include "MemorySource.h"
#include "benchreport/RatioReporter.h"
#include "mediasdk/demux/MP4Demuxer.h"
#include "mediasdk/demux/PinByteStream.h"
#include "mediasdk/kernel/IKernel.h"

using namespace mediasdk;
using demuxbench::MemorySource;

namespace {

const std::vector<uint8_t>& stream() {
    static const std::vector<uint8_t> bytes = demuxbench::makeStream(
        demuxbench::sourceOptions() + " -movflags frag_keyframe+empty_moov+default_base_moof -f mp4", "mp4");
    return bytes;
}

// Demuxes the whole stream into receiver, in network-sized blocks.
void demuxOnce(const std::vector<uint8_t>& data, DemuxReceiver* receiver) {
    MP4Demuxer demuxer;
    MemorySource source(data, 64 * 1024);
    source.attach(&demuxer);
    demuxer.setPeer(&source);
    demuxer.link(receiver);
    demuxer.parseHeader(nullptr);
    // Each call runs to the end of one fragment.
    while (demuxer.parse(1) == kDemuxOk && demuxer.getState() != MP4Demuxer::kEnded) {
    }
    demuxer.link(nullptr);
    demuxer.setPeer(nullptr);
}

void OursFragmentedMP4(benchmark::State& state) {
    const std::vector<uint8_t>& data = stream();
    if (data.empty()) {
        state.SkipWithError("ffmpeg made no stream");
        return;
    }
    int64_t samples = 0;
    for (auto _ : state) {
        demuxbench::DroppingReceiver receiver;
        demuxOnce(data, &receiver);
        samples = receiver.count;
        benchmark::DoNotOptimize(receiver.bytes);
    }
    state.counters["samples"] = double(samples);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

// Our demuxer also hands out each fragment's configurations, which libavformat keeps as extradata.
class DigestReceiver : public demuxbench::DroppingReceiver {
public:
    void deliver(MediaSample* sample, int32_t) override {
        if (!sample->isConfiguration()) digest.add(sample->data, size_t(sample->size));
        sample->release();
    }
    demuxbench::SampleDigest digest;
};

bool samplesMatch() {
    DigestReceiver ours;
    demuxOnce(stream(), &ours);
    demuxbench::SampleDigest peer;
    demuxbench::forEachPeerPacket(stream(), "mp4", true, [&](const AVPacket& p) { peer.add(p.data, size_t(p.size)); });
    std::printf("samples: ours %lld (digest %016llx), libavformat %lld (%016llx)\n", (long long)ours.digest.count,
                (unsigned long long)ours.digest.sum, (long long)peer.count, (unsigned long long)peer.sum);
    return ours.digest.count > 0 && ours.digest == peer;
}

void PeerFragmentedMP4(benchmark::State& state) { demuxbench::peerDemux(state, stream(), "mp4", true); }

}  // namespace

// The CPU column is the whole process's: ours parses on the demuxer's own thread.
BENCHMARK(OursFragmentedMP4)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerFragmentedMP4)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchreport::takeSourceSeconds(argc, argv);
    kernel::startup(0, nullptr, nullptr);
    if (!stream().empty() && !samplesMatch()) {
        std::printf("our samples differ from libavformat's: no figure\n");
        kernel::shutdown();
        return 1;
    }
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms", 1e3, "libavformat av_read_frame");
    const double bytes = double(stream().size()) / 1e6;
    const char* oursName = "OursFragmentedMP4/process_time/real_time";
    const char* peerName = "PeerFragmentedMP4/process_time/real_time";
    const double ours = reporter.medianRealSeconds(oursName);
    const double peer = reporter.medianRealSeconds(peerName);
    if (ours > 0 && peer > 0)
        std::printf("MB/s: ours %.1f, libavformat %.1f; time ours/libavformat %.2f\n", bytes / ours, bytes / peer,
                    ours / peer);
    // What the time leaves out: the parse thread's waits for the processor and its hand-offs.
    const double oursCpu = reporter.medianCpuSeconds(oursName);
    const double peerCpu = reporter.medianCpuSeconds(peerName);
    if (oursCpu > 0 && peerCpu > 0)
        std::printf("process CPU ms: ours %.2f, libavformat %.2f; CPU ours/libavformat %.2f\n", oursCpu * 1e3,
                    peerCpu * 1e3, oursCpu / peerCpu);
    kernel::shutdown();
    return 0;
}
