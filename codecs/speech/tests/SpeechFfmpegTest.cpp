// The codec beside ffmpeg's encoder and decoder of the same format, both run by the test over
// FLV (the container that carries the format), 8 kHz mono.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "codecs/speech/SpeechCodec.h"
#include "codecs/speech/SpeechTables.h"
#include "codecs/speech/SpeechTransform.h"
#include "testpeers/runprogram.h"

using quenth::testpeers::RunProgram;
using namespace std::chrono_literals;

namespace {

constexpr int kFrames = 200;
constexpr uint8_t kFlvAudioTag = 8;
constexpr uint8_t kNelly8kMono = 0x52;  // format 5, 16-bit, mono

// Speech-like test sound: a gliding voiced tone with harmonics and a little noise.
std::vector<int16_t> testSound() {
    std::vector<int16_t> s(kFrames * kSpeechFrameSamples);
    uint32_t noise = 1;
    double phase = 0;
    for (size_t n = 0; n < s.size(); ++n) {
        const double f0 = 140.0 + 60.0 * std::sin(2 * std::numbers::pi * n / 8000.0);
        phase += 2 * std::numbers::pi * f0 / 8000.0;
        noise = noise * 1664525u + 1013904223u;
        double v = 0;
        for (int h = 1; h <= 8; ++h) v += std::sin(h * phase) * 3000.0 / h;
        v += (static_cast<int32_t>(noise) >> 20) * 0.5;
        s[n] = static_cast<int16_t>(v);
    }
    return s;
}

std::string bytesOf(const std::vector<int16_t>& samples) {
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

std::vector<int16_t> samplesOf(const std::string& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

uint32_t be(const std::string& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

// The 64-byte frames of an FLV file's audio tags.
std::vector<std::string> framesOfFlv(const std::string& flv) {
    std::vector<std::string> frames;
    if (flv.size() < 13) return frames;
    size_t at = be(flv, 5, 4) + 4;
    while (at + 11 <= flv.size()) {
        const uint8_t type = static_cast<uint8_t>(flv[at]);
        const uint32_t size = be(flv, at + 1, 3);
        if (at + 11 + size > flv.size()) break;
        if (type == kFlvAudioTag && size > 1)
            for (size_t f = 1; f + kSpeechFrameBytes <= size; f += kSpeechFrameBytes)
                frames.push_back(flv.substr(at + 11 + f, kSpeechFrameBytes));
        at += 11 + size + 4;
    }
    return frames;
}

std::string flvOf(const std::vector<std::string>& frames) {
    std::string flv("FLV\x01\x04\x00\x00\x00\x09\x00\x00\x00\x00", 13);
    uint32_t timestamp = 0;
    for (const std::string& frame : frames) {
        const uint32_t size = 1 + kSpeechFrameBytes;
        const char tag[11] = {
            char(kFlvAudioTag),    0, 0, char(size), char(timestamp >> 16), char(timestamp >> 8), char(timestamp),
            char(timestamp >> 24), 0, 0, 0};
        flv.append(tag, 11);
        flv.push_back(char(kNelly8kMono));
        flv += frame;
        const uint32_t back = 11 + size;
        const char trailer[4] = {char(back >> 24), char(back >> 16), char(back >> 8), char(back)};
        flv.append(trailer, 4);
        timestamp += 32;  // 256 samples at 8 kHz
    }
    return flv;
}

std::vector<std::string> ffmpegEncode(const std::vector<int16_t>& samples) {
    auto r = RunProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "s16le", "-ar", "8000", "-ac",
                         "1", "-i", "pipe:0", "-c:a", "nellymoser", "-f", "flv", "pipe:1"},
                        60s, bytesOf(samples));
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return framesOfFlv(r.output);
}

std::vector<int16_t> ffmpegDecode(const std::vector<std::string>& frames) {
    auto r = RunProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "flv", "-i", "pipe:0", "-f",
                         "s16le", "-ac", "1", "pipe:1"},
                        60s, flvOf(frames));
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return samplesOf(r.output);
}

std::vector<std::string> ourEncode(const std::vector<int16_t>& samples) {
    SpeechCodecHandle* encoder = nullptr;
    EXPECT_EQ(createSpeechEncoder(&encoder), kSpeechOk);
    std::vector<std::string> frames;
    std::vector<int16_t> block(kSpeechFrameSamples);
    for (size_t at = 0; at + kSpeechFrameSamples <= samples.size(); at += kSpeechFrameSamples) {
        std::memcpy(block.data(), &samples[at], kSpeechFrameSamples * 2);
        uint8_t frame[kSpeechFrameBytes];
        SpeechCodecRequest r{};
        r.samples = block.data();
        r.stream = frame;
        r.streamSize = kSpeechFrameBytes;
        EXPECT_EQ(encodeSpeechFrame(encoder, &r), kSpeechOk);
        frames.emplace_back(reinterpret_cast<const char*>(frame), kSpeechFrameBytes);
    }
    destroySpeechEncoder(&encoder);
    return frames;
}

std::vector<int16_t> ourDecode(const std::vector<std::string>& frames) {
    SpeechCodecHandle* decoder = nullptr;
    EXPECT_EQ(createSpeechDecoder(&decoder), kSpeechOk);
    std::vector<int16_t> out;
    for (const std::string& f : frames) {
        std::string frame = f;
        int16_t block[kSpeechFrameSamples];
        SpeechCodecRequest r{};
        r.samples = block;
        r.stream = reinterpret_cast<uint8_t*>(frame.data());
        r.streamSize = kSpeechFrameBytes;
        EXPECT_EQ(decodeSpeechFrame(decoder, &r), kSpeechOk);
        out.insert(out.end(), block, block + kSpeechFrameSamples);
    }
    destroySpeechDecoder(&decoder);
    return out;
}

// Signal-to-noise ratio in dB of the decoded sound against the input, at the best delay.
double snr(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded, int* delayOut = nullptr) {
    double best = -100;
    for (int delay = 0; delay <= 512; ++delay) {
        double signal = 0, error = 0;
        for (size_t n = 1024; n + delay < decoded.size() && n < input.size() - 256; ++n) {
            const double d = decoded[n + delay] - input[n];
            signal += double(input[n]) * input[n];
            error += d * d;
        }
        const double ratio = 10 * std::log10(signal / std::max(error, 1.0));
        if (ratio > best) {
            best = ratio;
            if (delayOut) *delayOut = delay;
        }
    }
    return best;
}

// The 116 header bits: the band energies' indices.
std::string header(const std::string& frame) {
    std::string h = frame.substr(0, 15);
    h[14] = static_cast<char>(h[14] & 0x0F);
    return h;
}

}  // namespace

// Indices of the 23 band energies of a frame.
std::vector<int> energyIndices(const std::string& frame) {
    std::vector<int> out;
    uint64_t bits = 0;
    int have = 0;
    size_t at = 0;
    for (int band = 0; band < 23; ++band) {
        const int n = band ? 5 : 6;
        while (have < n) {
            bits |= uint64_t(uint8_t(frame[at++])) << have;
            have += 8;
        }
        out.push_back(static_cast<int>(bits & ((1u << n) - 1)));
        bits >>= n;
        have -= n;
    }
    return out;
}

TEST(SpeechCodecBesideFfmpeg, EnergiesFollowFfmpegsEncoder) {
    // ffmpeg's encoder measures the same band energies but searches its tables another way (see
    // `peerRuleFrame` below), so where two entries share one of its cells it takes the neighbour of
    // the nearest entry (and a later difference makes up for it).
    const auto input = testSound();
    const auto theirs = ffmpegEncode(input);
    const auto ours = ourEncode(input);
    ASSERT_GE(theirs.size(), ours.size());
    size_t sameHeader = 0, decisions = 0;
    double apart = 0;
    for (size_t f = 0; f < ours.size(); ++f) {
        sameHeader += header(ours[f]) == header(theirs[f]);
        const auto a = energyIndices(ours[f]), b = energyIndices(theirs[f]);
        float ea = kSpeechEnergyTable[a[0]], eb = kSpeechEnergyTable[b[0]];
        for (int band = 0; band < 23; ++band) {
            if (band > 0) {
                ea += kSpeechDifferenceTable[a[band]];
                eb += kSpeechDifferenceTable[b[band]];
            }
            ++decisions;
            apart += std::fabs(ea - eb);
        }
    }
    EXPECT_GT(sameHeader, ours.size() / 2);
    // On average the quantised energies lie well within one step of the tables (300 to 700).
    EXPECT_LT(apart / decisions, 64.0);
    std::printf("frames with ffmpeg's energies: %zu of %zu; mean distance %.1f\n", sameHeader, ours.size(),
                apart / decisions);
}

TEST(SpeechCodecBesideFfmpeg, CrossDecodingKeepsFfmpegsQuality) {
    const auto input = testSound();
    const auto theirFrames = ffmpegEncode(input);
    const auto ourFrames = ourEncode(input);
    int delay = 0;
    const double reference = snr(input, ffmpegDecode(theirFrames), &delay);
    const double ourPair = snr(input, ourDecode(ourFrames));
    const double oursByFfmpeg = snr(input, ffmpegDecode(ourFrames));
    const double theirsByUs = snr(input, ourDecode(theirFrames));
    RecordProperty("ffmpeg_pair_snr_db", std::to_string(reference));
    EXPECT_GT(reference, 5.0) << "delay " << delay;
    EXPECT_GT(ourPair, reference - 1.0);
    EXPECT_GT(oursByFfmpeg, reference - 1.0);
    EXPECT_GT(theirsByUs, reference - 1.0);
    std::printf("SNR dB: ffmpeg pair %.2f (delay %d), ours %.2f, ours by ffmpeg %.2f, ffmpeg's by ours %.2f\n",
                reference, delay, ourPair, oursByFfmpeg, theirsByUs);
}

namespace {

// Frames of one to three steady tones of random pitch and level over a little noise, two frames
// a sound: peaked spectra, so that every level table up to 6 bits is used.
std::vector<int16_t> toneSound(int frames) {
    std::vector<int16_t> s(frames * kSpeechFrameSamples);
    uint32_t state = 7;
    const auto uniform = [&state] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    };
    for (size_t at = 0; at < s.size(); at += 2 * kSpeechFrameSamples) {
        const int tones = 1 + static_cast<int>(uniform() * 3);
        double step[3], level[3];
        for (int t = 0; t < tones; ++t) {
            step[t] = 0.1 + uniform() * 3.0;
            level[t] = std::exp(uniform() * 9.0);
        }
        const double noise = std::exp(uniform() * 4.0);
        for (size_t n = at; n < at + 2 * kSpeechFrameSamples && n < s.size(); ++n) {
            double v = (uniform() - 0.5) * noise;
            for (int t = 0; t < tones; ++t) v += level[t] * std::sin(step[t] * static_cast<double>(n) + t);
            s[n] = static_cast<int16_t>(std::clamp(v, -32000.0, 32000.0));
        }
    }
    return s;
}

// ffmpeg's table search, worked out from its frames: the value is not rounded, the start of its
// cell names the last entry at or below it, and only that entry and the next are compared, the
// lower winning a tie. Where two entries lie in one cell the nearest can be missed.
int peerSearch(const float* table, int count, float value, float cellStart) {
    int best = 0;
    for (int i = 0; i + 1 < count; ++i)
        if (table[i] <= cellStart) best = i;
    if (std::fabs(value - table[best]) > std::fabs(value - table[best + 1])) ++best;
    return best;
}

// Energy cells are 256 units wide, of the rounded value.
int peerEnergySearch(const float* table, int count, float value) {
    return peerSearch(table, count, value, static_cast<float>((lrintf(value) >> 8) * 256));
}

// Level cells are 1/2, 1/2, 1/5, 1/12 and 1/36.6 wide for 2 to 6 bits; 1 bit has one cell.
int peerLevelSearch(int bits, float value) {
    constexpr float kCells[kSpeechMaxBits + 1] = {0, 1, 2, 2, 5, 12, 36.6f};
    constexpr float kOffsets[kSpeechMaxBits + 1] = {0, 0, 2, 7, 21, 56, 157};
    const float cell = std::max(0.0f, std::trunc(value * kCells[bits] + kOffsets[bits]));
    const float start = bits == 1 ? -1e9f : (cell - kOffsets[bits]) / kCells[bits];
    return peerSearch(kSpeechLevels + (1 << bits) - 2, 1 << bits, value, start);
}

struct BitPacker {
    uint8_t* bytes;
    int at = 0;
    void put(int value, int count) {
        for (int i = 0; i < count; ++i, ++at)
            if (value >> i & 1) bytes[at >> 3] = static_cast<uint8_t>(bytes[at >> 3] | 1 << (at & 7));
    }
};

// One frame coded by ffmpeg's search over our transform, energy measurement and bit allocation.
std::string peerRuleFrame(const int16_t* samples, float* overlap) {
    float x[kSpeechFrameSamples], c[2][kSpeechSubframe];
    for (int n = 0; n < kSpeechFrameSamples; ++n) x[n] = samples[n];
    speechForwardTransform(x, overlap, c[0]);
    speechForwardTransform(x + kSpeechSubframe, overlap, c[1]);

    uint8_t frame[kSpeechFrameBytes] = {};
    BitPacker out{frame};
    float bandEnergy[kSpeechBands];
    for (int band = 0; band < kSpeechBands; ++band) {
        const int first = kSpeechBandEdges[band], end = kSpeechBandEdges[band + 1];
        float s = 0;
        for (int k = first; k < end; ++k) s += c[0][k] * c[0][k] + c[1][k] * c[1][k];
        const float measured = std::log2(std::max(1.0f, s / static_cast<float>(2 * (end - first)))) * 1024.0f;
        if (band == 0) {
            const int index = peerEnergySearch(kSpeechEnergyTable, 64, measured);
            bandEnergy[0] = kSpeechEnergyTable[index];
            out.put(index, 6);
        } else {
            const int index = peerEnergySearch(kSpeechDifferenceTable, 32, measured - bandEnergy[band - 1]);
            bandEnergy[band] = bandEnergy[band - 1] + kSpeechDifferenceTable[index];
            out.put(index, 5);
        }
    }
    float energy[kSpeechCoded];
    double amplitude[kSpeechCoded];
    for (int band = 0; band < kSpeechBands; ++band)
        for (int k = kSpeechBandEdges[band]; k < kSpeechBandEdges[band + 1]; ++k) {
            energy[k] = bandEnergy[band];
            amplitude[k] = std::exp2(static_cast<double>(bandEnergy[band]) / 2048.0);
        }
    int bits[kSpeechCoded];
    const int padding = speechBitAllocation(energy, bits);
    for (const auto& sub : c) {
        for (int k = 0; k < kSpeechCoded; ++k) {
            const int b = bits[k];
            if (b == 0) continue;
            const float normalised = sub[k] * static_cast<float>(1.0 / amplitude[k]);
            out.put(peerLevelSearch(b, normalised), b);
        }
        out.at += padding;
    }
    return std::string(reinterpret_cast<const char*>(frame), kSpeechFrameBytes);
}

}  // namespace

TEST(SpeechCodecBesideFfmpeg, FfmpegsFramesFollowFromOurTransformEnergiesAndAllocation) {
    // With ffmpeg's table search in place of our nearest-entry one, our transform, measured
    // energies, allocation and packing give ffmpeg's frames bit for bit; what is left on peaked
    // tones is float rounding of the transform at a decision boundary (its FFT runs in another order).
    struct Case {
        const char* name;
        std::vector<int16_t> input;
        size_t allowedApart;
    };
    const Case cases[] = {{"speech", testSound(), 0}, {"tones", toneSound(1000), 2}};
    for (const Case& test : cases) {
        const auto theirs = ffmpegEncode(test.input);
        const size_t frames = test.input.size() / kSpeechFrameSamples;
        ASSERT_GE(theirs.size(), frames) << test.name;
        float overlap[kSpeechSubframe / 2] = {};
        size_t apart = 0;
        for (size_t f = 0; f < frames; ++f)
            apart += peerRuleFrame(&test.input[f * kSpeechFrameSamples], overlap) != theirs[f];
        EXPECT_LE(apart, test.allowedApart) << test.name;
        std::printf("%s: %zu of %zu frames apart from ffmpeg's\n", test.name, apart, frames);
    }
}

TEST(SpeechCodecBesideFfmpeg, FramesWithoutNoiseFillDecodeAsFfmpegDecodesThem) {
    // Noise-filled coefficients take random signs in both decoders, so only frames that code every
    // coefficient (and follow one that does, for the overlap) can be compared sample by sample:
    // white noise spreads the bits over all of them. ffmpeg rounds where we truncate: 1 LSB apart.
    constexpr int kNoiseFrames = 400;
    std::vector<int16_t> input(kNoiseFrames * kSpeechFrameSamples);
    uint32_t state = 3;
    for (int16_t& s : input) {
        double sum = 0;
        for (int i = 0; i < 4; ++i) {
            state = state * 1664525u + 1013904223u;
            sum += (state >> 8) / 16777216.0 - 0.5;
        }
        s = static_cast<int16_t>(sum * 6000);
    }
    const auto frames = ffmpegEncode(input);
    const auto theirs = ffmpegDecode(frames);
    const auto ours = ourDecode(frames);
    ASSERT_EQ(ours.size(), frames.size() * kSpeechFrameSamples);
    ASSERT_GE(theirs.size(), ours.size());
    size_t compared = 0;
    bool previousCodesAll = false;
    for (size_t f = 0; f < frames.size(); ++f) {
        const auto indices = energyIndices(frames[f]);
        float energy[kSpeechCoded];
        float bandEnergy = 0;
        for (int band = 0; band < kSpeechBands; ++band) {
            bandEnergy = band ? bandEnergy + kSpeechDifferenceTable[indices[band]] : kSpeechEnergyTable[indices[0]];
            for (int k = kSpeechBandEdges[band]; k < kSpeechBandEdges[band + 1]; ++k) energy[k] = bandEnergy;
        }
        int bits[kSpeechCoded];
        speechBitAllocation(energy, bits);
        const bool codesAll = std::all_of(bits, bits + kSpeechCoded, [](int b) { return b > 0; });
        if (codesAll && previousCodesAll) {
            for (size_t n = f * kSpeechFrameSamples; n < (f + 1) * kSpeechFrameSamples; ++n)
                ASSERT_LE(std::abs(ours[n] - theirs[n]), 1) << "frame " << f << " sample " << n;
            ++compared;
        }
        previousCodesAll = codesAll;
    }
    EXPECT_GE(compared, 50u);
    std::printf("frames compared sample by sample: %zu of %zu\n", compared, frames.size());
}
