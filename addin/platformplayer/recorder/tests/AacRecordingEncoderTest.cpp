#include "platformplayer/recorder/AacRecordingEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "platformplayer/recorder/ZlvRecordingWriter.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

using quenth::testpeers::RunProgram;
using quenth::testpeers::TempDirectory;

struct ConfigCase {
    int bufferLength;
    int objectType;
    int rate;
    int channels;
    std::vector<uint8_t> bytes;  // empty: length 0
};

TEST(AacRecordingEncoder, AudioSpecificConfigs) {
    const ConfigCase cases[] = {
        {8, 2, 44100, 1, {0x12, 0x08}}, {8, 2, 48000, 2, {0x11, 0x90}}, {8, 2, 8000, 1, {0x15, 0x88}},  // index 11
        {8, 2, 9391, 1, {0x15, 0x08}},                                                                  // index 10
        {8, 2, 9390, 1, {0x15, 0x88}},   // just below: index 11
        {8, 2, 96000, 1, {0x10, 0x08}},  // index 0
        {8, 2, 92016, 1, {0x10, 0x88}},  // index 1
        {4, 2, 44100, 1, {}},           {8, 32, 44100, 1, {}},          {8, 2, 0, 1, {}},
        {8, 2, 44100, 0, {}},           {8, 2, 44100, 15, {}},
    };
    for (const ConfigCase& c : cases) {
        std::vector<uint8_t> buffer(static_cast<size_t>(c.bufferLength), 0xEE);
        const int length = AacRecordingEncoder::BuildAudioSpecificConfig(buffer.data(), c.bufferLength, c.objectType,
                                                                         c.rate, c.channels);
        ASSERT_EQ(length, static_cast<int>(c.bytes.size())) << c.rate << " " << c.channels;
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), c.bytes) << c.rate;
        // Whatever is not the config is cleared.
        for (size_t i = c.bytes.size(); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0) << c.rate;
    }
    EXPECT_EQ(AacRecordingEncoder::BuildAudioSpecificConfig(nullptr, 8, 2, 44100, 1), 0);
}

TEST(AacRecordingEncoder, OurConfigIsTheEncodersOwn) {
    for (int channels : {1, 2}) {
        uint8_t config[16];
        int length = sizeof config;
        auto encoder = AacRecordingEncoder::Open(channels, 16, 44100, config, &length);
        ASSERT_NE(encoder, nullptr);
        // The encoder adds the explicit extension that says "no SBR" (sync word 0x2B7, flag 0)
        // behind the two bytes both share.
        std::vector<uint8_t> ours(config, config + length);
        ours.insert(ours.end(), {0x56, 0xE5, 0x00});
        EXPECT_EQ(ours, encoder->EncoderExtradata()) << channels;
    }
    // An encoder that cannot open still leaves the config for the recording's header.
    uint8_t config[16];
    int length = sizeof config;
    EXPECT_EQ(AacRecordingEncoder::Open(1, 8, 44100, config, &length), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(config, config + length), (std::vector<uint8_t>{0x12, 0x08}));
}

// The power of a tone of the given frequency in the samples (Goertzel).
double TonePower(const std::vector<int16_t>& samples, double frequency, double rate) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    double s1 = 0;
    double s2 = 0;
    for (int16_t x : samples) {
        const double s = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

TEST(AacRecordingEncoder, FfmpegDecodesATonePutInAnyBufferSize) {
    constexpr int kRate = 44100;
    constexpr int kSeconds = 2;
    constexpr double kTone = 1000;
    TempDirectory dir("aacrec");
    const std::string path = (dir.Path() / "tone.zlv").string();
    uint8_t config[16];
    int configLength = sizeof config;
    auto encoder = AacRecordingEncoder::Open(1, 16, kRate, config, &configLength);
    ASSERT_NE(encoder, nullptr);
    std::vector<int16_t> pcm(kRate * kSeconds);
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * kTone * static_cast<double>(i) / kRate));
    }
    int frames = 0;
    {
        ZlvRecordingWriter writer(path);
        std::vector<uint8_t> header = {0xA0, 0x00};
        header.insert(header.end(), config, config + configLength);
        ASSERT_TRUE(writer.WriteAudio(header.data(), static_cast<uint32_t>(header.size()), 0));
        auto drain = [&] {
            while (const int n = encoder->Available()) {
                std::vector<uint8_t> tag(static_cast<size_t>(n) + 2);
                tag[0] = 0xA0;
                tag[1] = 0x01;
                ASSERT_TRUE(encoder->Take(tag.data() + 2, n));
                const auto ms = static_cast<uint32_t>(int64_t(frames) * 1024 * 1000 / kRate);
                ASSERT_TRUE(writer.WriteAudio(tag.data(), static_cast<uint32_t>(tag.size()), ms));
                ++frames;
            }
        };
        // Buffers that are not whole frames, as the mixer hands them.
        for (size_t at = 0; at < pcm.size();) {
            const size_t count = std::min<size_t>(pcm.size() - at, 441 + at % 700);
            ASSERT_TRUE(encoder->PutSamples(reinterpret_cast<const uint8_t*>(pcm.data() + at), count * 2));
            at += count;
            drain();
        }
        ASSERT_TRUE(encoder->Finish());
        drain();
        uint8_t odd[3] = {};
        EXPECT_FALSE(encoder->PutSamples(odd, sizeof odd));
    }
    // Every sample is encoded: the frames cover the input and the encoder's one frame of delay.
    EXPECT_EQ(frames, (kRate * kSeconds + 1023) / 1024 + 1);

    std::vector<uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bytes[0] = 'F';  // ffmpeg's signature in place of the runtime's
    const std::string peer = path + ".peer";
    std::ofstream(peer, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string raw = (dir.Path() / "tone.s16").string();
    const auto decode = RunProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", peer, "-f",
                                    "s16le", "-ac", "1", "-ar", std::to_string(kRate), raw},
                                   std::chrono::seconds(60));
    ASSERT_EQ(decode.exit_code, 0) << decode.Describe();
    std::vector<int16_t> decoded;
    {
        std::ifstream in(raw, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        decoded.resize(data.size() / 2);
        std::memcpy(decoded.data(), data.data(), decoded.size() * 2);
    }
    ASSERT_GE(decoded.size(), pcm.size());
    // The steady part, away from the encoder's start-up and the padded end.
    const std::vector<int16_t> steady(decoded.begin() + 4096,
                                      decoded.begin() + static_cast<std::ptrdiff_t>(pcm.size()) - 4096);
    double bestFrequency = 0;
    double bestPower = 0;
    for (double f = 900; f <= 1100; f += 1) {
        const double power = TonePower(steady, f, kRate);
        if (power > bestPower) {
            bestPower = power;
            bestFrequency = f;
        }
    }
    EXPECT_NEAR(bestFrequency, kTone, kTone * 0.01);
    // SNR: the best-fitting sine of the tone's frequency against what is left.
    const double w = 2 * std::numbers::pi * kTone / kRate;
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (size_t i = 0; i < steady.size(); ++i) {
        const double s = std::sin(w * static_cast<double>(i));
        const double c = std::cos(w * static_cast<double>(i));
        ss += s * s;
        sc += s * c;
        cc += c * c;
        xs += steady[i] * s;
        xc += steady[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i < steady.size(); ++i) {
        const double fit = a * std::sin(w * static_cast<double>(i)) + b * std::cos(w * static_cast<double>(i));
        signal += fit * fit;
        noise += (steady[i] - fit) * (steady[i] - fit);
    }
    EXPECT_GE(10 * std::log10(signal / noise), 30.0);
}

}  // namespace
