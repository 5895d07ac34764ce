// CPU time per second of 1080p HLS played from nginx through the streamer, the demuxers, the
// threaded decoder and the presenter into the null outputs, beside ffmpeg reading the same
// presentation from the same server: decoding it (-f null) and only demuxing it (-c copy). Our
// playback runs at the pace of its audio output (the machine's clock), so each of its runs lasts
// the presentation's length; ffmpeg runs as fast as it can. ffmpeg writes the presentation when
// the benchmark starts. The figures mean something in the release preset only.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/testing/NullAudioOutput.h"
#include "mediasdk/playback/testing/NullVideoOutput.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/testing/PlaybackBenchPeer.h"
#include "mediasdk/streaming/testing/PlaybackComponents.h"

using namespace mediasdk;

namespace {

using playbackbench::EndListener;
using playbackbench::kSeconds;
using playbackbench::peer;
using playbackbench::Peer;
using playbackbench::selfCpuSeconds;

constexpr int32_t kHlsKind = 3;
constexpr int32_t kHttpLoader = 16;

long g_peerPeakKb = 0;

// One playback from the load to the end of content; false when it did not end.
bool playOnce(MediaEngine* engine, const std::string& url, size_t* framesShown) {
    auto* streamer = static_cast<HTTPStreamer*>(engine->createComponent(kHTTPStreamer));
    if (streamer == nullptr) return false;
    auto* presenter = new Presenter(engine);
    EndListener events;
    NullVideoOutput video;
    video.setDigestsPictures(false);
    NullAudioOutput audio;
    presenter->addListener(&events);
    presenter->setVideoOutput(&video);
    presenter->setAudioOutput(&audio);
    streamer->setSink(presenter);
    bool ended = streamer->load(url, kHlsKind, kHttpLoader, 0) == kAsyncOperationInProgress &&
                 presenter->play() == kResultSuccess && events.waitForEnd();
    *framesShown = video.frames().size();
    streamer->setSink(nullptr);
    engine->destroyComponent(streamer);
    delete presenter;
    return ended;
}

void OursPlayback(benchmark::State& state) {
    Peer& p = peer();
    if (!p.failure.empty()) {
        state.SkipWithError(p.failure.c_str());
        return;
    }
    installPlaybackComponents();
    MediaEngine* engine = MediaEngine::instance();
    size_t frames = 0;
    for (auto _ : state) {
        const double before = selfCpuSeconds();
        if (!playOnce(engine, p.url, &frames)) {
            state.SkipWithError("the playback did not end");
            break;
        }
        state.SetIterationTime((selfCpuSeconds() - before) / kSeconds);
    }
    state.counters["frames"] = double(frames);
    engine->release();
}

void peerRun(benchmark::State& state, bool decode) {
    Peer& p = peer();
    if (!p.failure.empty()) {
        state.SkipWithError(p.failure.c_str());
        return;
    }
    std::vector<std::string> arguments = {"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel",
                                          "error",           "-i",       p.url};
    if (!decode) arguments.insert(arguments.end(), {"-c", "copy"});
    arguments.insert(arguments.end(), {"-f", "null", "-"});
    for (auto _ : state) {
        const double cpu = playbackbench::peerCpuSeconds(arguments, &g_peerPeakKb);
        if (cpu < 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        state.SetIterationTime(cpu / kSeconds);
    }
}

void PeerDecode(benchmark::State& state) { peerRun(state, true); }
void PeerDemux(benchmark::State& state) { peerRun(state, false); }

}  // namespace

// Each figure is CPU seconds per second of content, reported as the iteration's manual time.
BENCHMARK(OursPlayback)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerDecode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerDemux)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, {"--benchmark_repetitions=3"})) return 1;
    const double ours = reporter.medianRealSeconds("OursPlayback/iterations:1/manual_time");
    const double decode = reporter.medianRealSeconds("PeerDecode/iterations:1/manual_time");
    const double demux = reporter.medianRealSeconds("PeerDemux/iterations:1/manual_time");
    std::printf("CPU s per s of 1080p HLS: ours %.3f, ffmpeg decode %.3f (ours/ffmpeg %.2f), ffmpeg -c copy %.3f "
                "(ours/ffmpeg %.2f)\n",
                ours, decode, decode > 0 ? ours / decode : 0.0, demux, demux > 0 ? ours / demux : 0.0);
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    std::printf("peak memory: ours (the whole benchmark process) %.1f MB, ffmpeg %.1f MB\n",
                double(self.ru_maxrss) / 1024.0, double(g_peerPeakKb) / 1024.0);
    return 0;
}
