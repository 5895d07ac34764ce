#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "codecs/g711/G711.h"
#include "core/sndcodec/ADPCMDecomp.h"
#include "core/sndcodec/G711Decomp.h"
#include "core/sndcodec/MP3Decomp.h"
#include "core/sndcodec/NellymoserDecomp.h"
#include "core/sndcodec/PCMDecomp.h"
#include "core/sndcodec/SoundDecompressorSet.h"
#include "platform/PlayerTrace.h"

namespace {

std::unique_ptr<CoreSoundDecompressor> make(uint32_t codec) {
    return std::unique_ptr<CoreSoundDecompressor>(CreateCoreSoundDecompressor(codec, nullptr));
}

CompressedSoundData blockOf(uint32_t format, const std::vector<uint8_t>& bytes, int32_t sampleCount = 0) {
    CompressedSoundData b;
    b.format = format;
    b.SetData(bytes.data());
    b.length = static_cast<int32_t>(bytes.size());
    b.sampleCount = sampleCount;
    return b;
}

struct TraceLines {
    std::vector<std::string> lines;
    TraceLines() {
        SetPlayerTraceObserver([this](const char* line) { lines.emplace_back(line); });
    }
    ~TraceLines() { SetPlayerTraceObserver(nullptr); }
};

}  // namespace

TEST(SoundDecompressorFactory, BuildsOneDecompressorPerCodecAndRefusesTheRest) {
    EXPECT_NE(dynamic_cast<CPCMDecomp*>(make(0x00).get()), nullptr);
    EXPECT_NE(dynamic_cast<CPCMDecomp*>(make(0x30).get()), nullptr);
    EXPECT_NE(dynamic_cast<CADPCMDecomp*>(make(0x10).get()), nullptr);
    EXPECT_NE(dynamic_cast<CMP3Decomp*>(make(0x20).get()), nullptr);
    for (uint32_t c : {0x40u, 0x50u, 0x60u}) EXPECT_NE(dynamic_cast<CNellymoserDecomp*>(make(c).get()), nullptr);
    for (uint32_t c : {0x70u, 0x80u}) EXPECT_NE(dynamic_cast<CG711Decomp*>(make(c).get()), nullptr);
    for (uint32_t c : {0x11u, 0x90u, 0xC0u, 0x1000u, 0x101u}) {
        TraceLines trace;
        EXPECT_EQ(make(c), nullptr) << c;
        ASSERT_EQ(trace.lines.size(), 1u);
        EXPECT_NE(
            trace.lines[0].find("CreateCoreSoundDecompressor: unexpected compress format " + std::to_string(c) + "?!"),
            std::string::npos)
            << trace.lines[0];
    }
    EXPECT_TRUE(IsKnownSoundCodec(0x82));
    EXPECT_TRUE(IsKnownSoundCodec(0xB0));
    EXPECT_FALSE(IsKnownSoundCodec(0x90));
    EXPECT_FALSE(IsKnownSoundCodec(0xC0));
}

TEST(SoundDecompressorSet, KeepsOneDecompressorPerFamily) {
    SoundDecompressorSet set;
    set.Init(nullptr);
    EXPECT_EQ(set.Get(0x00, false), nullptr);
    CoreSoundDecompressor* pcm = set.Get(0x00, true);
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(set.Get(0x30, true), pcm);
    EXPECT_EQ(set.Get(0x50, true), set.Get(0x40, false));
    EXPECT_EQ(set.Get(0x70, true), set.Get(0x80, true));
    {
        TraceLines trace;
        EXPECT_EQ(set.Get(0x100, true), nullptr);
        EXPECT_EQ(trace.lines.size(), 1u);
    }
    set.Destroy();
    EXPECT_EQ(set.Get(0x00, false), nullptr);
}

// The libraries above install their makers: generated samples come from the script bindings', and
// a set with an owner asks the owner's maker (the player's) instead of the core factory.
TEST(SoundDecompressorFactory, InstalledMakersMakeGeneratedSamplesAndTheSetsOfAPlayer) {
    struct Made final : CoreSoundDecompressor {
        uint32_t codec;
        Made(uint32_t c, CorePlayer* p) : CoreSoundDecompressor(p), codec(c) {}
        int Decompress(void*, int) override { return 0; }
        CorePlayer* Owner() const { return owner; }
    };
    auto* const player = reinterpret_cast<CorePlayer*>(uintptr_t{0x1000});
    SoundDecompressorMakers::generated = [](CorePlayer* p) -> CoreSoundDecompressor* { return new Made(0x100, p); };
    SoundDecompressorMakers::player = [](uint32_t codec, CorePlayer* p) -> CoreSoundDecompressor* {
        return new Made(codec, p);
    };
    {
        auto generated = std::unique_ptr<CoreSoundDecompressor>(CreateCoreSoundDecompressor(0x100, player));
        auto* made = dynamic_cast<Made*>(generated.get());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->codec, 0x100u);
        EXPECT_EQ(made->Owner(), player);
        TraceLines trace;
        EXPECT_EQ(make(0x101), nullptr);
        EXPECT_EQ(trace.lines.size(), 1u);
    }
    SoundDecompressorSet owned;
    owned.Init(player);
    auto* fromPlayer = dynamic_cast<Made*>(owned.Get(0xA0, true));
    ASSERT_NE(fromPlayer, nullptr);
    EXPECT_EQ(fromPlayer->codec, 0xA0u);
    EXPECT_EQ(owned.Get(0xA0, true), fromPlayer);
    {
        TraceLines trace;
        EXPECT_EQ(owned.Get(0x100, true), nullptr);
        EXPECT_EQ(trace.lines.size(), 1u);
    }
    owned.Destroy();
    // A set without an owner has no player to ask.
    SoundDecompressorSet unowned;
    unowned.Init(nullptr);
    EXPECT_NE(dynamic_cast<CPCMDecomp*>(unowned.Get(0x00, true)), nullptr);
    unowned.Destroy();
    SoundDecompressorMakers::generated = nullptr;
    SoundDecompressorMakers::player = nullptr;
    TraceLines trace;
    EXPECT_EQ(make(0x100), nullptr);
    EXPECT_EQ(trace.lines.size(), 1u);
}

TEST(PCMDecomp, StopsAtTheSampleCountAndFillsFramesPastTheDataWithSilence) {
    struct Case {
        uint32_t format;
        uint8_t silence;
    };
    for (Case c : {Case{0x02, 0x00}, Case{0x00, 0x80}, Case{0x33, 0x00}}) {
        const int frameBytes = SoundFrameBytes(c.format);
        std::vector<uint8_t> bytes(10 * frameBytes);
        std::iota(bytes.begin(), bytes.end(), 1);
        auto block = blockOf(c.format, bytes, 16);
        auto d = make(c.format & kSoundCodecMask);
        d->Setup(&block, true, false);
        std::vector<uint8_t> out(32 * frameBytes, 0xAA);
        EXPECT_EQ(d->Decompress(out.data(), 12), 12);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out.begin()));
        for (int i = 10 * frameBytes; i < 12 * frameBytes; ++i) ASSERT_EQ(out[i], c.silence) << c.format << " " << i;
        EXPECT_EQ(out[12 * frameBytes], 0xAA);
        EXPECT_EQ(d->Decompress(nullptr, 3), 3);
        EXPECT_EQ(d->Decompress(out.data(), 5), 1);
        EXPECT_EQ(d->Decompress(out.data(), 5), 0);
        EXPECT_EQ(d->Decompress(out.data(), -4), 0);
    }
    // Without a sample count it plays until the caller stops.
    std::vector<uint8_t> bytes(4);
    auto block = blockOf(0x02, bytes);
    auto d = make(0);
    d->Setup(&block, true, false);
    std::vector<int16_t> out(100);
    EXPECT_EQ(d->Decompress(out.data(), 100), 100);
    EXPECT_EQ(d->Decompress(out.data(), 100), 100);
}

TEST(NellymoserDecomp, ShortBlocksGiveNothingAndSkipsMatchDecoding) {
    std::vector<uint8_t> frames(64 * 6);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<uint8_t>(i * 7 + 3);
    frames[0] = frames[64] = frames[128] = 0;  // quiet energies
    std::vector<uint8_t> shortBlock(63);
    auto block = blockOf(0x52, shortBlock);
    auto d = make(0x50);
    d->Setup(&block, true, false);
    int16_t out[1024];
    EXPECT_EQ(d->Decompress(out, 10), 0);

    // Skipping passes whole blocks and leaves the decoder where decoding would: 1536 frames in all.
    block = blockOf(0x52, frames);
    d->Setup(&block, true, false);
    EXPECT_EQ(d->Decompress(nullptr, 1000), 1000);
    EXPECT_EQ(d->Decompress(out, 536), 536);
    EXPECT_EQ(d->Decompress(out, 1), 0);
}

TEST(G711Decomp, TakesEachBlockOnceCutsItAndConcealsLosses) {
    std::vector<uint8_t> bytes(1500);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = linearToUlaw(static_cast<int16_t>((i % 40) * 500 - 10000));
    auto block = blockOf(0x82, bytes);
    auto d = make(0x80);
    d->Setup(&block, true, false);
    std::vector<int16_t> out(2000, 1);
    // A concealer block at a time, a ringful of the block at a time, each byte once.
    EXPECT_EQ(d->Decompress(out.data(), 2000), G711Concealer::kMaxBlockSize);
    EXPECT_EQ(d->Decompress(out.data(), 2000), 1280 - G711Concealer::kMaxBlockSize);
    EXPECT_EQ(d->Decompress(out.data(), 2000), 1500 - 1280);
    EXPECT_EQ(d->Decompress(out.data(), 160), 0);  // the block was taken once and is gone

    d->Setup(&block, true, false);
    int total = 0;
    for (int r; (r = d->Decompress(out.data(), 160)) > 0;) total += r;
    EXPECT_EQ(total, 1500);
    // A lost block: the concealer synthesises one block of the last size (the 60 after 9 x 160).
    std::fill(out.begin(), out.end(), 1);
    EXPECT_EQ(d->DecompressLost(out.data(), 160), 60);
    EXPECT_EQ(out[60], 1);
    std::fill(out.begin(), out.end(), 1);
    EXPECT_EQ(d->DecompressLost(out.data(), 40), 40);
    EXPECT_EQ(out[40], 1);
    TraceLines trace;
    EXPECT_EQ(d->DecompressLost(nullptr, 160), 0);
    EXPECT_EQ(trace.lines.size(), 1u);
}

TEST(ResampleFilters, PhasesPerRateAndSharedUnityGainBanks) {
    EXPECT_EQ(CoreSoundDecompressor::GetResamplePhases(48000), 147);
    EXPECT_EQ(CoreSoundDecompressor::GetResamplePhases(32000), 256);
    EXPECT_EQ(CoreSoundDecompressor::GetResamplePhases(44100), 0);
    EXPECT_EQ(CoreSoundDecompressor::GetResamplePhases(22050), 4);
    EXPECT_EQ(CoreSoundDecompressor::GetResamplePhases(64000), 441);
    auto a = make(0), b = make(0);
    a->SelectResampleFilter(147, 44100, 48000);
    b->SelectResampleFilter(147, 44100, 48000);
    ASSERT_NE(a->Filter(), nullptr);
    EXPECT_EQ(a->Filter(), b->Filter());
    b->SelectResampleFilter(4, 44100, 22050);
    EXPECT_NE(a->Filter(), b->Filter());
    const ResampleFilterBank* bank = a->Filter();
    for (int k = 0; k <= bank->phases; ++k) {
        double sum = 0;
        for (int i = 0; i < 32; ++i) sum += bank->coefficients[k * 32 + i];
        ASSERT_NEAR(sum, 1.0, 1e-5) << k;
    }
    EXPECT_TRUE(std::equal(bank->coefficients, bank->coefficients + 32, bank->coefficients + 147 * 32));
    EXPECT_NEAR(bank->coefficients[15], 1.0, 0.2);  // phase 0 is nearly the centre tap alone
}

TEST(CompressedSoundData, SampleCountFollowsTheData) {
    std::vector<uint8_t> bytes(100, 0x40);  // ADPCM: code size 3
    struct Case {
        uint32_t format;
        int32_t expected;
    };
    for (Case c : {Case{0x02, 50}, Case{0x03, 25}, Case{0x32, 50}, Case{0x12, 267}, Case{0x13, 133}, Case{0x52, 400},
                   Case{0xA2, 100000}}) {
        auto block = blockOf(c.format, bytes, 100000);
        block.ComputeSampleCount();
        EXPECT_EQ(block.sampleCount, c.expected) << c.format;
    }
}
