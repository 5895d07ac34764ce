#include "platformplayer/offline/OfflineRecorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/filestream/FileDataSource.h"
#include "core/filestream/ZLVReader.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

using quenth::testpeers::RunProgram;
using quenth::testpeers::TempDirectory;
using Bytes = std::vector<uint8_t>;

// A stage of a moving pattern on a clock the test moves.
class FakeStage : public OfflineRecorderStage {
public:
    FakeStage(int width, int height) : m_width(width), m_height(height), m_pixels(size_t(width) * height * 4) {}
    bool LockCanvas(Bits* bits) override {
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                uint8_t* p = &m_pixels[(size_t(y) * m_width + x) * 4];
                p[0] = uint8_t(128 + 100 * std::sin((x + now / 20.0) / 8.0));
                p[1] = uint8_t(128 + 100 * std::cos(y / 6.0));
                p[2] = uint8_t(x * 255 / m_width);
                p[3] = 255;
            }
        }
        *bits = {m_pixels.data(), m_width, m_height, m_width * 4};
        return true;
    }
    void UnlockCanvas() override {}
    double ContentsScale() override { return 1.0; }
    int64_t NowMs() override { return now; }
    int64_t now = 100000;

private:
    int m_width;
    int m_height;
    Bytes m_pixels;
};

class KeptEvents : public OfflineRecorderEvents {
public:
    void OnProgress(int64_t loaded, int64_t total) override {
        EXPECT_GE(loaded, lastLoaded);
        EXPECT_LE(loaded, total);
        lastLoaded = loaded;
        log += "progress ";
    }
    void OnComplete() override { log += "complete"; }
    void OnError(const char* text) override { log += std::string("error:") + text; }
    int64_t lastLoaded = 0;
    std::string log;
};

// 50 ms of a 1 kHz tone, 16-bit stereo, as the mixer hands it.
Bytes ToneBuffer(int64_t* sample) {
    Bytes buffer(2205 * 4);
    for (int i = 0; i < 2205; ++i, ++*sample) {
        const auto v = int16_t(10000 * std::sin(2 * std::numbers::pi * 1000.0 * double(*sample) / 44100));
        std::memcpy(&buffer[size_t(i) * 4], &v, 2);
        const int16_t right = 0;
        std::memcpy(&buffer[size_t(i) * 4 + 2], &right, 2);
    }
    return buffer;
}

// Records `seconds` of the stage and the tone, one frame and one sound buffer every 50 ms.
void Record(OfflineRecorder& recorder, FakeStage& stage, int seconds, std::vector<int64_t>* times,
            std::vector<Bytes>* frames = nullptr) {
    recorder.SetFrameObserver([times, frames](const Bytes& frame, int64_t t) {
        times->push_back(t);
        if (frames != nullptr) frames->push_back(frame);
    });
    int64_t sample = 0;
    for (int step = 0; step < seconds * 20; ++step) {
        const int64_t before = recorder.videoFrames();
        // A busy H.264 encoder skips the frame: the clock stands still until it has taken one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (recorder.CaptureVideoFrame(); recorder.videoFrames() == before; recorder.CaptureVideoFrame()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << step;
            std::this_thread::yield();
        }
        ASSERT_EQ(recorder.videoFrames(), before + 1) << step;
        const Bytes sound = ToneBuffer(&sample);
        recorder.OnSoundOutput(sound.data(), int(sound.size()), 3);
        stage.now += 50;
    }
}

void WaitForEnd(OfflineRecorder& recorder, KeptEvents& events) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (events.log.find("complete") == std::string::npos && events.log.find("error") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        recorder.ReportState();
        std::this_thread::yield();
    }
}

std::string Probe(const std::string& path, const std::string& entries) {
    const auto r = RunProgram({"/usr/bin/ffprobe", "-v", "error", "-show_entries", entries, "-of", "csv=p=0", path},
                              std::chrono::seconds(60));
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return r.output;
}

TEST(OfflineRecorder, Mp4RecordingRoundTrips) {
    TempDirectory dir("offrec");
    setenv("TMPDIR", dir.Path().c_str(), 1);
    FakeStage stage(160, 120);
    KeptEvents events;
    std::vector<int64_t> times;
    std::vector<Bytes> kept;
    const std::string path = (dir.Path() / "meeting.mp4").string();
    {
        OfflineRecorder recorder(&stage, &events);
        // The default rate (125000 bytes/s) and quality.
        recorder.SetH264Settings(0, 41, 125000, 90, 20, 20);
        EXPECT_FALSE(recorder.Start());  // no final path yet
        ASSERT_TRUE(recorder.SetFinalPath(path, RecordingPathRoots{"", dir.Path().string(), ""}));
        ASSERT_TRUE(recorder.SetClip(0, 0, 0, 0));
        ASSERT_TRUE(recorder.Start());
        EXPECT_FALSE(recorder.Start());
        EXPECT_FALSE(recorder.SetClip(1, 1, 1, 1));
        Record(recorder, stage, 3, &times, &kept);
        ASSERT_TRUE(recorder.Stop());
        EXPECT_FALSE(recorder.Stop());
        WaitForEnd(recorder, events);
        EXPECT_EQ(events.log.substr(events.log.size() - 8), "complete");
        EXPECT_EQ(recorder.OutputFileProperties().width, 160);
        EXPECT_EQ(recorder.OutputFileProperties().fps, 21);  // ceil(60 / 2.95)
    }
    ASSERT_EQ(times.size(), 60u);
    const std::string streams = Probe(path, "stream=codec_name,width,height");
    EXPECT_NE(streams.find("h264,160,120"), std::string::npos) << streams;
    EXPECT_NE(streams.find("aac"), std::string::npos) << streams;
    const std::string packets = Probe(path, "packet=stream_index,pts,flags");
    std::istringstream in(packets);
    int video = 0, keys = 0, audio = 0;
    int64_t lastAudio = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("0,", 0) == 0) {
            ++video;
            keys += line.find('K') != std::string::npos;
        } else {
            const int64_t pts = std::stoll(line.substr(2));
            EXPECT_GT(pts, lastAudio) << line;
            lastAudio = pts;
            ++audio;
        }
    }
    EXPECT_EQ(video, 60);
    EXPECT_EQ(keys, 3);
    // 3 s of sound in frames of 1024 samples, the encoder's delay and the padded end included.
    EXPECT_NEAR(audio, 3 * 44100 / 1024 + 2, 1);

    // ffmpeg's pictures against the frames the recorder handed its encoder (stored bottom-up).
    const std::string raw = (dir.Path() / "meeting.bgra").string();
    const auto decode =
        RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgra", raw},
                   std::chrono::seconds(60));
    ASSERT_EQ(decode.exit_code, 0) << decode.Describe();
    std::ifstream rawIn(raw, std::ios::binary);
    const Bytes decoded((std::istreambuf_iterator<char>(rawIn)), std::istreambuf_iterator<char>());
    constexpr size_t kFrameBytes = 160 * 120 * 4;
    ASSERT_EQ(decoded.size(), kFrameBytes * kept.size());
    for (size_t f = 0; f < kept.size(); ++f) {
        double error = 0;
        for (int y = 0; y < 120; ++y) {
            const uint8_t* a = kept[f].data() + size_t(119 - y) * 160 * 4;
            const uint8_t* b = decoded.data() + f * kFrameBytes + size_t(y) * 160 * 4;
            for (int i = 0; i < 160 * 4; ++i) {
                if (i % 4 != 3) error += (a[i] - b[i]) * (a[i] - b[i]);
            }
        }
        const double psnr = 10 * std::log10(255.0 * 255.0 / (error / (160.0 * 120 * 3)));
        EXPECT_GE(psnr, 35.0) << f;
    }
}

TEST(OfflineRecorder, ZlvRecordingAndItsEnds) {
    TempDirectory dir("offrec");
    FakeStage stage(96, 64);
    KeptEvents events;
    std::vector<int64_t> times;
    const std::string path = (dir.Path() / "meeting.zlv").string();
    OfflineRecorder recorder(&stage, &events);
    recorder.SetVP6Settings(100000, 90, 20, 20, 100, 70, 90, 7);
    recorder.SetChosenFinalPath((dir.Path() / "meeting").string());
    EXPECT_EQ(recorder.finalPath(), path);
    // Insets that leave no area cannot record.
    ASSERT_TRUE(recorder.SetClip(50, 0, 50, 0));
    EXPECT_FALSE(recorder.Start());
    ASSERT_TRUE(recorder.SetClip(0, 0, 0, 0));
    ASSERT_TRUE(recorder.Start());
    Record(recorder, stage, 1, &times);
    // A pause of 3 s leaves no gap in the timestamps.
    EXPECT_TRUE(recorder.Pause(true));
    EXPECT_FALSE(recorder.Pause(true));
    stage.now += 3000;
    recorder.CaptureVideoFrame();
    EXPECT_EQ(recorder.videoFrames(), 20);
    EXPECT_TRUE(recorder.Pause(false));
    Record(recorder, stage, 1, &times);
    ASSERT_TRUE(recorder.Stop());
    for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 50) << i;
    recorder.ReportState();
    EXPECT_EQ(events.log, "complete");
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 13u);
    bytes[0] = 'F';  // ffmpeg's signature in place of the runtime's
    const std::string peer = path + ".peer";
    std::ofstream(peer, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string streams = Probe(peer, "stream=codec_name");
    EXPECT_NE(streams.find("vp6f"), std::string::npos) << streams;
    EXPECT_NE(streams.find("aac"), std::string::npos) << streams;
    EXPECT_EQ(recorder.OutputFileProperties().fileSize, int64_t(bytes.size()));
    {
        // The metadata's duration is the largest timestamp that ZLVReader finds.
        FileDataSource source(PosixPlatformFileAccess(), path.c_str());
        ASSERT_TRUE(source.Open());
        ZLVReader reader(&source);
        ASSERT_EQ(reader.ReadHeader(), ZLVReader::kTag);
        ZLVTagHeader header;
        const uint8_t* body = nullptr;
        uint32_t largest = 0;
        int videoTags = 0;
        while (reader.ReadTag(&header, &body) == ZLVReader::kTag) {
            largest = std::max(largest, header.timestamp);
            videoTags += header.MessageType() == kZLVVideo;
        }
        EXPECT_EQ(videoTags, 40);
        const std::string key = "duration";
        const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end()) + 9;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | at[i];
        double seconds = 0;
        std::memcpy(&seconds, &bits, sizeof seconds);
        EXPECT_DOUBLE_EQ(seconds, largest / 1000.0);
    }

    // Cancel removes what was written and forgets the path.
    recorder.SetChosenFinalPath((dir.Path() / "cancelled").string());
    ASSERT_TRUE(recorder.Start());
    Record(recorder, stage, 1, &times);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "cancelled.zlv"));
    EXPECT_TRUE(recorder.Cancel());
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "cancelled.zlv"));
    EXPECT_EQ(recorder.finalPath(), "");
    EXPECT_FALSE(recorder.Stop());
}

TEST(OfflineRecorder, ShutdownWhileRecordingConvertsAtOnce) {
    TempDirectory dir("offrec");
    setenv("TMPDIR", dir.Path().c_str(), 1);
    FakeStage stage(64, 48);
    KeptEvents events;
    std::vector<int64_t> times;
    OfflineRecorder recorder(&stage, &events);
    recorder.SetChosenFinalPath((dir.Path() / "kept").string());
    ASSERT_TRUE(recorder.Start());
    const std::string temp = recorder.tempPath();
    Record(recorder, stage, 1, &times);
    recorder.Shutdown();
    EXPECT_EQ(recorder.state(), OfflineRecorder::kDone);
    EXPECT_FALSE(std::filesystem::exists(temp));
    const std::string packets = Probe((dir.Path() / "kept.mp4").string(), "packet=stream_index");
    EXPECT_EQ(std::count(packets.begin(), packets.end(), '0'), 20);
    recorder.ReportState();
    EXPECT_EQ(events.log, "complete");
}

TEST(OfflineRecorder, CancelledMp4LeavesNoOutputAndNoEvent) {
    TempDirectory dir("offrec");
    setenv("TMPDIR", dir.Path().c_str(), 1);
    FakeStage stage(64, 48);
    KeptEvents events;
    std::vector<int64_t> times;
    OfflineRecorder recorder(&stage, &events);
    recorder.SetChosenFinalPath((dir.Path() / "gone").string());
    ASSERT_TRUE(recorder.Start());
    // The intermediate file is private to its user.
    struct stat info {};
    ASSERT_EQ(stat(recorder.tempPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    Record(recorder, stage, 1, &times);
    EXPECT_TRUE(recorder.Cancel());
    recorder.ReportState();
    EXPECT_EQ(events.log, "");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "gone.mp4"));
    EXPECT_FALSE(recorder.Stop());
}

// 15 frames a second asked on a stage that draws 25: the frames come at the asked rate on
// average (never two in one slot of the asked rate), not at every second stage frame's 12.5.
TEST(OfflineRecorder, FramesComeAtTheAskedRateOnAStageOfAnotherRate) {
    TempDirectory dir("offrec");
    FakeStage stage(96, 64);
    KeptEvents events;
    OfflineRecorder recorder(&stage, &events);
    recorder.SetVP6Settings(100000, 90, 15, 20, 100, 70, 90, 7);
    recorder.SetChosenFinalPath((dir.Path() / "rate").string());
    std::vector<int64_t> times;
    recorder.SetFrameObserver([&times](const Bytes&, int64_t t) { times.push_back(t); });
    ASSERT_TRUE(recorder.Start());
    constexpr int kStageFrames = 100;  // 4 s at 25 frames a second
    for (int i = 0; i < kStageFrames; ++i, stage.now += 40) recorder.CaptureVideoFrame();
    ASSERT_TRUE(recorder.Stop());
    EXPECT_EQ(times.size(), 60u);
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] * 15 / 1000, times[i - 1] * 15 / 1000 + 1) << i;
        EXPECT_LE(times[i] - times[i - 1], 80) << i;
    }
}

}  // namespace
