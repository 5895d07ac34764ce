// The decoder's building blocks on small hand-made inputs: the bit reader and its CRC, element
// reading and inverse quantisation, the stereo and noise tools, TNS, the filterbank and the PCM
// output stage.
#include "codecs/aac/AacBitReader.h"
#include "codecs/aac/AacChannelElements.h"
#include "codecs/aac/AacImdct.h"
#include "codecs/aac/AacSpectralTools.h"
#include "codecs/aac/AacStreamConfig.h"
#include "codecs/aac/AacTables.h"
#include "codecs/aac/FilterbankWindows.h"
#include "codecs/aac/PcmOutputStage.h"

#include "AacBitWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

TEST(AacBitReader, ReadsAcrossBytesAndRefusesShortReadsInPlace) {
    const uint8_t data[] = {0xA5, 0x3C, 0xF0};
    AacBitReader br;
    ASSERT_EQ(br.setRange(data, 3), 0);
    EXPECT_EQ(br.readBits(3), 0x5u);     // 101
    EXPECT_EQ(br.readBits(13), 0x53Cu);  // 0 0101 0011 1100
    EXPECT_EQ(br.bitsLeft(), 8);
    br.readBits(1);
    EXPECT_EQ(br.bitsLeft(), 7);
    EXPECT_EQ(br.readBits(16), 0u);  // 15 bits wanted 16: nothing moves
    EXPECT_TRUE(br.error());
    EXPECT_EQ(br.bitsLeft(), 7);
    EXPECT_EQ(br.bytesUsed(), 3);
    EXPECT_EQ(br.setRange(nullptr, 1), -2);
    EXPECT_EQ(br.setRange(data, -1), -2);
}

TEST(AacBitReader, CrcIsTheSixteenBitCrcOfTheAdtsHeaderRule) {
    // Generator 0x8005, preset 0xFFFF, no reflection: the check value of "123456789" is 0xAEE7.
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    AacBitReader br;
    br.setRange(digits, 9);
    br.resetCrc();
    br.startCrc(0);
    for (int i = 0; i < 9; ++i) br.readBits(8);
    br.finishCrc();
    EXPECT_EQ(br.crcValue(), 0xAEE7);
    // A limit stops the CRC; closing a region feeds zeros up to its limit.
    AacBitReader limited, padded;
    limited.setRange(digits, 9);
    limited.resetCrc();
    limited.startCrc(56);
    for (int i = 0; i < 9; ++i) limited.readBits(8);
    padded.setRange(digits, 9);
    padded.resetCrc();
    padded.startCrc(56);
    for (int i = 0; i < 7; ++i) padded.readBits(8);
    padded.finishCrc();
    EXPECT_EQ(limited.crcValue(), padded.crcValue());
}

// A single channel element on a long window at 44.1 kHz: bands 0..maxSfb-1 all in one section of
// `cb` with scale factor `sf`, spectral values written by `values` (codeword indices).
struct SceBuilder {
    int globalGain = 100;
    int maxSfb = 1;
    int cb = 1;
    std::vector<int> codewords;  // spectral codeword indices, in order
    std::vector<int> signs;      // sign bits after unsigned codewords, in order
    bool pulse = false;
    int pulseStart = 0, pulseOffset = 0, pulseAmp = 0;
    std::vector<uint32_t> raw;  // extra bits after the codewords (escapes), as (value << 8 | bits)

    std::vector<uint8_t> build() const {
        AacBitWriter w;
        w.put(globalGain, 8);
        w.put(0, 1);  // reserved
        w.put(0, 2);  // ONLY_LONG
        w.put(0, 1);  // sine
        w.put(maxSfb, 6);
        w.put(0, 1);       // no prediction
        if (maxSfb > 0) {  // one section
            w.put(cb, 4);
            w.put(maxSfb, 5);
        }
        for (int b = 0; b < maxSfb; ++b)
            if (cb != 0) w.scaleDelta(0);
        w.put(pulse ? 1 : 0, 1);
        if (pulse) {
            w.put(0, 2);  // one pulse
            w.put(pulseStart, 6);
            w.put(pulseOffset, 5);
            w.put(pulseAmp, 4);
        }
        w.put(0, 1);  // no TNS
        w.put(0, 1);  // no gain control
        // The first codeword is followed by the sign bits and escape bits given; the rest by none.
        for (size_t i = 0; i < codewords.size(); ++i) {
            w.code(cb, codewords[i]);
            if (i != 0) continue;
            for (int sign : signs) w.put(sign, 1);
            for (uint32_t r : raw) w.put(r >> 8, r & 0xFF);
        }
        for (int i = 0; i < 4; ++i) w.put(0, 8);  // slack
        return w.bytes();
    }
};

struct ChannelUnderTest {
    AacChannel channel;
    AacChannelStream stream;
    ChannelUnderTest() { stream.channel = &channel; }
};

int readSce(const std::vector<uint8_t>& bytes, ChannelUnderTest& c) {
    AacBitReader br;
    br.setRange(bytes.data(), static_cast<int>(bytes.size()));
    AacStreamContext ctx;
    return AacReadChannelStream(br, ctx, c.stream, false, false);
}

TEST(AacChannelStream, DequantisesByPowerAndScaleFactor) {
    // Codebook 5 (signed pairs): index (y+4)*9 + (z+4); the pair (3, 0) then zeros.
    auto ch = std::make_unique<ChannelUnderTest>();
    SceBuilder b;
    b.cb = 5;
    b.codewords = {(3 + 4) * 9 + 4, 40};
    ASSERT_EQ(readSce(b.build(), *ch), 0);
    AacDequantise(ch->stream);
    EXPECT_NEAR(ch->channel.spectrum[0], std::pow(3.0, 4.0 / 3.0), 1e-5);
    EXPECT_EQ(ch->channel.spectrum[1], 0.0f);
    b.globalGain = 104;
    ASSERT_EQ(readSce(b.build(), *ch), 0);
    AacDequantise(ch->stream);
    EXPECT_NEAR(ch->channel.spectrum[0], 2 * std::pow(3.0, 4.0 / 3.0), 1e-5);
    for (int k = 4; k < 1024; ++k) ASSERT_EQ(ch->channel.spectrum[k], 0.0f);
}

TEST(AacChannelStream, MaxSfbZeroGivesSilence) {
    auto ch = std::make_unique<ChannelUnderTest>();
    for (float& v : ch->channel.spectrum) v = 1;
    SceBuilder b;
    b.maxSfb = 0;
    ASSERT_EQ(readSce(b.build(), *ch), 0);
    AacDequantise(ch->stream);
    for (float v : ch->channel.spectrum) ASSERT_EQ(v, 0.0f);
}

TEST(AacChannelStream, EscapesReachTheirLargestValueAndNoFurther) {
    // Codebook 11, pair (16, 0): escape on y; 8 ones, a zero, then 12 bits all ones: 8191.
    const int index = 16 * 17 + 0;
    auto ch = std::make_unique<ChannelUnderTest>();
    SceBuilder b;
    b.cb = 11;
    b.codewords = {index, 0};
    b.signs = {1};  // negative
    b.raw = {(0xFFu << 8) | 8, (0u << 8) | 1, (0xFFFu << 8) | 12};
    ASSERT_EQ(readSce(b.build(), *ch), 0);
    EXPECT_EQ(ch->stream.quant[0], -8191);
    b.raw = {(0x1FFu << 8) | 9, (0u << 8) | 1, (0xFFFu << 8) | 13};
    EXPECT_EQ(readSce(b.build(), *ch), kAacCorrupt);
}

TEST(AacChannelStream, PulsesAddAwayFromZeroOrSubtract) {
    // Codebook 1 quadruples: index (w+1)*27 + (x+1)*9 + (y+1)*3 + (z+1); (0, 1, 0, 0) then zeros.
    auto ch = std::make_unique<ChannelUnderTest>();
    SceBuilder b;
    b.cb = 1;
    b.codewords = {40 + 9, 40};
    b.pulse = true;
    b.pulseAmp = 2;
    b.pulseOffset = 0;  // line 0 holds 0: becomes -2
    ASSERT_EQ(readSce(b.build(), *ch), 0);
    EXPECT_EQ(ch->stream.quant[0], -2);
    b.pulseOffset = 1;  // line 1 holds 1: becomes 3
    ASSERT_EQ(readSce(b.build(), *ch), 0);
    EXPECT_EQ(ch->stream.quant[1], 3);
    b.pulseStart = 60;  // beyond the band table
    EXPECT_EQ(readSce(b.build(), *ch), kAacCorrupt);
}

TEST(AacChannelStream, IntensityCodebooksOnlyInThePairsSecondChannel) {
    auto ch = std::make_unique<ChannelUnderTest>();
    SceBuilder b;
    b.cb = kIntensityHcb2;
    const std::vector<uint8_t> bytes = b.build();
    EXPECT_EQ(readSce(bytes, *ch), kAacCorrupt);
    AacBitReader br;
    br.setRange(bytes.data(), static_cast<int>(bytes.size()));
    AacStreamContext ctx;
    EXPECT_EQ(AacReadChannelStream(br, ctx, ch->stream, false, true), 0);
    b.cb = kReservedHcb;
    EXPECT_EQ(readSce(b.build(), *ch), kAacCorrupt);
}

TEST(AacChannelStream, TnsOrderUpToThirtyOneIsReadAndFilteredAtTheMaximumOrder) {
    // Long window, three filters, the first of order 31 (more than LC's maximum of 12).
    auto build = [](int order) {
        AacBitWriter w;
        w.put(100, 8);
        w.put(0, 1);
        w.put(0, 2);
        w.put(0, 1);
        w.put(40, 6);  // max_sfb
        w.put(0, 1);
        w.put(1, 4);  // one section of codebook 1 over 40 bands
        w.put(31, 5);
        w.put(9, 5);
        for (int s = 0; s < 40; ++s) w.scaleDelta(0);
        w.put(0, 1);  // no pulse
        w.put(1, 1);  // TNS
        w.put(3, 2);  // n_filt 3
        w.put(1, 1);  // coef_res 4 bits
        for (int f = 0; f < 3; ++f) {
            w.put(f == 0 ? 20 : 10, 6);  // length
            w.put(f == 0 ? order : 2, 5);
            w.put(0, 1);  // upwards
            w.put(0, 1);  // no compression
            for (int i = 0; i < (f == 0 ? order : 2); ++i) w.put(i < 12 ? (i % 3) + 1 : 5, 4);
        }
        w.put(0, 1);  // gain control
        // Spectral data: the first quadruple of each band (1, 0, 0, 0), the rest zero.
        const SwbTable& t = kSwbOffsetsLong[4];
        for (int b = 0; b < 40; ++b)
            for (int k = t.offsets[b]; k < t.offsets[b + 1]; k += 4)
                w.code(1, k == t.offsets[b] ? 2 * 27 + 40 - 27 : 40);
        for (int i = 0; i < 8; ++i) w.put(0, 8);
        return w.bytes();
    };
    auto decode = [](const std::vector<uint8_t>& bytes, ChannelUnderTest& c) {
        AacBitReader br;
        br.setRange(bytes.data(), static_cast<int>(bytes.size()));
        AacStreamContext ctx;
        const int rc = AacReadChannelStream(br, ctx, c.stream, false, false);
        if (rc == 0) {
            AacDequantise(c.stream);
            AacApplyTns(c.stream);
        }
        return rc;
    };
    auto full = std::make_unique<ChannelUnderTest>();
    auto twelve = std::make_unique<ChannelUnderTest>();
    ASSERT_EQ(decode(build(31), *full), 0);
    EXPECT_EQ(full->stream.tns.order[0][0], 31);
    EXPECT_EQ(full->stream.tns.maxOrder, 12);
    ASSERT_EQ(decode(build(12), *twelve), 0);
    // Order 31 filters as order 12 with the same first twelve coefficients.
    for (int k = 0; k < 1024; ++k) ASSERT_EQ(full->channel.spectrum[k], twelve->channel.spectrum[k]) << k;
    bool filtered = false;
    for (int k = 0; k < 1024; ++k) filtered |= full->channel.spectrum[k] != 0 && (k % 4) != 0;
    EXPECT_TRUE(filtered);
}

// A pair's streams with one long group of `bands` bands of 4 lines each.
struct PairUnderTest {
    AacChannel l, r;
    AacChannelStream left, right;
    PairUnderTest(int bands) {
        left.channel = &l;
        right.channel = &r;
        left.commonWindow = 1;
        for (AacChannelStream* s : {&left, &right}) {
            s->ics.windowSequence = kOnlyLongSequence;
            s->ics.numGroups = 1;
            s->ics.groupLength[0] = 1;
            s->ics.maxSfb = bands;
            s->ics.numSwb = kSwbOffsetsLong[4].bandCount;
            s->ics.swbOffset = kSwbOffsetsLong[4].offsets;
        }
    }
};

TEST(AacStereoTools, IntensityScalesTheLeftBandByPositionAndSign) {
    auto p = std::make_unique<PairUnderTest>(3);
    for (int k = 0; k < 12; ++k) p->l.spectrum[k] = static_cast<float>(k + 1);
    p->right.sectCb[0][0] = kIntensityHcb;
    p->right.sf[0][0] = 0;
    p->right.sectCb[0][1] = kIntensityHcb;
    p->right.sf[0][1] = 4;
    p->right.sectCb[0][2] = kIntensityHcb2;
    p->right.sf[0][2] = 0;
    AacApplyIntensity(p->left, p->right);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p->r.spectrum[k], p->l.spectrum[k]);
    for (int k = 4; k < 8; ++k) EXPECT_FLOAT_EQ(p->r.spectrum[k], p->l.spectrum[k] / 2);
    for (int k = 8; k < 12; ++k) EXPECT_EQ(p->r.spectrum[k], -p->l.spectrum[k]);
    // A band flagged in a mask sent band by band flips its sign; M/S on all bands flips none.
    const struct {
        int mode;
        float sign;
    } masks[] = {{1, -1.0f}, {2, 1.0f}, {0, 1.0f}};
    for (const auto& mask : masks) {
        p->left.msMaskPresent = mask.mode;
        std::memset(p->left.msUsed, 1, sizeof p->left.msUsed);
        AacApplyIntensity(p->left, p->right);
        EXPECT_EQ(p->r.spectrum[0], mask.sign * p->l.spectrum[0]) << mask.mode;
        EXPECT_EQ(p->r.spectrum[8], -mask.sign * p->l.spectrum[8]) << mask.mode;
    }
}

TEST(AacStereoTools, MsSkipsNoiseBandsAndUnflaggedBands) {
    auto p = std::make_unique<PairUnderTest>(3);
    for (int k = 0; k < 12; ++k) {
        p->l.spectrum[k] = 3;
        p->r.spectrum[k] = 1;
    }
    p->left.sectCb[0][0] = kNoiseHcb;
    p->left.sectCb[0][1] = p->right.sectCb[0][1] = 1;
    p->left.sectCb[0][2] = p->right.sectCb[0][2] = 1;
    p->left.msMaskPresent = 1;
    p->left.msUsed[0][0] = 1;
    p->left.msUsed[0][1] = 1;
    p->left.msUsed[0][2] = 0;
    AacApplyMs(p->left, p->right);
    EXPECT_EQ(p->l.spectrum[0], 3);  // noise band untouched
    EXPECT_EQ(p->l.spectrum[4], 4);
    EXPECT_EQ(p->r.spectrum[4], 2);
    EXPECT_EQ(p->l.spectrum[8], 3);  // not flagged
}

TEST(AacNoiseTools, NoiseIsFreshPerBandAndSharedByAFlaggedPairBand) {
    auto p = std::make_unique<PairUnderTest>(2);
    for (AacChannelStream* s : {&p->left, &p->right}) {
        s->sectCb[0][0] = s->sectCb[0][1] = kNoiseHcb;
        s->sf[0][0] = s->sf[0][1] = 40;
    }
    p->left.msMaskPresent = 1;
    p->left.msUsed[0][0] = 1;
    AacApplyPns(p->left, &p->right);
    bool differ = false;
    for (int k = 0; k < 4; ++k) differ |= p->l.spectrum[k] != p->l.spectrum[4 + k];
    EXPECT_TRUE(differ) << "two bands drew the same noise";
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p->r.spectrum[k], p->l.spectrum[k]);
    differ = false;
    for (int k = 4; k < 8; ++k) differ |= p->r.spectrum[k] != p->l.spectrum[k];
    EXPECT_TRUE(differ) << "an unflagged band repeated the left noise";
    // Energy: 2^(e/2) over the band, within the spread of four uniform values.
    double energy = 0;
    for (int k = 0; k < 4; ++k) energy += double(p->l.spectrum[k]) * p->l.spectrum[k];
    EXPECT_GT(energy, 0);
    EXPECT_LT(energy, 4 * std::pow(2.0, 40 / 2.0));
}

TEST(AacFilterbank, WindowsArePowerComplementary) {
    const FilterbankWindows& w = filterbankWindows();
    struct Table {
        const float* v;
        int n;
    };
    for (Table t : {Table{w.sineLong, 1024}, Table{w.sineShort, 128}, Table{w.kbdLong, 1024}, Table{w.kbdShort, 128}}) {
        // Rising halves: a falling half read backwards overlaps it with w[n]^2 + w[N-1-n]^2 = 1.
        for (int n = 0; n < t.n; ++n) ASSERT_NEAR(t.v[n] * t.v[n] + t.v[t.n - 1 - n] * t.v[t.n - 1 - n], 1.0, 2e-6);
        EXPECT_LE(t.v[t.n - 1], 1.0f);
        EXPECT_GT(t.v[t.n - 1], 0.99f);
    }
}

TEST(AacFilterbank, ImdctMatchesTheDefinition) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1, 1);
    for (int n : {2048, 256}) {
        AacFilterbankSetup setup(n);
        std::vector<float> spectrum(n / 2), out(n);
        for (float& v : spectrum) v = dist(rng);
        setup.inverse(spectrum.data(), out.data());
        const double pi = std::acos(-1.0);
        const double n0 = (n / 2.0 + 1) / 2;
        double worst = 0;
        for (int i = 0; i < n; ++i) {
            double sum = 0;
            for (int k = 0; k < n / 2; ++k) sum += spectrum[k] * std::cos(2 * pi / n * (i + n0) * (k + 0.5));
            worst = std::max(worst, std::abs(2.0 / n * sum - out[i]));
        }
        EXPECT_LT(worst, 1e-5) << n;
    }
}

// The forward transform of the standard, for the reconstruction test.
std::vector<float> mdct(const std::vector<double>& windowed) {
    const int n = static_cast<int>(windowed.size());
    const double pi = std::acos(-1.0);
    const double n0 = (n / 2.0 + 1) / 2;
    std::vector<float> spectrum(n / 2);
    for (int k = 0; k < n / 2; ++k) {
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += windowed[i] * std::cos(2 * pi / n * (i + n0) * (k + 0.5));
        spectrum[k] = static_cast<float>(2 * sum);
    }
    return spectrum;
}

TEST(AacFilterbank, BlockSwitchingReconstructsTheSignal) {
    // Frames ONLY_LONG, LONG_START, EIGHT_SHORT, LONG_STOP, ONLY_LONG with changing shapes: the
    // output is the input one frame late, and the start and short frames leave no overlap beyond 576.
    const int sequences[] = {0, 1, 2, 3, 0, 0};
    const int shapes[] = {0, 1, 1, 0, 1, 0};
    const int frames = 6;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> dist(-1000, 1000);
    std::vector<double> signal(1024 * (frames + 1));
    for (double& v : signal) v = dist(rng);
    const FilterbankWindows& w = filterbankWindows();
    auto longW = [&](int shape, int i) {  // full 2048-point window value
        const float* t = shape ? w.kbdLong : w.sineLong;
        return i < 1024 ? t[i] : t[2047 - i];
    };
    auto shortW = [&](int shape, int i) {
        const float* t = shape ? w.kbdShort : w.sineShort;
        return i < 128 ? t[i] : t[255 - i];
    };
    AacFilterbankSetup longSetup(2048), shortSetup(256);
    std::vector<float> overlap(1024, 0), output(1024), x(2048);
    std::vector<double> decoded;
    int previous = shapes[0];
    for (int f = 0; f < frames; ++f) {
        const int seq = sequences[f], shape = shapes[f];
        const double* in = signal.data() + 1024 * f;
        if (seq == kEightShortSequence) {
            std::vector<float> spectrum(1024);
            for (int j = 0; j < 8; ++j) {
                std::vector<double> block(256);
                for (int i = 0; i < 256; ++i) {
                    const int ws = (j == 0 && i < 128) ? previous : shape;
                    block[i] = in[448 + 128 * j + i] * shortW(ws, i);
                }
                const std::vector<float> s = mdct(block);
                std::copy(s.begin(), s.end(), spectrum.begin() + 128 * j);
            }
            AacImdct(spectrum.data(), &shortSetup, x.data(), true);
            overlapEightShort(x.data(), output.data(), overlap.data(), shape, previous);
        } else {
            std::vector<double> block(2048);
            for (int i = 0; i < 2048; ++i) {
                double win;
                if (i < 1024) {
                    if (seq == kLongStopSequence)
                        win = i < 448 ? 0 : (i < 576 ? shortW(previous, i - 448) : 1);
                    else
                        win = longW(previous, i);
                } else {
                    if (seq == kLongStartSequence)
                        win = i < 1472 ? 1 : (i < 1600 ? shortW(shape, i - 1472 + 128) : 0);
                    else
                        win = longW(shape, i);
                }
                block[i] = in[i] * win;
            }
            const std::vector<float> spectrum = mdct(block);
            AacImdct(spectrum.data(), &longSetup, x.data(), false);
            if (seq == kOnlyLongSequence) overlapOnlyLong(x.data(), output.data(), overlap.data(), shape, previous);
            if (seq == kLongStartSequence) overlapLongStart(x.data(), output.data(), overlap.data(), shape, previous);
            if (seq == kLongStopSequence) overlapLongStop(x.data(), output.data(), overlap.data(), shape, previous);
        }
        if (seq == kLongStartSequence || seq == kEightShortSequence)
            for (int i = 576; i < 1024; ++i) ASSERT_EQ(overlap[i], 0.0f) << f;
        if (f > 0) decoded.insert(decoded.end(), output.begin(), output.end());
        previous = shape;
    }
    double worst = 0;
    for (size_t i = 0; i < decoded.size(); ++i) worst = std::max(worst, std::abs(decoded[i] - signal[1024 + i]));
    EXPECT_LT(worst, 0.05);
}

TEST(AacPcmOutput, OrdersAndMixesChannels) {
    // Channel i holds the constant i + 1.
    std::vector<std::vector<float>> data(6, std::vector<float>(4));
    const float* channels[6];
    for (int i = 0; i < 6; ++i) {
        std::fill(data[i].begin(), data[i].end(), static_cast<float>(i + 1));
        channels[i] = data[i].data();
    }
    auto run = [&](int decoded, int wanted, std::vector<float>& out) {
        PcmOutputStage stage(wanted);
        std::vector<uint8_t> bytes(4096);
        AacOutputBuffer buffer{bytes.data(), 0, 0, 4096};
        stage.setPcmOutputBuffer(&buffer);
        AacPcmInfo info;
        EXPECT_EQ(stage.writePcmFrame(channels, 4, decoded, &info, false), 0);
        out.assign(reinterpret_cast<float*>(bytes.data()), reinterpret_cast<float*>(bytes.data()) + buffer.used / 4);
        return info.channels;
    };
    std::vector<float> out;
    // 5.1 to stereo: (0.7071 C + L + 0.5 Ls + 0.3535534 LFE) / 2.5606534.
    ASSERT_EQ(run(6, 2, out), 2);
    EXPECT_NEAR(out[0], (0.7071 * 1 + 2 + 0.5 * 4 + 0.3535534 * 6) / 2.5606534, 1e-5);
    EXPECT_NEAR(out[1], (0.7071 * 1 + 3 + 0.5 * 5 + 0.3535534 * 6) / 2.5606534, 1e-5);
    ASSERT_EQ(run(2, 1, out), 1);
    EXPECT_FLOAT_EQ(out[0], 1.5f);
    ASSERT_EQ(run(5, 3, out), 3);  // L, R, C; surrounds dropped
    EXPECT_EQ((std::vector<float>(out.begin(), out.begin() + 3)), (std::vector<float>{2, 3, 1}));
    ASSERT_EQ(run(1, 2, out), 1);
    EXPECT_EQ(out.size(), 4u);
    ASSERT_EQ(run(6, 6, out), 6);  // L R C LFE Ls Rs
    EXPECT_EQ((std::vector<float>(out.begin(), out.begin() + 6)), (std::vector<float>{2, 3, 1, 6, 4, 5}));
}

TEST(AacPcmOutput, AFrameThatDoesNotFitIsHandedOutByDrainCalls) {
    std::vector<float> left(1024, 1.0f), right(1024, 2.0f);
    const float* channels[2] = {left.data(), right.data()};
    PcmOutputStage stage(2);
    std::vector<uint8_t> bytes(8192);
    AacOutputBuffer buffer{bytes.data(), 0, 0, 4096};  // half a frame
    stage.setPcmOutputBuffer(&buffer);
    AacPcmInfo info;
    ASSERT_EQ(stage.writePcmFrame(channels, 1024, 2, &info, false), 0);
    EXPECT_EQ(buffer.used, 4096);
    buffer.used = 0;
    ASSERT_EQ(stage.writePcmFrame(nullptr, 1024, 2, nullptr, false), 0);
    EXPECT_EQ(buffer.used, 4096);
    const float* f = reinterpret_cast<const float*>(bytes.data());
    EXPECT_EQ(f[1022], 1.0f);
    EXPECT_EQ(f[1023], 2.0f);
    EXPECT_EQ(stage.writePcmFrame(nullptr, 1024, 2, nullptr, false), 1);
}

}  // namespace

TEST(AacObjectTypeName, NamesEachNumberAndEveryLargerOneAsTheLast) {
    struct Case {
        uint32_t type;
        const char* name;
    };
    const Case cases[] = {{0, "Null"},
                          {2, "AAC LC"},
                          {5, "SBR"},
                          {18, "Reserved 18"},
                          {28, "SinuSoidal Coding"},
                          {31, "Reserved 31"},
                          {32, "Reserved 31"},
                          {4294967295u, "Reserved 31"}};
    for (const Case& c : cases) EXPECT_STREQ(AacObjectTypeName(c.type), c.name) << c.type;
}
