#include "platformplayer/recorder/H264RecordingEncoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platformplayer/recorder/H264AnnexBSplitter.h"
#include "platformplayer/recorder/H264RecordingClient.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

using quenth::testpeers::RunProgram;
using quenth::testpeers::TempDirectory;
using Bytes = std::vector<uint8_t>;

struct Sample {
    Bytes bytes;
    bool key;
    int64_t timestamp;
};

// Keeps what the encoder hands out; waits, for the tests, until a number of samples came.
class KeptOutput : public H264RecordingClient {
public:
    bool WriteVideoConfig(const uint8_t* bytes, int32_t length) override {
        std::lock_guard<std::mutex> locked(m_mutex);
        configs.emplace_back(bytes, bytes + length);
        return true;
    }
    bool WriteVideoSample(const uint8_t* bytes, int32_t length, bool isKeyFrame, int64_t timestamp) override {
        std::lock_guard<std::mutex> locked(m_mutex);
        samples.push_back({Bytes(bytes, bytes + length), isKeyFrame, timestamp});
        m_changed.notify_all();
        return true;
    }
    bool WaitForSamples(size_t count) {
        std::unique_lock<std::mutex> locked(m_mutex);
        return m_changed.wait_for(locked, std::chrono::seconds(60), [&] { return samples.size() >= count; });
    }

    std::vector<Bytes> configs;
    std::vector<Sample> samples;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

TEST(H264RecordingSettings, RateControlFromBandwidthAndQuality) {
    struct Case {
        int32_t bandwidth;
        int32_t quality;
        bool qualityMode;
        int32_t bitRate;
        int32_t quantiser;
    };
    const Case cases[] = {
        {125000, 90, false, 1000000, 0}, {3000000, 90, false, 20971520, 0},
        {0, 100, true, 0, 25},           {0, 90, true, 0, 27},
        {0, 0, false, 4915200, 0},       {0, 1, true, 0, 49},
        {-5, 0, false, 4915200, 0},
    };
    for (const Case& c : cases) {
        H264RecordingSettings settings;
        settings.bandwidth = c.bandwidth;
        settings.quality = c.quality;
        const H264RateControl control = H264RateControl::From(settings);
        EXPECT_EQ(control.qualityMode, c.qualityMode) << c.bandwidth << " " << c.quality;
        EXPECT_EQ(control.bitRate, c.bitRate) << c.bandwidth << " " << c.quality;
        EXPECT_EQ(control.quantiser, c.quantiser) << c.bandwidth << " " << c.quality;
    }
}

const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33};
const Bytes kSei = {0x06, 0x05, 0x01, 0x80};
const Bytes kSlice = {0x41, 0x9A, 0x02};

Bytes AnnexB(const std::vector<std::pair<Bytes, bool>>& units) {
    Bytes out;
    for (const auto& [unit, longCode] : units) {
        if (longCode) out.push_back(0);
        out.insert(out.end(), {0, 0, 1});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

Bytes Prefixed(const std::vector<Bytes>& units) {
    Bytes out;
    for (const Bytes& unit : units) {
        const auto n = static_cast<uint32_t>(unit.size());
        out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

TEST(H264AnnexBSplitter, ChunksBecomeConfigsAndSamples) {
    Bytes config = {1, 0x42, 0, 0x1E, 0xFF, 0xE1, 0, 6};
    config.insert(config.end(), kSps.begin(), kSps.end());
    config.insert(config.end(), {1, 0, 4});
    config.insert(config.end(), kPps.begin(), kPps.end());
    struct Case {
        const char* name;
        Bytes chunk;
        std::vector<Bytes> configs;
        std::vector<Sample> samples;
    };
    const Case cases[] = {
        {"SPS PPS IDR", AnnexB({{kSps, true}, {kPps, true}, {kIdr, true}}), {config}, {{Prefixed({kIdr}), true, 40}}},
        {"SEI slice", AnnexB({{kSei, true}, {kSlice, true}}), {}, {{Prefixed({kSei, kSlice}), false, 40}}},
        {"three-byte codes",
         AnnexB({{kSps, false}, {kPps, false}, {kIdr, false}}),
         {config},
         {{Prefixed({kIdr}), true, 40}}},
        {"unit left without a slice", AnnexB({{kSlice, true}, {kSei, true}}), {}, {{Prefixed({kSlice}), false, 40}}},
        {"PPS without SPS", AnnexB({{kPps, true}, {kSlice, true}}), {}, {{Prefixed({kSlice}), false, 40}}},
        {"no start code", kIdr, {}, {}},
        {"empty units", Bytes{0, 0, 0, 1, 0, 0, 0, 1}, {}, {}},
    };
    for (const Case& c : cases) {
        KeptOutput out;
        SplitAnnexBOutput(c.chunk.data(), c.chunk.size(), 40, &out);
        EXPECT_EQ(out.configs, c.configs) << c.name;
        ASSERT_EQ(out.samples.size(), c.samples.size()) << c.name;
        for (size_t i = 0; i < c.samples.size(); ++i) {
            EXPECT_EQ(out.samples[i].bytes, c.samples[i].bytes) << c.name;
            EXPECT_EQ(out.samples[i].key, c.samples[i].key) << c.name;
            EXPECT_EQ(out.samples[i].timestamp, c.samples[i].timestamp) << c.name;
        }
    }
    // The record's size is SPS + PPS + 11.
    EXPECT_EQ(BuildAvcDecoderConfig(kSps.data(), kSps.size(), kPps.data(), kPps.size()).size(),
              kSps.size() + kPps.size() + 11);
}

// A moving pattern, stored bottom-up as the recorder captures the stage.
Bytes PatternFrame(int width, int height, int index) {
    Bytes frame(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const int row = height - 1 - y;  // stored position of the stage's row y
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &frame[(size_t(row) * size_t(width) + size_t(x)) * 4];
            p[0] = static_cast<uint8_t>(128 + 100 * std::sin((x + 2 * index) / 9.0));
            p[1] = static_cast<uint8_t>(128 + 100 * std::cos((y + index) / 7.0));
            p[2] = static_cast<uint8_t>((x * 255) / width);
            p[3] = 255;
        }
    }
    return frame;
}

// The PSNR of decoded top-down BGRA (decodedWidth wide) against a kept bottom-up frame, over the
// colour channels.
double Psnr(const Bytes& kept, const uint8_t* decoded, int width, int height, int decodedWidth) {
    double error = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* a = &kept[(size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4];
            const uint8_t* b = &decoded[(size_t(y) * size_t(decodedWidth) + size_t(x)) * 4];
            for (int c = 0; c < 3; ++c) error += (a[c] - b[c]) * (a[c] - b[c]);
        }
    }
    const double mse = error / (double(width) * height * 3);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(H264RecordingEncoder, FfmpegDecodesEveryFrameEvenOddSizes) {
    constexpr int kFrames = 25;
    constexpr int kInterval = 10;
    TempDirectory dir("h264rec");
    for (const auto& [width, height] : {std::pair{96, 64}, std::pair{97, 63}}) {
        KeptOutput out;
        std::vector<Bytes> kept;
        const int evenWidth = (width + 1) & ~1;
        const int evenHeight = (height + 1) & ~1;
        {
            H264RecordingEncoder encoder(&out);
            H264RecordingSettings settings;
            settings.width = width;
            settings.height = height;
            settings.keyFrameInterval = kInterval;
            settings.bandwidth = 0;  // quality mode, default quality
            ASSERT_TRUE(encoder.Configure(settings));
            EXPECT_EQ(encoder.EncodedWidth(), evenWidth);
            EXPECT_EQ(encoder.EncodedHeight(), evenHeight);
            for (int i = 0; i < kFrames; ++i) {
                kept.push_back(PatternFrame(width, height, i));
                Bytes frame = kept.back();
                // The thread may still be finishing the last frame after handing out its sample.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!encoder.Submit(std::move(frame), i * 50)) {
                    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << i;
                    std::this_thread::yield();
                }
                ASSERT_TRUE(out.WaitForSamples(size_t(i) + 1)) << i;
            }
            encoder.WaitForEnd();
        }
        ASSERT_EQ(out.samples.size(), size_t(kFrames));
        ASSERT_FALSE(out.configs.empty());
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_EQ(out.samples[size_t(i)].key, i % kInterval == 0) << i;
            EXPECT_EQ(out.samples[size_t(i)].timestamp, i * 50) << i;
        }
        // Back to Annex-B for ffmpeg: the first record's parameter sets, then every sample's units.
        const Bytes& record = out.configs.front();
        Bytes stream;
        const size_t spsLength = size_t(record[6]) << 8 | record[7];
        const size_t ppsAt = 8 + spsLength + 3;
        for (auto [at, length] :
             {std::pair{size_t(8), spsLength}, std::pair{ppsAt, size_t(record[ppsAt - 2]) << 8 | record[ppsAt - 1]}}) {
            stream.insert(stream.end(), {0, 0, 0, 1});
            stream.insert(stream.end(), record.begin() + std::ptrdiff_t(at),
                          record.begin() + std::ptrdiff_t(at + length));
        }
        for (const Sample& sample : out.samples) {
            for (size_t at = 0; at + 4 <= sample.bytes.size();) {
                const size_t n = size_t(sample.bytes[at]) << 24 | size_t(sample.bytes[at + 1]) << 16 |
                                 size_t(sample.bytes[at + 2]) << 8 | sample.bytes[at + 3];
                stream.insert(stream.end(), {0, 0, 0, 1});
                stream.insert(stream.end(), sample.bytes.begin() + std::ptrdiff_t(at + 4),
                              sample.bytes.begin() + std::ptrdiff_t(at + 4 + n));
                at += 4 + n;
            }
        }
        const std::string name = std::to_string(width) + "x" + std::to_string(height);
        const std::string path = (dir.Path() / (name + ".h264")).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
        const auto probe = RunProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                       "stream=width,height,profile", "-of", "default=nw=1", path},
                                      std::chrono::seconds(30));
        ASSERT_EQ(probe.exit_code, 0) << probe.Describe();
        EXPECT_NE(probe.output.find("width=" + std::to_string(evenWidth) + "\n"), std::string::npos) << probe.output;
        EXPECT_NE(probe.output.find("height=" + std::to_string(evenHeight) + "\n"), std::string::npos) << probe.output;
        EXPECT_NE(probe.output.find("Baseline"), std::string::npos) << probe.output;
        const std::string raw = (dir.Path() / (name + ".bgra")).string();
        const auto decode = RunProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", path, "-f",
                                        "rawvideo", "-pix_fmt", "bgra", raw},
                                       std::chrono::seconds(60));
        ASSERT_EQ(decode.exit_code, 0) << decode.Describe();
        std::ifstream in(raw, std::ios::binary);
        const Bytes decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t frameBytes = size_t(evenWidth) * size_t(evenHeight) * 4;
        ASSERT_EQ(decoded.size(), frameBytes * kFrames);
        for (int i = 0; i < kFrames; ++i) {
            const uint8_t* picture = decoded.data() + frameBytes * size_t(i);
            EXPECT_GE(Psnr(kept[size_t(i)], picture, width, height, evenWidth), 30.0) << name << " " << i;
            // The padding repeats the edge: the extra column looks like the last one.
            if (evenWidth != width) {
                double difference = 0;
                for (int y = 0; y < height; ++y) {
                    const uint8_t* row = picture + size_t(y) * size_t(evenWidth) * 4;
                    difference += std::abs(row[size_t(width) * 4 + 1] - row[size_t(width - 1) * 4 + 1]);
                }
                EXPECT_LT(difference / height, 4.0) << name << " " << i;
            }
        }
    }
}

TEST(H264RecordingEncoder, RefusesWhatItCannotEncode) {
    KeptOutput out;
    struct Case {
        int width;
        int height;
        int profile;
        int bytesPerPixel;
    };
    for (const Case& c : {Case{0, 64, 0, 4}, Case{64, -1, 0, 4}, Case{64, 64, 2, 4}, Case{64, 64, 0, 2}}) {
        H264RecordingEncoder encoder(&out);
        H264RecordingSettings settings;
        settings.width = c.width;
        settings.height = c.height;
        settings.profile = c.profile;
        settings.bytesPerPixel = c.bytesPerPixel;
        EXPECT_FALSE(encoder.Configure(settings)) << c.width << "x" << c.height << " " << c.profile;
        EXPECT_FALSE(encoder.Submit(Bytes(64 * 64 * 4), 0));
    }
    H264RecordingEncoder encoder(&out);
    H264RecordingSettings settings;
    settings.width = 16;
    settings.height = 16;
    ASSERT_TRUE(encoder.Configure(settings));
    // A frame shorter than the size is not taken.
    EXPECT_FALSE(encoder.Submit(Bytes(16 * 16 * 4 - 1), 0));
}

}  // namespace
