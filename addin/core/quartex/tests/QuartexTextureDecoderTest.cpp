// Whole containers decoded for each target: the output's header and level offsets, raw blocks
// copied, encodings passed over, decoded pixels, empty levels, the refusals, and packed DXT5 levels
// whose fields xz packed and whose end points JxrEncApp coded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QuartexWriter.h"
#include "core/BackgroundThreadPool.h"
#include "core/jpegxr/testing/JxrTestSupport.h"
#include "core/quartex/QuartexDxtDecode.h"
#include "core/quartex/QuartexTextureDecoder.h"
#include "core/texturedecoder/TextureBlockDecoders.h"

namespace {

uint32_t Word(const std::vector<uint8_t>& out, int i) {
    uint32_t v;
    std::memcpy(&v, out.data() + 4 * i, 4);
    return v;
}

// Bytes that differ from chunk to chunk.
std::string Pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 37 + seed * 101 + (i >> 3) * 11) & 0xFF);
    return s;
}

// The chunks of one raw block-format level: the given encodings' blocks, the others absent.
void AddRawLevel(QuartexWriter& w, const std::string encodings[4]) {
    const int count = w.version >= 3 ? 4 : 3;
    for (int e = 0; e < count; ++e) w.chunks.push_back(encodings[e]);
}

struct Decoded {
    bool ok;
    std::vector<uint8_t> output;
};

Decoded DecodeBytes(const std::string& bytes, int target, bool allow45 = true) {
    QuartexTextureDecoder decoder(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), allow45, nullptr);
    const bool ok = decoder.Decode(target);
    return {ok, decoder.Output()};
}

TEST(QuartexTextureDecoder, RawCubeLevelsLieWhereLevelDataSays) {
    // A 64 x 64 cube map of three levels: DXT1 levels of 2048, 512 and 128 bytes per face.
    QuartexWriter w;
    w.format = kQuartexCompressedRaw;
    w.cube = true;
    w.log2Width = w.log2Height = 6;
    w.levels = 3;
    std::vector<std::string> dxt;
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t level = 0; level < 3; ++level) {
            const uint32_t side = 64 >> level;
            const std::string blocks = Pattern(size_t(side / 4) * (side / 4) * 8, face * 3 + level);
            dxt.push_back(blocks);
            const std::string encodings[4] = {blocks, "", Pattern(blocks.size(), 99)};
            AddRawLevel(w, encodings);
        }
    const std::string bytes = w.Bytes();
    QuartexTextureDecoder decoder(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false, nullptr);
    ASSERT_TRUE(decoder.Decode(kQuartexTargetDXT)) << decoder.error();
    const std::vector<uint8_t>& out = decoder.Output();
    ASSERT_EQ(out.size(), 52u + 6 * 2688);
    const uint32_t header[13] = {
        52, 64, 64, 2, 0x100 + 0x1000 + 0x20, 6 * 2688, 4, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0x21525650, 1};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(Word(out, i), header[i]) << "word " << i;
    EXPECT_EQ(decoder.LevelData(2, 1), out.data() + 52 + 2688 + 2048 + 512);
    EXPECT_EQ(decoder.LevelData(3, 0), nullptr);
    EXPECT_EQ(decoder.LevelData(0, 6), nullptr);
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t level = 0; level < 3; ++level) {
            const std::string& want = dxt[face * 3 + level];
            EXPECT_EQ(std::memcmp(decoder.LevelData(level, face), want.data(), want.size()), 0) << face << " " << level;
        }
    // The PVRTC encoding is absent in every level: that target leaves zeros and marks the levels.
    ASSERT_TRUE(decoder.Decode(kQuartexTargetPVRTC));
    EXPECT_TRUE(decoder.LevelEmpty(0) && decoder.LevelEmpty(2));
    EXPECT_EQ(Word(decoder.Output(), 4), 0x100u + 0x1000 + 0x10219);
    // Decoding again with the first target gives the same output.
    ASSERT_TRUE(decoder.Decode(kQuartexTargetDXT));
    EXPECT_EQ(decoder.Output(), out);
    EXPECT_FALSE(decoder.LevelEmpty(0));
}

TEST(QuartexTextureDecoder, DecodedTargetsTakeTheirEncodingAndPassTheOthersOver) {
    // Version 3, 8 x 8, two levels: level 0 has DXT1 and ETC2, level 1 only ETC1; a later
    // level would be misplaced if the ETC2 chunk after ETC1 were not passed over.
    QuartexWriter w;
    w.version = 3;
    w.format = kQuartexCompressedRaw;
    w.levels = 2;
    const std::string dxt0 = Pattern(4 * 8, 1), etc2 = Pattern(4 * 8, 2), etc1 = Pattern(8, 3);
    const std::string level0[4] = {dxt0, "", "", etc2};
    const std::string level1[4] = {"", "", etc1, ""};
    AddRawLevel(w, level0);
    AddRawLevel(w, level1);
    const std::string bytes = w.Bytes();
    QuartexTextureDecoder decoder(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false, nullptr);

    ASSERT_TRUE(decoder.Decode(kQuartexTargetDecoded)) << decoder.error();
    EXPECT_EQ(Word(decoder.Output(), 4), 0x100u + 0x15);
    std::vector<uint32_t> dxtPixels(64);
    QuartexDecodeDxtLevel(reinterpret_cast<const uint8_t*>(dxt0.data()), 8, 8, false, dxtPixels.data());
    EXPECT_EQ(std::memcmp(decoder.LevelData(0, 0), dxtPixels.data(), 256), 0);
    std::vector<uint8_t> etcPixels(64, 0);
    DecodeEtc1Blocks(reinterpret_cast<const uint8_t*>(etc1.data()), etcPixels.data(), 4, 4, 0);
    EXPECT_EQ(std::memcmp(decoder.LevelData(1, 0), etcPixels.data(), 64), 0);
    EXPECT_FALSE(decoder.LevelEmpty(1));

    // DecodedDXT: level 1 has no DXT encoding, so it stays zero and is marked empty.
    ASSERT_TRUE(decoder.Decode(kQuartexTargetDecodedDXT)) << decoder.error();
    EXPECT_EQ(std::memcmp(decoder.LevelData(0, 0), dxtPixels.data(), 256), 0);
    const uint8_t* level1Pixels = decoder.LevelData(1, 0);
    EXPECT_EQ(std::vector<uint8_t>(level1Pixels, level1Pixels + 64), std::vector<uint8_t>(64, 0));
    EXPECT_TRUE(decoder.LevelEmpty(1));

    // The ETC2 target copies the ETC2 blocks.
    ASSERT_TRUE(decoder.Decode(kQuartexTargetETC2)) << decoder.error();
    EXPECT_EQ(std::memcmp(decoder.LevelData(0, 0), etc2.data(), etc2.size()), 0);
    EXPECT_EQ(Word(decoder.Output(), 4), 0x100u + 0x10037);
}

TEST(QuartexTextureDecoder, SixteenBitLevelsAndTheRefusals) {
    QuartexWriter raw565;
    raw565.format = kQuartexRGB565Raw;
    raw565.log2Width = 2;
    raw565.log2Height = 1;
    raw565.chunks = {Pattern(4 * 2 * 2, 7)};
    const Decoded copied = DecodeBytes(raw565.Bytes(), kQuartexTargetDXT);
    ASSERT_TRUE(copied.ok);
    EXPECT_EQ(Word(copied.output, 4), 0x10013u);
    EXPECT_EQ(Word(copied.output, 6), 16u);
    EXPECT_EQ(std::string(copied.output.begin() + 52, copied.output.end()), raw565.chunks[0]);

    struct Refusal {
        const char* name;
        std::string bytes;
        int target;
        bool allow45;
    };
    QuartexWriter shortRaw = raw565;
    shortRaw.chunks = {Pattern(15, 7)};
    QuartexWriter alpha;
    alpha.format = kQuartexCompressedAlphaRaw;
    alpha.chunks = {Pattern(4 * 16, 1), "", ""};
    QuartexWriter wrongBlocks;
    wrongBlocks.chunks = {Pattern(4 * 8 - 1, 1), "", ""};
    QuartexWriter cut;
    cut.chunks = {Pattern(4 * 8, 1), "", ""};
    std::string cutBytes = cut.Bytes();
    // The file ends 4 bytes into the DXT chunk (the two empty chunks' length fields go too); the
    // stated length still fits it.
    cutBytes[11] = char(cutBytes[11] - 12);
    cutBytes.resize(cutBytes.size() - 12);
    const Refusal refusals[] = {
        {"raw 16-bit level of a wrong length", shortRaw.Bytes(), kQuartexTargetDXT, true},
        {"alpha formats not allowed", alpha.Bytes(), kQuartexTargetDXT, false},
        {"ETC2 before version 3", QuartexWriter().Bytes(), kQuartexTargetETC2, true},
        {"raw blocks of a wrong length", wrongBlocks.Bytes(), kQuartexTargetDXT, true},
        {"raw blocks past the end", cutBytes, kQuartexTargetDXT, true},
        {"unknown target", QuartexWriter().Bytes(), 8, true},
    };
    for (const Refusal& r : refusals) EXPECT_FALSE(DecodeBytes(r.bytes, r.target, r.allow45).ok) << r.name;
    // The same alpha file decodes when the creator allows it; a wrong length passes when not read.
    EXPECT_TRUE(DecodeBytes(alpha.Bytes(), kQuartexTargetDXT, true).ok);
    EXPECT_TRUE(DecodeBytes(wrongBlocks.Bytes(), kQuartexTargetETC1, true).ok);
}

// An LZMA field as xz packs it raw, behind the five property bytes it was packed with.
std::string Lzma(const TempDir& dir, const std::vector<uint8_t>& field) {
    std::vector<uint8_t> packed;
    if (!WriteFile(dir.File("field.bin"), field) ||
        RunTool("xz --format=raw --lzma1=lc=3,lp=0,pb=2,dict=64KiB --suffix=.xz -k -f " + dir.File("field.bin"),
                dir.File("xz.log")) != 0 ||
        !ReadFile(dir.File("field.bin.xz"), &packed) || packed.empty())
        return {};
    return std::string("\x5d\x00\x00\x01\x00", 5) + std::string(packed.begin(), packed.end());
}

// A grey JPEG XR image of the samples, coded losslessly.
std::string GreyJxr(const TempDir& dir, int width, int height, const std::vector<uint8_t>& samples) {
    TestImage image;
    image.width = width;
    image.height = height;
    image.channels = 1;
    image.samples.assign(samples.begin(), samples.end());
    std::vector<uint8_t> file;
    if (!WritePnm(dir.File("grey.pgm"), image) ||
        RunTool("JxrEncApp -i " + dir.File("grey.pgm") + " -o " + dir.File("grey.jxr") + " -c 2 -q 1",
                dir.File("enc.log")) != 0 ||
        !ReadFile(dir.File("grey.jxr"), &file))
        return {};
    return std::string(file.begin(), file.end());
}

TEST(QuartexTextureDecoder, PackedDxt5FieldsAreSpreadOverTheBlocks) {
    TempDir dir;
    // 8 x 8: 2 x 2 blocks. Alpha indices and colour indices from xz, alpha end points from a grey
    // image, the colour end points absent (zero).
    constexpr uint32_t kBlocks = 4;
    std::vector<uint8_t> alphaIndices(kBlocks * 6), colourIndices(kBlocks * 4), ends(2 * 4);
    for (size_t i = 0; i < alphaIndices.size(); ++i) alphaIndices[i] = uint8_t(i * 29 + 3);
    for (size_t i = 0; i < colourIndices.size(); ++i) colourIndices[i] = uint8_t(i * 53 + 7);
    for (size_t i = 0; i < ends.size(); ++i) ends[i] = uint8_t(200 - i * 21);
    const std::string alphaField = Lzma(dir, alphaIndices), colourField = Lzma(dir, colourIndices);
    const std::string endImage = GreyJxr(dir, 2, 4, ends);
    ASSERT_FALSE(alphaField.empty() || colourField.empty() || endImage.empty()) << "xz or JxrEncApp failed";

    QuartexWriter w;
    w.format = kQuartexCompressedAlpha;
    w.chunks = {alphaField, endImage, colourField, ""};
    for (int e = kQuartexPvrtc; e <= kQuartexEtc1; ++e)
        for (int c = 0; c < QuartexContainer::ChunkCount(w.format, w.version, e); ++c) w.chunks.push_back("");
    std::vector<uint8_t> want(kBlocks * 16, 0);
    for (uint32_t b = 0; b < kBlocks; ++b) {
        uint8_t* block = &want[b * 16];
        block[0] = ends[b];            // upper half: the first end point
        block[1] = ends[b + kBlocks];  // lower half: the second
        std::memcpy(block + 2, &alphaIndices[b * 6], 6);
        std::memcpy(block + 12, &colourIndices[b * 4], 4);
    }
    const std::string bytes = w.Bytes();
    QuartexTextureDecoder decoder(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true, nullptr);
    ASSERT_TRUE(decoder.Decode(kQuartexTargetDXT)) << decoder.error();
    EXPECT_EQ(std::vector<uint8_t>(decoder.LevelData(0, 0), decoder.LevelData(0, 0) + want.size()), want);
    EXPECT_EQ(Word(decoder.Output(), 4), 0x24u);
    EXPECT_EQ(Word(decoder.Output(), 6), 8u);
    // Decoded, the same blocks give the DXT5 decoder's pixels.
    ASSERT_TRUE(decoder.Decode(kQuartexTargetDecoded)) << decoder.error();
    std::vector<uint32_t> pixels(64);
    QuartexDecodeDxtLevel(want.data(), 8, 8, true, pixels.data());
    EXPECT_EQ(std::memcmp(decoder.LevelData(0, 0), pixels.data(), 256), 0);

    // An LZMA field cut short, or an end-point image of another pixel format, fails the level.
    QuartexWriter shortField = w;
    shortField.chunks[0] = alphaField.substr(0, 4);
    EXPECT_FALSE(DecodeBytes(shortField.Bytes(), kQuartexTargetDXT).ok);
    QuartexWriter colourEnds = w;
    colourEnds.chunks[3] = endImage;  // grey where 565 colours belong
    EXPECT_FALSE(DecodeBytes(colourEnds.Bytes(), kQuartexTargetDXT).ok);
}

// A packed DXT1 level's index field goes to a background thread when the pool has one idle: the
// blocks are those the calling thread alone makes, and a bad field fails the level either way.
TEST(QuartexTextureDecoder, PackedDxt1IndicesUnpackOnAWorkerToTheSameBlocks) {
    TempDir dir;
    // 16 x 8: 4 x 2 blocks, the end-point image absent (zero end points).
    constexpr uint32_t kBlocks = 8;
    std::vector<uint8_t> indices(kBlocks * 4);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i * 41 + 5);
    const std::string indexField = Lzma(dir, indices);
    ASSERT_FALSE(indexField.empty()) << "xz failed";
    QuartexWriter w;
    w.format = kQuartexCompressed;
    w.log2Width = 4;
    w.chunks = {indexField, ""};
    for (int e = kQuartexPvrtc; e <= kQuartexEtc1; ++e)
        for (int c = 0; c < QuartexContainer::ChunkCount(w.format, w.version, e); ++c) w.chunks.push_back("");
    std::vector<uint8_t> want(kBlocks * 8, 0);
    for (uint32_t b = 0; b < kBlocks; ++b) std::memcpy(&want[b * 8 + 4], &indices[b * 4], 4);
    QuartexWriter cut = w;
    cut.chunks[0] = indexField.substr(0, indexField.size() / 2);

    SetPhysicalCoreCountForTesting(4);
    BackgroundThreadPool pool(nullptr);
    SetPhysicalCoreCountForTesting(0);
    ASSERT_FALSE(pool.disabled());
    for (BackgroundThreadPool* threads : {static_cast<BackgroundThreadPool*>(nullptr), &pool}) {
        SCOPED_TRACE(threads != nullptr ? "with a pool" : "without");
        const std::string bytes = w.Bytes();
        QuartexTextureDecoder decoder(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true, threads);
        ASSERT_TRUE(decoder.Decode(kQuartexTargetDXT)) << decoder.error();
        EXPECT_EQ(decoder.indexJobRan(), threads != nullptr);
        EXPECT_EQ(std::vector<uint8_t>(decoder.LevelData(0, 0), decoder.LevelData(0, 0) + want.size()), want);
        const std::string bad = cut.Bytes();
        QuartexTextureDecoder broken(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), true, threads);
        EXPECT_FALSE(broken.Decode(kQuartexTargetDXT));
        EXPECT_EQ(broken.error(), "bad LZMA field");
    }
}

}  // namespace
