// Converting a synthetic one-hour intermediate recording (20 frames/s of small H.264 samples, a
// key frame every 80, AAC frames of 44100 Hz mono) into MP4, beside ffmpeg copying the streams of
// the MP4 into another ("-c copy"), both timed as wall time per run. The counter peak_rss_mb is the
// largest resident size of the process (ours) or of ffmpeg (peer) in MiB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "platformplayer/recorder/RecordingTempFile.h"
#include "platformplayer/recorder/TempRecordingConversion.h"

namespace {

constexpr int kVideoSamples = 20 * 3600;
constexpr int kAudioFrames = 44100 * 3600 / 1024;

const std::string& Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/recconv-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return folder;
}

std::string MakeTemp() {
    RecordingTempFile temp;
    temp.Create(Folder(), 64, 48);
    const std::vector<uint8_t> config = {1,    0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0,    6,    0x67, 0x42, 0xC0,
                                         0x1E, 0xDA, 0x02, 1,    0,    4,    0x68, 0xCE, 0x3C, 0x80};
    temp.Write(kTempVideoConfig, config.data(), int32_t(config.size()), false, 0);
    const uint8_t asc[] = {0x12, 0x08};
    temp.Write(kTempAudioConfig, asc, 2, false, 0);
    std::vector<uint8_t> slice(400, 0x5A);
    slice[0] = slice[1] = slice[2] = 0;
    slice[3] = uint8_t(slice.size() - 4);
    slice[1] = uint8_t((slice.size() - 4) >> 8);
    slice[4] = 0x41;
    const std::vector<uint8_t> frame(180, 0x21);
    int audio = 0;
    for (int v = 0; v < kVideoSamples; ++v) {
        const int64_t t = int64_t(v) * 50;
        while (audio < kAudioFrames && int64_t(audio) * 1024 * 1000 / 44100 <= t) {
            temp.Write(kTempAudioSample, frame.data(), int32_t(frame.size()), false,
                       int64_t(audio) * 1024 * 1000 / 44100);
            ++audio;
        }
        temp.Write(kTempVideoSample, slice.data(), int32_t(slice.size()), v % 80 == 0, t);
    }
    temp.Close();
    return temp.path();
}

double PeakRssMb(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void OursConversion(benchmark::State& state) {
    const std::string out = Folder() + "/ours.mp4";
    for (auto _ : state) {
        state.PauseTiming();
        const std::string temp = MakeTemp();
        state.ResumeTiming();
        ConversionProgress progress;
        ConvertTempRecording(temp, out, &progress);
        if (progress.state != kConversionDone) state.SkipWithError("conversion failed");
    }
    state.counters["peak_rss_mb"] = PeakRssMb(RUSAGE_SELF);
}

void PeerConversion(benchmark::State& state) {
    const std::string in = Folder() + "/ours.mp4";
    if (!std::filesystem::exists(in)) {
        ConversionProgress progress;
        ConvertTempRecording(MakeTemp(), in, &progress);
    }
    const std::string out = Folder() + "/peer.mp4";
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            execl("/usr/bin/ffmpeg", "ffmpeg", "-v", "quiet", "-y", "-i", in.c_str(), "-c", "copy", out.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("ffmpeg failed");
    }
    state.counters["peak_rss_mb"] = PeakRssMb(RUSAGE_CHILDREN);
}

}  // namespace

BENCHMARK(OursConversion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PeerConversion)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms per one-hour recording", 1e3, "ffmpeg -c copy");
    std::filesystem::remove_all(Folder());
    return 0;
}
