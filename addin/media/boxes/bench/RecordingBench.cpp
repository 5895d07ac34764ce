// Writing a one-hour H.264+AAC recording through the recording interface, beside FFmpeg copying
// the same stream into an MP4 file; prints the ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/boxes/Recording.h"
#include "media/boxes/Z4VException.h"
#include "media/boxes/testing/MovieSamples.h"

namespace {

using namespace vlnr::z4v;

constexpr uint32_t kSeconds = 3600;

// A file on disk through the box library's file interface.
class PosixMediaFile : public MediaFile {
public:
    PosixMediaFile(const std::string& path, bool create)
        : m_fd(::open(path.c_str(), create ? O_RDWR | O_CREAT | O_TRUNC : O_RDONLY, 0644)) {}
    ~PosixMediaFile() override { close(); }
    bool open() override { return m_fd >= 0; }
    void close() override {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    uint64_t read(void* buffer, uint64_t length) override {
        const ssize_t n = ::read(m_fd, buffer, length);
        return n < 0 ? 0 : uint64_t(n);
    }
    bool seek(int64_t offset, int32_t origin) override {
        return ::lseek(m_fd, offset,
                       origin == kFromStart     ? SEEK_SET
                       : origin == kFromCurrent ? SEEK_CUR
                                                : SEEK_END) >= 0;
    }
    uint64_t tell() override { return uint64_t(::lseek(m_fd, 0, SEEK_CUR)); }
    uint64_t write(const void* buffer, uint64_t length) override {
        const ssize_t n = ::write(m_fd, buffer, length);
        return n < 0 ? 0 : uint64_t(n);
    }
    void clearFrom(uint64_t) override {}

private:
    int m_fd;
};

struct Sample {
    std::vector<uint8_t> bytes;
    uint64_t dts;
    bool key;
};

struct Source {
    MovieTrack track;
    std::vector<Sample> samples;
};

std::string DataPath() { return std::string(Z4V_BENCH_DATA) + "/baseline.mp4"; }

std::vector<Source> LoadSources() {
    PosixMediaFile file(DataPath(), false);
    std::vector<Source> sources;
    for (MovieTrack& track : readMovieSamples(&file)) {
        Source s{std::move(track), {}};
        for (const MovieSample& m : s.track.samples) {
            Sample sample{std::vector<uint8_t>(m.size), m.dts, m.key};
            file.seek(int64_t(m.offset), kFromStart);
            if (file.read(sample.bytes.data(), m.size) != m.size) throwBoxErrorCode(kErrorShortRead);
            s.samples.push_back(std::move(sample));
        }
        sources.push_back(std::move(s));
    }
    return sources;
}

void WriteRecording(const std::vector<Source>& sources, const std::string& path) {
    PosixMediaFile file(path, true);
    MovieWriterHandle movie;
    movie.open(&file, fillMovieParams(false, 0, currentBoxDateTime(), currentBoxDateTime(), 1, 1, 1000, {}), nullptr);
    std::vector<TrackHandle*> tracks;
    for (const Source& source : sources) {
        const MovieTrack& s = source.track;
        const bool video = s.handler == BoxType("vide");
        TrackParams p = fillTrackParams(s.handler, 1, s.timescale, {}, {}, {}, float(s.width), float(s.height),
                                        video ? 0 : 1, "eng", 0, 0);
        tracks.push_back(
            addTrack(movie, p, video ? fillTrackCapacityParams(1, 50, 1000) : fillTrackCapacityParams(1, 10000, 10000),
                     uint32_t(s.samples.size() * kSeconds), nullptr));
        SampleBuffer config{s.decoderBox.data()};
        if (video) {
            VideoDescriptionParams d =
                fillVideoDescription(BoxType("avc1"), uint32_t(s.decoderBox.size()), s.width, s.height);
            selectSampleDescription(movie, tracks.back(), setSampleDescription(movie, tracks.back(), d, config));
        } else {
            AudioDescriptionParams d = fillAudioDescription(BoxType("mp4a"), uint32_t(s.decoderBox.size()),
                                                            s.sampleRate, uint16_t(s.channels), 16);
            selectSampleDescription(movie, tracks.back(), setSampleDescription(movie, tracks.back(), d, config));
        }
    }
    for (uint32_t second = 0; second < kSeconds; ++second) {
        std::vector<size_t> next(sources.size(), 0);
        for (;;) {
            size_t best = sources.size();
            double bestTime = 0;
            for (size_t i = 0; i < sources.size(); ++i) {
                if (next[i] >= sources[i].samples.size()) continue;
                const double t = double(sources[i].samples[next[i]].dts) / sources[i].track.timescale;
                if (best == sources.size() || t < bestTime) best = i, bestTime = t;
            }
            if (best == sources.size()) break;
            const MovieTrack& s = sources[best].track;
            const Sample& sample = sources[best].samples[next[best]++];
            writeSample(movie, tracks[best], SampleBuffer{sample.bytes.data()},
                        fillSampleParams(s.handler, uint32_t(sample.bytes.size()),
                                         MediaTime{sample.dts + s.span * second, s.timescale},
                                         sample.key ? kSampleSync : kSampleOrdinary));
        }
        if (second % 60 == 59) movie.flush();
    }
    movie.close();
}

std::string TempPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/z4vboxes_bench_" + std::to_string(getpid()) + "_" + name;
}

double g_ours = 0, g_ffmpeg = 0;

void BM_WriteOneHourRecording(benchmark::State& state) {
    std::vector<Source> sources;
    try {
        sources = LoadSources();
    } catch (const Exception& e) {
        state.SkipWithError(("reading the source failed: " + std::to_string(e.code())).c_str());
        return;
    }
    const std::string path = TempPath("ours.mp4");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        try {
            WriteRecording(sources, path);
        } catch (const Exception& e) {
            state.SkipWithError(("box library error " + std::to_string(e.code())).c_str());
            break;
        }
        g_ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::remove(path.c_str());
}

void BM_FFmpegCopyOneHour(benchmark::State& state) {
    const std::string path = TempPath("ffmpeg.mp4");
    const std::string command = "ffmpeg -nostdin -v error -y -stream_loop -1 -i '" + DataPath() + "' -t " +
                                std::to_string(kSeconds) + " -c copy -f mp4 '" + path + "'";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        g_ffmpeg = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::remove(path.c_str());
}

BENCHMARK(BM_WriteOneHourRecording)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FFmpegCopyOneHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ours > 0 && g_ffmpeg > 0) {
        std::printf("one-hour recording: ours %.3f s, ffmpeg -c copy %.3f s, ratio ours/ffmpeg %.2f\n", g_ours,
                    g_ffmpeg, g_ours / g_ffmpeg);
    }
    return 0;
}
