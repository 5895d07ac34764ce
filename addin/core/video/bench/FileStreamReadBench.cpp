// Reading a 60 s 1080p H.264 + AAC file, MP4 (movie box first) and ZLV, through the file stream to
// the stream's queue (its worker reads ahead, the player's side hands the ring over and the queue
// is emptied as the feeder would), beside libavformat's av_read_frame over the same bytes in
// memory; no decoding on either side. ffmpeg makes the files when the benchmark starts
// (--stream_seconds=N makes shorter ones, as the smoke run does); both sides' samples are compared
// first, and differing ones give no figure.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "benchreport/AvformatPeer.h"
#include "benchreport/RatioReporter.h"
#include "core/TMutex.h"
#include "core/filestream/PlatformFileHandles.h"
#include "core/video/FileStream.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"

namespace {

int g_seconds = 60;
constexpr uint8_t kPacketFrame = 1;
constexpr int32_t kPumpWaitMs = 2;
constexpr auto kReadLimit = std::chrono::minutes(2);

class BenchHost : public NetStreamHost {
public:
    uint32_t StreamClock() override { return 0; }
    PlatformCriticalSection* AudioCallbackLock() override { return &audioLock; }
    bool DeliverStatus(NetStream*, const char*, const char*, const char*, const char*, bool, bool*) override {
        return false;
    }
    PlatformCriticalSection audioLock;
};

std::string Options() {
    return "-f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t " +
           std::to_string(g_seconds) +
           " -c:v libx264 -preset ultrafast -b:v 8M -maxrate 8M -bufsize 8M -g 30 -c:a aac -b:a 128k";
}

struct File {
    std::vector<uint8_t> bytes;  // as libavformat reads them
    std::string path;            // as the file stream reads them
};

File Make(const char* extension) {
    File file;
    const bool zlv = std::strcmp(extension, "zlv") == 0;
    file.bytes =
        benchreport::makeStream(Options() + (zlv ? " -f flv" : " -movflags +faststart -f mp4"), zlv ? "flv" : "mp4");
    file.path = "/tmp/filestream_bench_" + std::to_string(getpid()) + "." + extension;
    std::vector<uint8_t> ours = file.bytes;
    // The runtime's container is ffmpeg's but for its signature.
    if (zlv && !ours.empty()) ours[0] = 'Z';
    std::ofstream(file.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(ours.data()), std::streamsize(ours.size()));
    return file;
}

const File& Mp4() {
    static const File file = Make("mp4");
    return file;
}
const File& Zlv() {
    static const File file = Make("zlv");
    return file;
}

// Plays the file to its end through a file stream; each audio or video frame (not a configuration)
// goes to `frame` with its bytes after the message's codec header. The frame count, or -1 when the
// play did not end.
template <typename FrameFn>
int64_t ReadThroughStream(const std::string& path, FrameFn frame) {
    BenchHost host;
    NetStream stream(&host);
    stream.receiveQueue.SetBufferTime(100);
    stream.playbackEnded = true;
    FileStream* file = new FileStream(&stream, 15, PosixPlatformFileAccess());
    file->Open("file://" + path, false);
    int64_t frames = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + kReadLimit;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        file->DeliverStep();
        for (int kind : {TCMessage::kKindVideo, TCMessage::kKindAudio, TCMessage::kKindData}) {
            while (TCMessage* m = stream.receiveQueue.PopHead(kind)) {
                const uint8_t type = m->Type();
                const size_t header = type == TCMessage::kTypeVideo ? 5 : 2;
                if ((type == TCMessage::kTypeVideo || type == TCMessage::kTypeAudio) && m->Length() > header &&
                    m->Payload()[1] == kPacketFrame) {
                    frame(m->Payload() + header, m->Length() - header);
                    ++frames;
                }
                m->Delete();
            }
        }
        {
            TMutexLocker hold(&stream.receiveQueue.Lock());
            ended = stream.receiveQueue.endOfStream;
        }
        if (!ended) stream.feederEvent.Wait(kPumpWaitMs);
    }
    file->Release();
    return ended ? frames : -1;
}

void OursThroughTheStream(benchmark::State& state, const File& file) {
    if (file.bytes.empty()) {
        state.SkipWithError("ffmpeg made no stream");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state)
        frames = ReadThroughStream(file.path, [](const uint8_t* bytes, size_t) { benchmark::DoNotOptimize(bytes); });
    if (frames < 0) state.SkipWithError("the play did not end");
    state.counters["samples"] = double(frames);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.bytes.size()));
}

void OursMp4(benchmark::State& state) { OursThroughTheStream(state, Mp4()); }
void PeerMp4(benchmark::State& state) { benchreport::peerDemux(state, Mp4().bytes, "mp4", true); }
void OursZlv(benchmark::State& state) { OursThroughTheStream(state, Zlv()); }
void PeerZlv(benchmark::State& state) { benchreport::peerDemux(state, Zlv().bytes, "flv", true); }

bool SamplesMatch(const File& file, const char* format) {
    benchreport::SampleDigest ours, peer;
    ReadThroughStream(file.path, [&](const uint8_t* bytes, size_t size) { ours.add(bytes, size); });
    benchreport::forEachPeerPacket(file.bytes, format, true,
                                   [&](const AVPacket& p) { peer.add(p.data, size_t(p.size)); });
    std::printf("%s samples: ours %lld (digest %016llx), libavformat %lld (%016llx)\n", format, (long long)ours.count,
                (unsigned long long)ours.sum, (long long)peer.count, (unsigned long long)peer.sum);
    return ours.count > 0 && ours == peer;
}

void PrintRatio(const benchreport::CRatioReporter& reporter, const char* ours, const char* peer, const File& file,
                const char* label) {
    const double oursSeconds = reporter.medianRealSeconds(ours);
    const double peerSeconds = reporter.medianRealSeconds(peer);
    const double megabytes = double(file.bytes.size()) / 1e6;
    if (oursSeconds > 0 && peerSeconds > 0)
        std::printf("%s: MB/s ours %.1f, libavformat %.1f; time ours/libavformat %.2f\n", label,
                    megabytes / oursSeconds, megabytes / peerSeconds, oursSeconds / peerSeconds);
}

}  // namespace

BENCHMARK(OursMp4)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerMp4)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OursZlv)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerZlv)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Our own flag, taken out before the benchmark library reads the rest.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--stream_seconds=", 17) == 0) {
            g_seconds = std::max(1, std::atoi(argv[i] + 17));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    const bool made = !Mp4().bytes.empty() && !Zlv().bytes.empty();
    if (made && (!SamplesMatch(Mp4(), "mp4") || !SamplesMatch(Zlv(), "flv"))) {
        std::printf("our samples differ from libavformat's: no figure\n");
        return 1;
    }
    benchreport::CRatioReporter reporter;
    const bool ran = benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions);
    std::remove(Mp4().path.c_str());
    std::remove(Zlv().path.c_str());
    if (!ran) return 1;
    benchreport::printOursBesidePeer(reporter, "ms", 1e3, "libavformat av_read_frame");
    PrintRatio(reporter, "OursMp4/process_time/real_time", "PeerMp4/process_time/real_time", Mp4(), "MP4");
    PrintRatio(reporter, "OursZlv/process_time/real_time", "PeerZlv/process_time/real_time", Zlv(), "ZLV");
    return 0;
}
