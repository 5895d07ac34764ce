#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/sndcodec/AACDecomp.h"
#include "core/sndcodec/SoundDecompressorSet.h"
#include "platform/PlayerTrace.h"
#include "testpeers/runprogram.h"

namespace {

std::string dataPath(const char* name) { return std::string(SNDCODEC_TEST_DATA) + "/" + name; }

// An ADTS file as sound-stream packets: the sequence header (type 0, the AudioSpecificConfig),
// then one raw access unit per packet (type 1).
struct AacPackets {
    std::vector<uint8_t> header;
    std::vector<std::vector<uint8_t>> units;
};

AacPackets packetsOf(const char* name) {
    std::ifstream in(dataPath(name), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AacPackets p;
    size_t pos = 0;
    while (pos + 7 <= bytes.size() && bytes[pos] == 0xFF) {
        const uint8_t* h = bytes.data() + pos;
        const size_t length = ((h[3] & 3u) << 11) | (h[4] << 3) | (h[5] >> 5);
        if (length < 7 || pos + length > bytes.size()) break;
        if (p.header.empty()) {
            const int profile = h[2] >> 6, index = (h[2] >> 2) & 15, channels = ((h[2] & 1) << 2) | (h[3] >> 6);
            p.header = {0, static_cast<uint8_t>(((profile + 1) << 3) | (index >> 1)),
                        static_cast<uint8_t>(((index & 1) << 7) | (channels << 3))};
        }
        const size_t skip = (h[1] & 1) ? 7 : 9;
        std::vector<uint8_t> unit{1};
        unit.insert(unit.end(), h + skip, h + length);
        p.units.push_back(std::move(unit));
        pos += length;
    }
    return p;
}

CompressedSoundData blockOf(const std::vector<uint8_t>& bytes) {
    CompressedSoundData b;
    b.format = kSoundCodecAAC | kSoundStereo | kSound16Bit | kSoundRateMask;
    b.SetData(bytes.data());
    b.length = static_cast<int32_t>(bytes.size());
    return b;
}

// Hands every packet to the decompressor and drains what each one gave.
std::vector<int16_t> decodeAll(CAACDecomp& d, const AacPackets& p) {
    std::vector<int16_t> out;
    CompressedSoundData header = blockOf(p.header);
    d.Setup(&header, true, false);
    std::vector<int16_t> buffer(2 * 4096);
    for (const auto& unit : p.units) {
        CompressedSoundData block = blockOf(unit);
        d.Setup(&block, false, false);
        const int made = d.Decompress(buffer.data(), 4096);
        out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * made);
    }
    return out;
}

// ffmpeg's decoding at 44.1 kHz with the file's own channel count.
std::vector<int16_t> ffmpeg44k(const char* name) {
    using namespace std::chrono_literals;
    const quenth::testpeers::ProgramResult r = quenth::testpeers::RunProgram(
        {"/usr/bin/ffmpeg", "-v", "error", "-i", dataPath(name), "-ar", "44100", "-f", "s16le", "-"}, 60s);
    std::vector<int16_t> samples(r.exit_code == 0 ? r.output.size() / 2 : 0);
    if (!samples.empty()) std::memcpy(samples.data(), r.output.data(), samples.size() * 2);
    return samples;
}

double snrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& test, size_t from, size_t count) {
    double signal = 0, noise = 0;
    for (size_t i = from; i < from + count && i < reference.size() && i < test.size(); ++i) {
        signal += double(reference[i]) * reference[i];
        noise += (double(reference[i]) - test[i]) * (double(reference[i]) - test[i]);
    }
    return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

struct TraceLines {
    std::vector<std::string> lines;
    TraceLines() {
        SetPlayerTraceObserver([this](const char* line) { lines.emplace_back(line); });
    }
    ~TraceLines() { SetPlayerTraceObserver(nullptr); }
};

}  // namespace

TEST(AACDecomp, FactoryMakesItForTheAacFormat) {
    std::unique_ptr<CoreSoundDecompressor> d(CreateCoreSoundDecompressor(kSoundCodecAAC, nullptr));
    EXPECT_NE(dynamic_cast<CAACDecomp*>(d.get()), nullptr);
}

// At 44.1 kHz the samples pass unfiltered: ffmpeg's decoding within one step, after our one
// frame of leading silence (the decoder holds back its first frame).
TEST(AACDecomp, StereoAt44kMatchesFfmpeg) {
    const AacPackets p = packetsOf("aac_stereo_44k.aac");
    ASSERT_GT(p.units.size(), 5u);
    CAACDecomp d(nullptr);
    const std::vector<int16_t> ours = decodeAll(d, p);
    const std::vector<int16_t> peer = ffmpeg44k("aac_stereo_44k.aac");
    ASSERT_EQ(ours.size(), peer.size());
    EXPECT_EQ(d.Filter(), nullptr);
    for (size_t i = 0; i < 2048; ++i) ASSERT_EQ(ours[i], 0) << i;
    int worst = 0;
    for (size_t i = 2048; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - peer[i]));
    EXPECT_LE(worst, 1);
    std::string text = "codec:";
    EXPECT_TRUE(d.Describe(&text));
    EXPECT_EQ(text, "codec:aac_profile=2(AAC LC),aac_samplingRate=44100,aac_channels=2");
}

// HE-AAC with parametric stereo (22.05 kHz core, signalled only by its fill elements): 44.1 kHz
// stereo straight from the decoder, unfiltered, close to ffmpeg's decoding.
TEST(AACDecomp, HeAacWithParametricStereoPlaysAt44kStereo) {
    const AacPackets p = packetsOf("aac_he_ps_22k.aac");
    CAACDecomp d(nullptr);
    const std::vector<int16_t> ours = decodeAll(d, p);
    EXPECT_EQ(d.Filter(), nullptr);
    const std::vector<int16_t> decoded = ffmpeg44k("aac_he_ps_22k.aac");
    // The decoder reports its first frame as a core frame of silence (1024 samples), then holds
    // back the SBR stage's delay: 1069 samples, 853 more once parametric stereo made the pair.
    const size_t lead = 2 * 1024, held = 2 * (1069 + 853);
    ASSERT_EQ(ours.size(), p.units.size() * 2048 * 2 - 2 * 2048 + lead - held);
    ASSERT_EQ(decoded.size(), p.units.size() * 2048 * 2);
    for (size_t i = 0; i < lead; ++i) ASSERT_EQ(ours[i], 0) << i;
    std::vector<int16_t> peer(lead, 0);
    peer.insert(peer.end(), decoded.begin() + static_cast<long>(2 * 2048 + held), decoded.end());
    ASSERT_EQ(ours.size(), peer.size());
    int worst = 0;
    bool differs = false;
    for (size_t i = lead; i < ours.size(); ++i) {
        worst = std::max(worst, std::abs(ours[i] - peer[i]));
        differs = differs || (i % 2 == 1 && ours[i] != ours[i - 1]);
    }
    // Our float output agrees with ffmpeg's to about 92 dB; rounded to 16 bits a few steps remain.
    EXPECT_LE(worst, 4);
    EXPECT_GT(snrDb(peer, ours, lead, ours.size()), 80.0);
    EXPECT_TRUE(differs) << "the two channels should differ";
}

// 48 kHz mono: resampled through 147 filter phases to 44.1 kHz, the same sample on both sides,
// close to ffmpeg's own resampling of its decoding.
TEST(AACDecomp, MonoAt48kIsResampledToStereo44k) {
    const AacPackets p = packetsOf("aac_mono_48k.aac");
    CAACDecomp d(nullptr);
    const std::vector<int16_t> ours = decodeAll(d, p);
    ASSERT_NE(d.Filter(), nullptr);
    EXPECT_EQ(d.Filter()->phases, 147);
    const size_t frames = ours.size() / 2;
    EXPECT_NEAR(static_cast<double>(frames), p.units.size() * 1024 * 44100.0 / 48000.0, 2.0);
    for (size_t i = 0; i < frames; ++i) ASSERT_EQ(ours[2 * i], ours[2 * i + 1]) << i;
    const std::vector<int16_t> mono = ffmpeg44k("aac_mono_48k.aac");
    ASSERT_FALSE(mono.empty());
    std::vector<int16_t> peer(2 * mono.size());
    for (size_t i = 0; i < mono.size(); ++i) peer[2 * i] = mono[i];
    // Away from the start (our leading frame, the filters' delays), the two resamplers agree.
    const size_t from = 2 * 2048, count = 2 * 4096;
    double best = -100;
    for (int shift = -40; shift <= 40; ++shift) {
        std::vector<int16_t> shifted(peer.size(), 0);
        for (size_t i = 0; i < peer.size() / 2; ++i) {
            const long j = static_cast<long>(i) + shift;
            if (j >= 0 && static_cast<size_t>(j) < frames) shifted[2 * i] = ours[2 * static_cast<size_t>(j)];
        }
        best = std::max(best, snrDb(peer, shifted, from, count));
    }
    RecordProperty("snr_db", std::to_string(best));
    EXPECT_GT(best, 30.0);
}

TEST(AACDecomp, HeadersRawFramesSkipsAndOverflow) {
    const AacPackets p = packetsOf("aac_mono_48k.aac");
    CAACDecomp d(nullptr);
    // A raw frame before any sequence header decodes nothing.
    CompressedSoundData early = blockOf(p.units[0]);
    d.Setup(&early, false, false);
    EXPECT_EQ(early.sampleCount, 1);
    EXPECT_EQ(d.queuedFrames(), 0);
    std::string text;
    EXPECT_FALSE(d.Describe(&text));

    CompressedSoundData header = blockOf(p.header);
    header.initialSkip = 100;
    d.Setup(&header, false, false);
    EXPECT_TRUE(d.configured());
    EXPECT_EQ(header.sampleCount, 1);
    CompressedSoundData first = blockOf(p.units[0]);
    d.Setup(&first, false, false);
    EXPECT_EQ(first.sampleCount, 1024 * 44100 / 48000);
    const ResampleFilterBank* bank = d.Filter();
    ASSERT_NE(bank, nullptr);

    // The same header again changes nothing; one byte different reconfigures.
    CompressedSoundData again = blockOf(p.header);
    d.Setup(&again, false, false);
    EXPECT_EQ(d.Filter(), bank);
    EXPECT_EQ(d.queuedFrames(), 1);
    std::vector<uint8_t> other = p.header;
    other[2] ^= 0x08;  // channel configuration 1 becomes 0
    CompressedSoundData changed = blockOf(other);
    d.Setup(&changed, false, false);
    EXPECT_EQ(d.Filter(), nullptr);
    d.Setup(&again, false, false);
    EXPECT_TRUE(d.configured());

    // A null destination only counts the skip (100 from the header, 50 more); the next call drops
    // that many frames first and gives 0 when the decoded frames do not cover it.
    EXPECT_EQ(d.Decompress(nullptr, 50), 50);
    std::vector<int16_t> out(2 * 2048);
    EXPECT_GT(d.Decompress(out.data(), 500), 0);
    d.Setup(&again, true, false);
    EXPECT_EQ(d.queuedFrames(), 0);
    EXPECT_EQ(d.Decompress(nullptr, 5000), 5000);
    CompressedSoundData second = blockOf(p.units[1]);
    d.Setup(&second, false, false);
    EXPECT_EQ(d.Decompress(out.data(), 10), 0);

    // Sixteen frames queue; the seventeenth is dropped with the log line.
    d.Setup(&again, true, false);
    TraceLines trace;
    for (int i = 0; i < 17; ++i) {
        CompressedSoundData b = blockOf(p.units[static_cast<size_t>(i) % p.units.size()]);
        d.Setup(&b, false, false);
    }
    EXPECT_EQ(d.queuedFrames(), CAACDecomp::kMaxFrames);
    ASSERT_FALSE(trace.lines.empty());
    EXPECT_NE(trace.lines.back().find("CAACDecomp::Error Overflow."), std::string::npos);

    // A block without data is reported under the codec's name and ignored.
    CompressedSoundData empty;
    d.Setup(&empty, true, false);
    EXPECT_EQ(trace.lines.back(), "Assert failed: aaccodec:121\n");
    EXPECT_EQ(d.queuedFrames(), CAACDecomp::kMaxFrames);
}

TEST(AACDecomp, RefusedConfigurationsLeaveItUnconfigured) {
    CAACDecomp d(nullptr);
    // Object type 4 (LTP) is not decoded; an empty configuration does not parse.
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{0, 0x22, 0x10}, std::vector<uint8_t>{0}}) {
        CompressedSoundData header = blockOf(bytes);
        d.Setup(&header, false, false);
        EXPECT_FALSE(d.configured());
        const std::vector<uint8_t> raw{1, 0x21, 0x00, 0x03, 0x40};
        CompressedSoundData unit = blockOf(raw);
        d.Setup(&unit, false, false);
        EXPECT_EQ(unit.sampleCount, 1);
        EXPECT_EQ(d.queuedFrames(), 0);
    }
}
