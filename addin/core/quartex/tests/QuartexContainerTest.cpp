// The container's header rules, its chunk layout bounded by the file, and its LZMA fields against
// streams that xz made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QuartexWriter.h"
#include "core/quartex/QuartexContainer.h"

namespace {

bool Opens(const std::string& bytes, bool needEtc2 = false) {
    QuartexContainer container;
    return container.Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), needEtc2);
}

QuartexWriter With(void (*change)(QuartexWriter&)) {
    QuartexWriter w;
    change(w);
    return w;
}

struct HeaderRow {
    const char* name;
    std::string bytes;
    bool needEtc2;
    bool opens;
};

std::vector<HeaderRow> HeaderRows() {
    QuartexWriter shortForm = With([](QuartexWriter& w) {
        w.extended = false;
        w.version = 0;
        w.format = kQuartexCompressedAlphaYCoCgRaw;  // 11 is the last format of version 0
    });
    std::string cut = shortForm.Bytes();
    cut.pop_back();
    return {
        {"Plain", QuartexWriter().Bytes(), false, true},
        {"NoSignature", "QRY" + QuartexWriter().Bytes().substr(3), false, false},
        {"SixBytes", "QRX\0\0\0", false, false},
        {"ShortFormLengthFits", shortForm.Bytes(), false, true},
        {"ShortFormOneByteShort", cut, false, false},
        {"BytesBeyondTheLength", QuartexWriter().Bytes() + "tail", false, true},
        {"ExtendedOneByteShort", With([](QuartexWriter& w) { w.lengthAdjust = 1; }).Bytes(), false, false},
        {"Format12InVersion2", With([](QuartexWriter& w) { w.version = 2, w.format = 12; }).Bytes(), false, false},
        {"Format13InVersion3", With([](QuartexWriter& w) { w.version = 3, w.format = 13; }).Bytes(), false, true},
        {"Format14InVersion3", With([](QuartexWriter& w) { w.version = 3, w.format = 14; }).Bytes(), false, false},
        {"Etc2NeedsVersion3", With([](QuartexWriter& w) { w.version = 2; }).Bytes(), true, false},
        {"Etc2InVersion3", With([](QuartexWriter& w) { w.version = 3; }).Bytes(), true, true},
        {"Log2Of13", With([](QuartexWriter& w) { w.log2Width = 13; }).Bytes(), false, false},
        {"NoLevels", With([](QuartexWriter& w) { w.levels = 0; }).Bytes(), false, false},
        {"MoreLevelsThanHalvings", With([](QuartexWriter& w) { w.levels = 5; }).Bytes(), false, false},
        {"AllHalvings", With([](QuartexWriter& w) { w.levels = 4; }).Bytes(), false, true},
        {"AlphaOf2048WithOneLevel", With([](QuartexWriter& w) {
                                        w.format = kQuartexCompressedAlpha, w.log2Width = 11, w.log2Height = 11;
                                    }).Bytes(),
         false, false},
        {"AlphaOf2048WithTwoLevels", With([](QuartexWriter& w) {
                                         w.format = kQuartexCompressedAlpha, w.log2Width = 11, w.log2Height = 11,
                                         w.levels = 2;
                                     }).Bytes(),
         false, true},
        {"PlainImageOf2048WithOneLevel",
         With([](QuartexWriter& w) { w.format = kQuartexRGBA, w.log2Width = 11, w.log2Height = 11; }).Bytes(), false,
         true},
        // The description lies beyond the stated length: its fields read as 0, and no level is 0.
        {"DescriptionBeyondTheLength", std::string("QRX\0\0\0\xFF\x01\0\0\0\0", 12) + "\x03\x03\x03\x01", false, false},
    };
}

class QuartexHeaderTest : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(QuartexHeaderTest, FollowsTheHeaderRules) {
    EXPECT_EQ(Opens(GetParam().bytes, GetParam().needEtc2), GetParam().opens);
}

INSTANTIATE_TEST_SUITE_P(Headers, QuartexHeaderTest, ::testing::ValuesIn(HeaderRows()),
                         [](const ::testing::TestParamInfo<HeaderRow>& info) { return std::string(info.param.name); });

std::vector<QuartexLevelChunks> Layout(const std::string& bytes, QuartexContainer* container) {
    std::vector<QuartexLevelChunks> levels;
    EXPECT_TRUE(container->Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false))
        << container->error();
    EXPECT_TRUE(container->ReadLayout(&levels));
    return levels;
}

// Raw DXT1 of 8 x 8 and its 4 x 4 level: each encoding's chunk where the writer put it, with the
// raw lengths of each level; an absent encoding between present ones.
TEST(QuartexLayout, RawLevelsInFileOrder) {
    QuartexWriter w;
    w.levels = 2;
    w.chunks = {std::string(32, 'd'), std::string(32, 'p'), "",
                std::string(8, 'D'),  std::string(32, 'P'), std::string(8, 'E')};
    const std::string bytes = w.Bytes();
    QuartexContainer container;
    const auto levels = Layout(bytes, &container);
    ASSERT_EQ(levels.size(), 2u);
    const char expected[2][3] = {{'d', 'p', 0}, {'D', 'P', 'E'}};
    for (uint32_t l = 0; l < 2; ++l) {
        ASSERT_EQ(levels[l].encodings.size(), 3u);
        for (int e = 0; e < 3; ++e) {
            const QuartexEncodingChunks& encoding = levels[l].encodings[size_t(e)];
            ASSERT_EQ(encoding.chunks.size(), 1u);
            const QuartexChunk& c = encoding.chunks[0];
            EXPECT_TRUE(c.complete);
            if (expected[l][e] == 0) {
                EXPECT_FALSE(encoding.present());
                continue;
            }
            EXPECT_EQ(c.length, QuartexContainer::RawLength(w.format, e, container.header().width(l),
                                                            container.header().height(l)));
            EXPECT_EQ(bytes[size_t(c.offset)], expected[l][e]);
            EXPECT_EQ(bytes[size_t(c.offset + c.length - 1)], expected[l][e]);
        }
    }
}

TEST(QuartexLayout, BlockCountsOfSmallLevels) {
    // 1 x 1: one DXT block, but a 2 x 2 grid of PVRTC blocks; the alpha formats double DXT and ETC1.
    EXPECT_EQ(QuartexContainer::RawLength(kQuartexCompressedRaw, kQuartexDxt, 1, 1), 8u);
    EXPECT_EQ(QuartexContainer::RawLength(kQuartexCompressedRaw, kQuartexPvrtc, 1, 1), 32u);
    EXPECT_EQ(QuartexContainer::RawLength(kQuartexCompressedAlphaRaw, kQuartexDxt, 8, 4), 32u);
    EXPECT_EQ(QuartexContainer::RawLength(kQuartexCompressedAlphaRaw, kQuartexEtc1, 8, 4), 32u);
    EXPECT_EQ(QuartexContainer::RawLength(kQuartexCompressedAlphaRaw, kQuartexPvrtc, 32, 16), 8u * 4 * 8);
    EXPECT_EQ(QuartexContainer::RawLength(kQuartexRGB565Raw, 0, 8, 2), 32u);
}

// Chunks per encoding: packed DXT1 2, DXT5 4; PVRTC and ETC1 3; ETC2 (version 3 on) 3 or 6, one
// more with a mode stream.
TEST(QuartexLayout, ChunkCountsByFormatAndVersion) {
    struct Row {
        uint8_t format, version;
        int counts[4];
    };
    for (const Row& r :
         {Row{kQuartexCompressed, 2, {2, 3, 3, 0}}, Row{kQuartexCompressed, 3, {2, 3, 3, 3}},
          Row{kQuartexCompressedModes, 3, {2, 3, 3, 4}}, Row{kQuartexCompressedAlpha, 3, {4, 3, 3, 6}},
          Row{kQuartexCompressedAlphaYCoCg, 1, {4, 3, 3, 0}}, Row{kQuartexCompressedAlphaModes, 3, {4, 3, 3, 7}},
          Row{kQuartexCompressedAlphaRaw, 3, {1, 1, 1, 1}}, Row{kQuartexRGBA, 3, {1, 0, 0, 0}}})
        for (int e = 0; e < 4; ++e)
            EXPECT_EQ(QuartexContainer::ChunkCount(r.format, r.version, e), r.counts[e]) << int(r.format) << " " << e;
}

// A cube map walks six faces; a level whose chunks are all absent is present but empty and the
// next one is still read; a chunk that runs past the end is incomplete, and length fields beyond
// the end read as 0.
TEST(QuartexLayout, CubeFacesEmptyLevelsAndTheFilesEnd) {
    QuartexWriter cube;
    cube.cube = true;
    cube.format = kQuartexRGBA4444Raw;
    cube.log2Width = cube.log2Height = 1;
    cube.levels = 2;
    for (int face = 0; face < 6; ++face) {
        cube.chunks.push_back(face == 2 ? "" : std::string(8, char('a' + face)));
        cube.chunks.push_back(std::string(2, char('A' + face)));
    }
    QuartexContainer container;
    const auto faces = Layout(cube.Bytes(), &container);
    ASSERT_EQ(faces.size(), 12u);
    EXPECT_FALSE(faces[4].encodings[0].present());
    EXPECT_TRUE(faces[5].encodings[0].present());
    EXPECT_EQ(faces[11].face, 5u);
    EXPECT_EQ(faces[11].encodings[0].chunks[0].length, 2u);

    QuartexWriter cut;
    cut.levels = 2;
    cut.chunks = {std::string(32, 'd'), std::string(32, 'p')};
    std::string bytes = cut.Bytes();
    bytes.resize(bytes.size() - 10);
    // The stated length is the file's own again, so that the file is valid, and its last chunk
    // claims 10 bytes more than there are.
    const uint64_t length = bytes.size() - 12;
    for (int i = 0; i < 4; ++i) bytes[size_t(8 + i)] = char((length >> (8 * (3 - i))) & 0xFF);
    const auto levels = Layout(bytes, &container);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_TRUE(levels[0].encodings[0].chunks[0].complete);
    EXPECT_FALSE(levels[0].encodings[1].chunks[0].complete);
    for (const QuartexEncodingChunks& e : levels[1].encodings) EXPECT_FALSE(e.present());
}

std::vector<uint8_t> ReadData(const std::string& name) {
    const char* folder = std::getenv("QUENTH_TEST_DATA");
    std::ifstream in(std::string(folder != nullptr ? folder : "data") + "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Fields that xz packed (with and without literal position bits) unpack to their bytes; asking
// for fewer gives their start; more than the stream holds, a chunk under 5 bytes or bad
// properties fail.
TEST(QuartexLzma, UnpacksWhatXzPacked) {
    const std::vector<uint8_t> plain = ReadData("fields.bin");
    ASSERT_EQ(plain.size(), 1024u);
    for (const char* name : {"fields.lzma", "fields-lp2.lzma"}) {
        const std::vector<uint8_t> packed = ReadData(name);
        ASSERT_GT(packed.size(), 5u) << name;
        std::vector<uint8_t> out;
        EXPECT_TRUE(QuartexUnpackLzma(packed.data(), packed.size(), plain.size(), &out)) << name;
        EXPECT_EQ(out, plain) << name;
        EXPECT_TRUE(QuartexUnpackLzma(packed.data(), packed.size(), 100, &out)) << name;
        EXPECT_EQ(out, std::vector<uint8_t>(plain.begin(), plain.begin() + 100)) << name;
        EXPECT_FALSE(QuartexUnpackLzma(packed.data(), packed.size(), plain.size() + 1, &out)) << name;
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(QuartexUnpackLzma(packed.data(), packed.size() / 2, plain.size(), &out)) << name;
    }
    const std::vector<uint8_t> packed = ReadData("fields.lzma");
    std::vector<uint8_t> out;
    EXPECT_FALSE(QuartexUnpackLzma(packed.data(), 4, 1, &out));
    // A dictionary of 4 GiB in the properties decodes the same, without reserving 4 GiB.
    std::vector<uint8_t> hugeDictionary = packed;
    for (int i = 1; i < 5; ++i) hugeDictionary[size_t(i)] = 0xFF;
    EXPECT_TRUE(QuartexUnpackLzma(hugeDictionary.data(), hugeDictionary.size(), plain.size(), &out));
    EXPECT_EQ(out, plain);
    std::vector<uint8_t> badProperties = packed;
    badProperties[0] = 0xFF;
    EXPECT_FALSE(QuartexUnpackLzma(badProperties.data(), badProperties.size(), 16, &out));
}

}  // namespace
