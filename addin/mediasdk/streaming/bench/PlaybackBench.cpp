// CPU time per second of 1080p HLS played from nginx through the streamer, the demuxers, the
// threaded decoder and the presenter into the null outputs, beside ffmpeg reading the same
// presentation from the same server: decoding it (-f null) and only demuxing it (-c copy). Our
// playback runs at the pace of its audio output (the machine's clock), so each of its runs lasts
// the presentation's length; ffmpeg runs as fast as it can. ffmpeg writes the presentation when
// the benchmark starts. The figures mean something in the release preset only.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/net/testing/BenchHttpServer.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/testing/NullAudioOutput.h"
#include "mediasdk/playback/testing/NullVideoOutput.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/testing/PlaybackComponents.h"

using namespace mediasdk;

namespace {

constexpr int kSeconds = 6;
constexpr int32_t kHlsKind = 3;
constexpr int32_t kHttpLoader = 16;
constexpr auto kRunLimit = std::chrono::seconds(120);

struct Peer {
    benchhttp::Server server;
    std::string url;
    std::string failure;
};

// 1080p25 H.264 at 6 Mbit/s with AAC, in 2-second TS segments, served by nginx.
Peer& peer() {
    static Peer p;
    static bool made = false;
    if (made) return p;
    made = true;
    if (!p.server.start()) {
        p.failure = "nginx did not start";
        return p;
    }
    const std::string folder = p.server.www().string();
    const int status = benchhttp::runToEnd({"/usr/bin/ffmpeg",
                                            "-nostdin",
                                            "-hide_banner",
                                            "-loglevel",
                                            "error",
                                            "-y",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "testsrc2=size=1920x1080:rate=25",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "sine=frequency=440:sample_rate=44100",
                                            "-t",
                                            std::to_string(kSeconds),
                                            "-c:v",
                                            "libx264",
                                            "-preset",
                                            "veryfast",
                                            "-pix_fmt",
                                            "yuv420p",
                                            "-g",
                                            "25",
                                            "-b:v",
                                            "6M",
                                            "-maxrate",
                                            "6M",
                                            "-bufsize",
                                            "6M",
                                            "-c:a",
                                            "aac",
                                            "-b:a",
                                            "128k",
                                            "-f",
                                            "hls",
                                            "-hls_time",
                                            "2",
                                            "-hls_playlist_type",
                                            "vod",
                                            "-hls_segment_filename",
                                            folder + "/seg%d.ts",
                                            folder + "/index.m3u8"});
    if (status != 0) {
        p.failure = "ffmpeg made no presentation";
        return p;
    }
    p.url = p.server.url("/index.m3u8");
    return p;
}

double cpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double selfCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpuSeconds(u);
}

long g_peerPeakKb = 0;

// The CPU seconds of one ffmpeg run to its end, or a negative number when it failed.
double peerCpuSeconds(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    if (u.ru_maxrss > g_peerPeakKb) g_peerPeakKb = u.ru_maxrss;
    return cpuSeconds(u);
}

// Waits for the end of the content.
class EndListener : public PresenterListener {
public:
    void onBufferState(int32_t) override {}
    void onPlayState(int32_t event) override {
        if (event != kPlayEnded) return;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_ended = true;
        }
        m_changed.notify_all();
    }
    void onNotification(int32_t, bool) override {}
    void onDecoderKinds(bool, bool, bool) override {}
    void onDimensions(int32_t, int32_t) override {}
    void onSeekCompleted(bool, int32_t) override {}
    void onTrickPlayEnded(int32_t, int64_t) override {}
    void onTimedData(MediaSample*, const int64_t*) override {}
    void onPosition(int64_t) override {}
    void onProfileSwitch(int64_t, int32_t, const uint8_t*, int32_t, const char*, int64_t) override {}
    void onMetadata(CountedObject*, const int64_t*) override {}
    void onSwitchValue(int64_t) override {}

    bool waitForEnd() {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, kRunLimit, [this] { return m_ended; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_ended = false;
};

// One playback from the load to the end of content; false when it did not end.
bool playOnce(MediaEngine* engine, const std::string& url, size_t* framesShown) {
    auto* streamer = static_cast<HTTPStreamer*>(engine->createComponent(kHTTPStreamer));
    if (streamer == nullptr) return false;
    auto* presenter = new Presenter(engine);
    EndListener events;
    NullVideoOutput video;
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
        const double cpu = peerCpuSeconds(arguments);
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
