// Demuxing a 20 Mbit/s 1080p H.264 + AAC progressive MP4 (movie box first) held in memory, beside
// libavformat's av_read_frame over an in-memory AVIO, no decoding on either side: ours parses the
// movie box, then walks the samples in decode order and reads each one's bytes out of the file as
// the stream reader does. ffmpeg makes the file when the benchmark starts; both sides' samples are
// compared first, and differing ones give no figure.
#include <cstdio>
#include <vector>

#include "benchreport/AvformatPeer.h"
#include "benchreport/RatioReporter.h"
#include "core/filestream/MemoryDataSource.h"
#include "core/mp4/MP4Demuxer.h"

namespace {

const std::vector<uint8_t>& stream() {
    static const std::vector<uint8_t> bytes =
        benchreport::makeStream(benchreport::sourceOptions() + " -movflags +faststart -f mp4", "mp4");
    return bytes;
}

// The file as the player holds a downloaded one.
MemoryDataSource& source() {
    static MemoryDataSource* held = [] {
        auto* s = new MemoryDataSource();
        s->Open();
        s->Write(stream().data(), int64_t(stream().size()));
        return s;
    }();
    return *held;
}

// Configurations and sequence ends are the player's own messages; libavformat keeps the
// configurations as extradata.
bool IsMediaSample(uint32_t kind) { return kind == kMP4AVCSample || kind == kMP4AACFrame; }

// Every media sample's bytes, in decode order; -1 when the file does not parse.
template <typename SampleFn>
int64_t forEachOurSample(SampleFn sample) {
    static const volatile uint8_t kNoAbort = 0;
    MemoryDataSource& file = source();
    MP4Demuxer demuxer;
    if (!demuxer.Parse(&file, &kNoAbort, int64_t(stream().size()), -1)) return -1;
    demuxer.ScanSampleTables();
    std::vector<uint8_t> bytes;
    MP4SampleInfo info;
    int64_t count = 0;
    while (demuxer.NextSample(&info)) {
        if (!IsMediaSample(info.kind)) continue;
        bytes.resize(info.size);
        int64_t read = 0;
        file.SeekTo(int64_t(info.offset), kSeekFromStart);
        if (!file.Read(bytes.data(), int64_t(info.size), read) || read != int64_t(info.size)) return -1;
        sample(bytes.data(), bytes.size());
        ++count;
    }
    return count;
}

void OursProgressiveMP4(benchmark::State& state) {
    if (stream().empty()) {
        state.SkipWithError("ffmpeg made no stream");
        return;
    }
    int64_t samples = 0;
    for (auto _ : state) {
        samples = forEachOurSample([](const uint8_t* bytes, size_t) { benchmark::DoNotOptimize(bytes); });
    }
    if (samples < 0) state.SkipWithError("the file did not parse");
    state.counters["samples"] = double(samples);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream().size()));
}

void PeerProgressiveMP4(benchmark::State& state) { benchreport::peerDemux(state, stream(), "mp4", true); }

bool samplesMatch() {
    benchreport::SampleDigest ours, peer;
    forEachOurSample([&](const uint8_t* bytes, size_t size) { ours.add(bytes, size); });
    benchreport::forEachPeerPacket(stream(), "mp4", true, [&](const AVPacket& p) { peer.add(p.data, size_t(p.size)); });
    std::printf("samples: ours %lld (digest %016llx), libavformat %lld (%016llx)\n", (long long)ours.count,
                (unsigned long long)ours.sum, (long long)peer.count, (unsigned long long)peer.sum);
    return ours.count > 0 && ours == peer;
}

}  // namespace

BENCHMARK(OursProgressiveMP4)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerProgressiveMP4)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchreport::takeSourceSeconds(argc, argv);
    if (!stream().empty() && !samplesMatch()) {
        std::printf("our samples differ from libavformat's: no figure\n");
        return 1;
    }
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms", 1e3, "libavformat av_read_frame");
    const double ours = reporter.medianRealSeconds("OursProgressiveMP4/process_time/real_time");
    const double peer = reporter.medianRealSeconds("PeerProgressiveMP4/process_time/real_time");
    const double megabytes = double(stream().size()) / 1e6;
    if (ours > 0 && peer > 0)
        std::printf("MB/s: ours %.1f, libavformat %.1f; time ours/libavformat %.2f\n", megabytes / ours,
                    megabytes / peer, ours / peer);
    return 0;
}
