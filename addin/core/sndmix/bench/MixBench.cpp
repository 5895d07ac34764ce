// The mixer's fill of one device buffer (1024 frames, 16-bit stereo at 44100 Hz) for 1, 8 and 32
// channels. Shifter off: every channel is a looping 22050 Hz mono sound, so each buffer converts
// (rate doubling, mono to stereo) and sums them; the peer does the same with libswresample and a
// saturating sum. Shifter on: every channel is a 44100 Hz stereo stream played 1.25 times as fast
// through its sound shifter (no Debian library beside it does that in process: its figure is given
// as a share of the buffer's period only). Each run also reports its share of the period.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "core/TMutex.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/sndmix/testing/SoundMixTesting.h"

namespace {

constexpr double kPeriodSeconds = 1024.0 / 44100.0;
constexpr int kSourceFrames = 22050;  // one second at 22050 Hz

// A device that keeps nothing: each fill is mixed and dropped.
class DropDevice : public CoreSoundMix {
public:
    explicit DropDevice(PlatformCriticalSection* lock) : CoreSoundMix(lock) {}
    bool WasSilent() override { return false; }
    void Destroy() override { delete this; }
    bool OpenDevice(uint32_t) override {
        open = true;
        return true;
    }
    void CloseDevice(int) override { open = false; }
    void GetDeviceFormat(uint32_t* format, int32_t* count, int32_t* bytes) override {
        *format = 0x0F;
        *count = 2;
        *bytes = 4096;
    }
    void ShutdownDevice() override {}
    bool IsDeviceOpen() override { return open; }
    void QueueBuffer(DeviceBufferHeader*) override {}
    using CoreSoundMix::OpenDevice;
    bool open = false;
};

std::vector<int16_t> monoTone(int frames, double hz) {
    std::vector<int16_t> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) s[size_t(i)] = int16_t(9000 * std::sin(2 * M_PI * hz * i / 22050.0));
    return s;
}

// An endless stream of one 44100 Hz stereo block, at catch-up factor 5.
struct Feed : SoundStreamSource {
    static bool Next(CSoundChannel* c) {
        auto* feed = static_cast<Feed*>(c->legacyTarget);
        c->block->data = feed->tone.bytes.data();
        c->block->length = static_cast<int32_t>(feed->tone.bytes.size());
        c->block->sampleCount = feed->tone.block.sampleCount;
        c->decompressor->Setup(c->block, true, false);
        c->blockFramesLeft = feed->tone.block.sampleCount;
        return true;
    }
    int CatchUpFactor() override { return 5; }
    PcmSound tone = PcmSound::Tone(1000, 6000, 4410);
    CompressedSoundData block;
};

void OursFill(benchmark::State& state) {
    const int channels = int(state.range(0));
    const bool shifter = state.range(1) != 0;
    PlatformCriticalSection lock;
    FakeSoundPlayer player;
    auto* mix = new DropDevice(&lock);
    mix->Initialize();
    std::vector<std::unique_ptr<PcmSound>> sounds;
    std::vector<std::unique_ptr<Feed>> feeds;
    for (int i = 0; i < channels; ++i) {
        CSoundChannel* c;
        if (shifter) {
            feeds.push_back(std::make_unique<Feed>());
            Feed& feed = *feeds.back();
            feed.block = feed.tone.block;
            feed.block.sampleCount = 0;
            c = NewChannel(&player, &feed.block);
            c->callback = &Feed::Next;
            c->legacyTarget = &feed;
            c->streamSource = &feed;
            c->CreateShifter();
        } else {
            sounds.push_back(std::make_unique<PcmSound>(0x0A, monoTone(kSourceFrames, 300 + 50 * i)));
            c = NewChannel(&player, &sounds.back()->block);
            c->loops = 1 << 30;
        }
        if (!mix->AddSound(c, 10)) {
            state.SkipWithError("a channel was refused");
            c->Release();
            break;
        }
        c->Release();
    }
    for (auto _ : state) {
        mix->LockSound();
        mix->FillBuffer(0, false);
        mix->UnlockSound();
        benchmark::DoNotOptimize(mix->Header(0).data);
    }
    mix->Shutdown();
    mix->Destroy();
    player.DeliverCompletions();
    state.counters["channels"] = channels;
}

// The peer: each channel's 512 source frames through libswresample (22050 Hz mono s16 to 44100 Hz
// stereo s16), then a saturating sum into the device buffer.
void PeerFill(benchmark::State& state) {
    const int channels = int(state.range(0));
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO, stereo = AV_CHANNEL_LAYOUT_STEREO;
    std::vector<SwrContext*> contexts(size_t(channels), nullptr);
    for (SwrContext*& swr : contexts) {
        if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 44100, &mono, AV_SAMPLE_FMT_S16, 22050, 0, nullptr) !=
                0 ||
            swr_init(swr) != 0) {
            state.SkipWithError("libswresample would not open");
            return;
        }
    }
    std::vector<std::vector<int16_t>> sources;
    for (int i = 0; i < channels; ++i) sources.push_back(monoTone(kSourceFrames, 300 + 50 * i));
    std::vector<int16_t> converted(2 * 1100), device(2 * 1024);
    std::vector<int32_t> sum(2 * 1024);
    int at = 0;
    for (auto _ : state) {
        std::fill(sum.begin(), sum.end(), 0);
        for (int c = 0; c < channels; ++c) {
            uint8_t* out[1] = {reinterpret_cast<uint8_t*>(converted.data())};
            const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(sources[size_t(c)].data() + at)};
            const int got = swr_convert(contexts[size_t(c)], out, 1100, in, 512);
            for (int i = 0; i < 2 * std::min(got, 1024); ++i) sum[size_t(i)] += converted[size_t(i)];
        }
        for (size_t i = 0; i < sum.size(); ++i) device[i] = int16_t(std::clamp(sum[i], -32768, 32767));
        benchmark::DoNotOptimize(device.data());
        at = (at + 512) % (kSourceFrames - 512);
    }
    for (SwrContext*& swr : contexts) swr_free(&swr);
}

}  // namespace

BENCHMARK(OursFill)->ArgsProduct({{1, 8, 32}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerFill)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    std::printf("\n%-28s %12s %14s %14s %10s\n", "fill of one buffer", "ours us", "share of 23 ms", "libswresample",
                "ratio");
    for (int channels : {1, 8, 32})
        for (int shifter : {0, 1}) {
            const std::string ours = "OursFill/" + std::to_string(channels) + "/" + std::to_string(shifter);
            const double t = reporter.medianRealSeconds(ours);
            if (t <= 0) continue;
            const std::string label = std::to_string(channels) + " channels, shifter " + (shifter ? "on" : "off");
            if (shifter) {
                std::printf("%-28s %12.1f %13.2f%% %14s %10s\n", label.c_str(), t * 1e6, 100 * t / kPeriodSeconds, "-",
                            "-");
            } else {
                const double p = reporter.medianRealSeconds("PeerFill/" + std::to_string(channels));
                std::printf("%-28s %12.1f %13.2f%% %14.1f %10.2f\n", label.c_str(), t * 1e6, 100 * t / kPeriodSeconds,
                            p * 1e6, p > 0 ? t / p : 0.0);
            }
        }
    return 0;
}
