#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mediasdk/codec/ratestretch/AudioRateProcessor.h"
#include "mediasdk/engine/MediaEngine.h"

using namespace mediasdk;

namespace {

// Interleaved 16-bit frames handed out in order; it counts what was asked for and delivered.
class FrameSource final : public PresenterAudio {
public:
    FrameSource(std::vector<int16_t> samples, int32_t channels) : m_samples(std::move(samples)), m_channels(channels) {}
    int32_t pullAudio(uint8_t* buffer, int32_t frames, int32_t) override {
        asked.push_back(frames);
        const int64_t available = static_cast<int64_t>(m_samples.size()) / m_channels - m_position;
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames, available));
        std::memcpy(buffer, m_samples.data() + m_position * m_channels, static_cast<size_t>(n) * m_channels * 2);
        m_position += n;
        return n;
    }
    MediaSample* nextAudioSample() override { return nullptr; }
    int64_t delivered() const { return m_position; }
    std::vector<int32_t> asked;

private:
    std::vector<int16_t> m_samples;
    int32_t m_channels;
    int64_t m_position = 0;
};

// The stage after the processor: records how it was driven.
class RecordingOutput final : public AudioOutput {
public:
    void open(PresenterAudio* audio, const OutputAudioFormat&) override { opened = audio; }
    void close(PresenterAudio*) override { opened = nullptr; }
    void setVolume(PresenterAudio*, int32_t v) override { volume = v; }
    void setRate(float, float) override {}
    int64_t playedTime() override { return 1234; }
    void setNext(AudioOutput*) override {}
    PresenterAudio* opened = nullptr;
    int32_t volume = -1;
};

OutputAudioFormat format(int32_t rate, uint8_t channels) {
    OutputAudioFormat f;
    f.outputSampleRate = rate;
    f.outputChannels = channels;
    f.outputBytesPerSample = 2;
    return f;
}

std::vector<int16_t> ramp(int32_t frames, int32_t channels) {
    std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(i % 20000);
    return s;
}

}  // namespace

TEST(AudioRateProcessor, RatesAreClampedToHalfAndDoubleSpeed) {
    AudioRateProcessor p;
    const struct {
        float in, stored;
    } cases[] = {{3.0f, 2.0f}, {0.25f, 0.5f}, {std::nanf(""), 0.5f}, {1.25f, 1.25f}, {-1.0f, 0.5f}};
    for (const auto& c : cases) {
        EXPECT_TRUE(p.setRate(c.in));
        EXPECT_EQ(p.rate(), c.stored) << c.in;
    }
}

TEST(AudioRateProcessor, ChainOperationsWithoutNextAndWithout) {
    AudioRateProcessor p;
    FrameSource source(ramp(100, 2), 2);
    p.open(&source, format(44100, 2));
    EXPECT_EQ(p.openResult(), AudioRateProcessor::kNoNext);
    EXPECT_EQ(p.playedTime(), INT64_MAX);
    p.close(&source);
    uint8_t buffer[400];
    EXPECT_EQ(p.pullAudio(buffer, 100, 0), 0);  // no source after a close without next

    RecordingOutput next;
    p.setNext(&next);
    p.open(&source, format(44100, 2));
    EXPECT_EQ(next.opened, &p);
    p.setVolume(&source, 55);
    EXPECT_EQ(next.volume, 55);
    EXPECT_EQ(p.playedTime(), 1234);
    p.close(&source);
    EXPECT_EQ(next.opened, nullptr);
}

TEST(AudioRateProcessor, RateOnePassesReadsStraightThrough) {
    AudioRateProcessor p;
    const std::vector<int16_t> samples = ramp(500, 2);
    FrameSource source(samples, 2);
    p.open(&source, format(44100, 2));
    std::vector<int16_t> out(1000);
    EXPECT_EQ(p.pullAudio(reinterpret_cast<uint8_t*>(out.data()), 500, 0), 500);
    EXPECT_EQ(out, samples);
    EXPECT_EQ(p.channelCount(), 0u);
    EXPECT_EQ(source.asked, std::vector<int32_t>{500});
}

TEST(AudioRateProcessor, BlocksReadRateTimesTheirLengthAndKeepTheRestForLater) {
    const struct {
        float rate;
        int32_t ask, sourceFrames, leftover;
    } cases[] = {
        {2.0f, 1480, 2960, 0},   // one block, through the leftover
        {0.5f, 100, 740, 1380},  // one block into the leftover, 100 of it handed out
        {2.0f, 3000, 2960 * 3, 1480 * 3 - 3000},
    };
    for (const auto& c : cases) {
        AudioRateProcessor p;
        FrameSource source(ramp(100000, 2), 2);
        p.open(&source, format(44100, 2));
        p.setRate(c.rate);
        ASSERT_EQ(p.blockFrames(), 1480);
        std::vector<int16_t> out(static_cast<size_t>(c.ask) * 2);
        EXPECT_EQ(p.pullAudio(reinterpret_cast<uint8_t*>(out.data()), c.ask, 0), c.ask) << c.rate;
        EXPECT_EQ(source.delivered(), c.sourceFrames) << c.rate;
        EXPECT_EQ(p.leftoverFrames(), c.leftover) << c.rate;
        for (int32_t asked : source.asked) EXPECT_EQ(asked, static_cast<int32_t>(1480 * c.rate));
    }
}

TEST(AudioRateProcessor, ADrySourceGivesTrailingSilenceNotAShortRead) {
    AudioRateProcessor p;
    FrameSource source(std::vector<int16_t>(200 * 2, 3000), 2);
    p.open(&source, format(44100, 2));
    p.setRate(0.5f);
    std::vector<int16_t> out(4000 * 2, 1);
    EXPECT_EQ(p.pullAudio(reinterpret_cast<uint8_t*>(out.data()), 4000, 0), 4000);
    EXPECT_EQ(out.back(), 0);
    EXPECT_EQ(out[3000 * 2], 0);
}

TEST(AudioRateProcessor, BackToRateOneDrainsWhatTheKernelsStillHold) {
    AudioRateProcessor p;
    FrameSource source(ramp(100000, 1), 1);
    p.open(&source, format(44100, 1));
    p.setRate(1.5f);
    std::vector<int16_t> out(1480 * 4);
    ASSERT_EQ(p.pullAudio(reinterpret_cast<uint8_t*>(out.data()), 1480 * 4, 0), 1480 * 4);
    p.setRate(1.0f);
    EXPECT_EQ(p.channelCount(), 1u);  // the states stay, so the carry comes out first
    const int64_t before = source.delivered();
    ASSERT_EQ(p.pullAudio(reinterpret_cast<uint8_t*>(out.data()), 1480 * 2, 0), 1480 * 2);
    EXPECT_EQ(source.delivered() - before, 1480 * 2);
}

TEST(AudioRateProcessor, RateChangesFromAnotherThreadTakeEffectBetweenBlocks) {
    AudioRateProcessor p;
    FrameSource source(ramp(2000000, 2), 2);
    p.open(&source, format(44100, 2));
    p.setRate(0.75f);
    std::thread owner([&] {
        for (int i = 0; i < 200; ++i) p.setRate(i % 2 ? 0.5f : 1.5f);
    });
    std::vector<int16_t> out(512 * 2);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(p.pullAudio(reinterpret_cast<uint8_t*>(out.data()), 512, 0), 512);
    owner.join();
    for (int32_t asked : source.asked) EXPECT_TRUE(asked == 740 || asked == 2220 || asked == 1110) << asked;
}

// Tones made by sox, stretched here, measured by sox: the length follows the rate exactly and
// the pitch stays within 1 %.
namespace {

std::string run(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    pclose(pipe);
    return text;
}

// sox's estimate from one channel of the file.
double roughFrequency(const std::string& wav, int channel) {
    const std::string stat = run("sox '" + wav + "' -n remix " + std::to_string(channel) + " stat 2>&1");
    const size_t at = stat.find("Rough   frequency:");
    if (at == std::string::npos) return -1;
    return std::stod(stat.substr(at + 18));
}

}  // namespace

TEST(AudioRateProcessor, SoxTonesKeepTheirPitchAndTakeTheExactLength) {
    ASSERT_EQ(access("/usr/bin/sox", X_OK), 0) << "sox is not installed";
    const std::string dir = ::testing::TempDir() + "/ratestretch_" + std::to_string(getpid());
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    const int32_t blocks = 60, B = 1480;
    for (const double hz : {220.0, 441.0, 1000.0}) {
        for (const float rate : {0.5f, 0.75f, 1.5f, 2.0f}) {
            const int32_t inputFrames = static_cast<int32_t>(B * rate) * blocks;
            // More tone than needed, so that a read past the exact amount would show.
            const int32_t toneFrames = inputFrames + 4 * B;
            const std::string raw = dir + "/tone.raw";
            const std::string make = "sox -r 44100 -c 2 -n -b 16 -e signed-integer -t raw '" + raw + "' synth " +
                                     std::to_string(toneFrames) + "s sine " + std::to_string(hz) + " gain -6";
            ASSERT_EQ(system(make.c_str()), 0) << make;
            std::ifstream file(raw, std::ios::binary);
            std::vector<int16_t> samples(static_cast<size_t>(toneFrames) * 2);
            file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
            ASSERT_EQ(file.gcount(), static_cast<std::streamsize>(samples.size() * 2));

            FrameSource source(samples, 2);
            AudioRateProcessor p;
            p.open(&source, format(44100, 2));
            p.setRate(rate);
            std::vector<int16_t> out(static_cast<size_t>(B) * blocks * 2);
            // Pulls of an odd size, as an output's period would be.
            int32_t done = 0;
            while (done < B * blocks) {
                const int32_t n = std::min(441, B * blocks - done);
                ASSERT_EQ(p.pullAudio(reinterpret_cast<uint8_t*>(out.data() + done * 2), n, 0), n);
                done += n;
            }
            // Output of B x blocks frames consumed exactly B x rate x blocks input frames.
            EXPECT_EQ(source.delivered(), inputFrames) << hz << " " << rate;
            const std::string stretched = dir + "/stretched.raw", wav = dir + "/stretched.wav";
            std::ofstream(stretched, std::ios::binary)
                .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size() * 2));
            ASSERT_EQ(
                system(("sox -r 44100 -c 2 -b 16 -e signed-integer -t raw '" + stretched + "' '" + wav + "'").c_str()),
                0);
            EXPECT_EQ(std::stol(run("soxi -s '" + wav + "'")), static_cast<long>(B) * blocks);
            for (const int channel : {1, 2})
                EXPECT_NEAR(roughFrequency(wav, channel), hz, hz * 0.01) << "rate " << rate;
        }
    }
    (void)system(("rm -rf '" + dir + "'").c_str());
}

TEST(AudioRateProcessorComponent, TheEngineMakesItAsComponentForty) {
    AudioRateProcessor::install();
    MediaEngine* engine = MediaEngine::instance();
    MediaComponent* made = engine->createComponent(kAudioRateProcessor);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->typeId(), 40);
    auto* processor = dynamic_cast<AudioRateProcessor*>(made);
    ASSERT_NE(processor, nullptr);
    EXPECT_TRUE(processor->setRate(1.5f));
    engine->destroyComponent(made);
    engine->release();
}
