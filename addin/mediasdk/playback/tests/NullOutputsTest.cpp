// The null outputs the end-to-end tests present through: the video output's plane digest against
// ffmpeg's framemd5 of the same picture, and the audio output's pacing on a clock the test moves.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/video/VideoFrame.h"
#include "mediasdk/playback/testing/NullAudioOutput.h"
#include "mediasdk/playback/testing/NullVideoOutput.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

using namespace mediasdk;

using namespace std::chrono_literals;

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

class NullOutputsTest : public ::testing::Test {
protected:
    void SetUp() override { engine = MediaEngine::instance(); }
    void TearDown() override { engine->release(); }
    MediaEngine* engine = nullptr;
};

// Fills a frame with noise and writes the same picture as raw yuv420p.
void fillFrame(VideoFrame& frame, uint32_t seed, std::ofstream& raw) {
    FramePlanes* p = frame.lockPlanes();
    std::mt19937 random(seed);
    const int32_t w = frame.getWidth();
    const int32_t h = frame.getHeight();
    auto fill = [&](uint8_t* plane, int32_t stride, int32_t width, int32_t rows) {
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t x = 0; x < width; ++x) plane[r * stride + x] = uint8_t(random());
            raw.write(reinterpret_cast<const char*>(plane + r * stride), width);
        }
    };
    fill(p->y, p->yStride, w, h);
    fill(p->u, p->uStride, (w + 1) / 2, (h + 1) / 2);
    fill(p->v, p->vStride, (w + 1) / 2, (h + 1) / 2);
    frame.unlockPlanes();
}

TEST_F(NullOutputsTest, FrameDigestsAreFfmpegFramemd5) {
    quenth::testpeers::TempDirectory folder("null-video");
    for (const auto& [w, h] : {std::pair{64, 48}, std::pair{33, 17}, std::pair{2, 2}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::string path = (folder.Path() / (std::to_string(w) + ".yuv")).string();
        NullVideoOutput output;
        {
            std::ofstream raw(path, std::ios::binary);
            for (uint32_t i = 0; i < 3; ++i) {
                VideoFrame frame(engine, w, h, kFramePlanar420, 16);
                fillFrame(frame, i + 1, raw);
                output.showFrame(&frame, nullptr, int64_t(i) * 40'000'000);
                output.present();
            }
        }
        output.showFrame(nullptr, nullptr, -1);
        const auto r = quenth::testpeers::RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt",
                                                      "yuv420p", "-s", std::to_string(w) + "x" + std::to_string(h),
                                                      "-i", path, "-f", "framemd5", "-"},
                                                     30s);
        ASSERT_EQ(r.exit_code, 0) << r.Describe();
        std::vector<std::string> expected;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#') expected.push_back(line.substr(line.rfind(',') + 2));
        const auto frames = output.frames();
        ASSERT_EQ(frames.size(), expected.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].digest, expected[i]) << i;
            EXPECT_EQ(frames[i].time, int64_t(i) * 40'000'000);
            EXPECT_EQ(frames[i].width, w);
        }
        EXPECT_EQ(output.blanks(), 1);
        EXPECT_EQ(output.presents(), 3);
        EXPECT_TRUE(output.waitForFrames(3, 0ms));
        EXPECT_FALSE(output.waitForFrames(4, 1ms));
    }
}

// Answers every pull in full (or with nothing while starved) and counts what it handed out.
class CountingAudio : public PresenterAudio {
public:
    int32_t pullAudio(uint8_t* buffer, int32_t frames, int32_t) override {
        if (starved.load()) return 0;
        std::memset(buffer, 0x11, size_t(frames) * 4);
        handed += frames;
        return frames;
    }
    MediaSample* nextAudioSample() override { return nullptr; }
    std::atomic<bool> starved{false};
    std::atomic<int64_t> handed{0};
};

bool threadNamed(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return false;
    bool found = false;
    while (dirent* e = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string text;
        if (std::getline(comm, text) && text == name) found = true;
    }
    closedir(tasks);
    return found;
}

TEST_F(NullOutputsTest, AudioIsPulledAtTheSampleRateOfTheClock) {
    ManualOutputClock clock;
    NullAudioOutput output(&clock);
    CountingAudio audio;
    OutputAudioFormat format;
    format.outputSampleRate = 44100;
    format.outputChannels = 2;
    format.outputBytesPerSample = 2;
    EXPECT_EQ(output.playedTime(), 0);
    output.open(&audio, format);
    EXPECT_TRUE(output.isOpen());
    const int64_t chunk = 441;
    // One pull at the start, then one per 10 ms of the clock.
    ASSERT_TRUE(clock.waitForWaiter(10000));
    EXPECT_TRUE(threadNamed(NullAudioOutput::kThreadName));
    EXPECT_EQ(output.framesPulled(), chunk);
    for (int i = 0; i < 100; ++i) {
        clock.advance(10'000'000);
        ASSERT_TRUE(clock.waitForWaiter(10000));
    }
    EXPECT_EQ(output.framesPulled(), 101 * chunk);
    EXPECT_EQ(audio.handed.load(), 101 * chunk);
    EXPECT_EQ(output.playedTime(), 101 * chunk * kNsPerSecond / 44100);

    // Starved pulls play silence: the clock goes on, the played time does not.
    audio.starved = true;
    for (int i = 0; i < 10; ++i) {
        clock.advance(10'000'000);
        ASSERT_TRUE(clock.waitForWaiter(10000));
    }
    EXPECT_EQ(output.framesPulled(), 101 * chunk);
    EXPECT_GE(output.pulls(), 111);

    // A clock that jumps is caught up chunk by chunk.
    audio.starved = false;
    clock.advance(kNsPerSecond);
    EXPECT_TRUE(output.waitForFrames(201 * chunk, 10s));

    output.setVolume(&audio, 0);
    output.setRate(1.5f, 0.0f);
    EXPECT_EQ(output.volume(), 0);
    EXPECT_EQ(output.rate(), 1.5f);
    output.close(&audio);
    EXPECT_FALSE(output.isOpen());
    const int64_t after = output.framesPulled();
    clock.advance(kNsPerSecond);
    EXPECT_EQ(output.framesPulled(), after);  // nothing pulls after close

    output.open(&audio, format);  // opens again from nothing
    ASSERT_TRUE(clock.waitForWaiter(10000));
    EXPECT_EQ(output.framesPulled(), chunk);
    EXPECT_EQ(output.opens(), 2);
    // The whole playback's figure counts every open.
    EXPECT_EQ(output.totalPlayedTime(), after * kNsPerSecond / 44100 + chunk * kNsPerSecond / 44100);
}

// On the machine's clock the output never runs ahead of real time.
TEST_F(NullOutputsTest, TheSteadyClockPacesThePulls) {
    NullAudioOutput output;
    CountingAudio audio;
    OutputAudioFormat format;
    format.outputSampleRate = 8000;
    format.outputChannels = 2;
    format.outputBytesPerSample = 2;
    SteadyOutputClock clock;
    const int64_t start = clock.nowNs();
    output.open(&audio, format);
    ASSERT_TRUE(output.waitForFrames(800, 10s));
    output.close(&audio);
    const int64_t elapsed = clock.nowNs() - start;
    // At most the frames due by now, plus the chunk pulled at the start.
    EXPECT_LE(output.framesPulled(), elapsed * 8000 / kNsPerSecond + 80);
}

}  // namespace
