// Lossless bitmap records: each pixel format decoded to premultiplied 32-bit pixels, indexed ones
// also kept indexed, records that must be refused, and bitmaps defined in a movie as characters of
// the dictionary.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <zlib.h>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SCharacter.h"
#include "core/splay/DwzTags.h"
#include "core/splay/LosslessBits.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzScenes.h"
#include "dwz/DwzWriter.h"

namespace {

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(size);
    EXPECT_EQ(compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
    packed.resize(size);
    return packed;
}

// A record body after the id: format, size, the colour count byte when given (>= 0), the stream.
std::vector<uint8_t> Record(uint8_t format, int32_t width, int32_t height, int32_t colorsLessOne,
                            const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> body{format, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                              static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8)};
    if (colorsLessOne >= 0) body.push_back(static_cast<uint8_t>(colorsLessOne));
    body.insert(body.end(), stream.begin(), stream.end());
    return body;
}

std::vector<uint32_t> Pixels(SBitmap& bitmap) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(bitmap.GetBits() + y * bitmap.GetRowBytes());
        out.insert(out.end(), row, row + bitmap.GetWidth());
    }
    return out;
}

TEST(LosslessBitsTest, EachFormatDecodesToPremultipliedPixels) {
    struct Case {
        const char* what;
        bool withAlpha;
        std::vector<uint8_t> body;
        int32_t width;
        std::vector<uint32_t> expected;
        bool transparent;
    };
    const std::vector<Case> cases = {
        {"32-bit with alpha, premultiplied as stored",
         true,
         Record(kBitsFormat32, 2, 1, -1, Deflate({0xFF, 0x10, 0x20, 0x30, 0x80, 0x40, 0x20, 0x10})),
         2,
         {0xFF102030u, 0x80402010u},
         true},
        {"32-bit with alpha: a colour above its alpha is cut to it",
         true,
         Record(kBitsFormat32, 1, 1, -1, Deflate({0x40, 0xFF, 0x20, 0x50})),
         1,
         {0x40402040u},
         true},
        {"32-bit without alpha: the alpha byte is unused",
         false,
         Record(kBitsFormat32, 1, 1, -1, Deflate({0x00, 0x11, 0x22, 0x33})),
         1,
         {0xFF112233u},
         false},
        // Three indices in a row padded to four bytes; index 5 lies past the table.
        {"indexed RGB, rows padded",
         false,
         Record(kBitsFormatIndexed, 3, 2, 1, Deflate({0xFF, 0, 0, 0, 0, 0xFF, 0, 1, 5, 9, 1, 1, 0, 9})),
         3,
         {0xFFFF0000u, 0xFF0000FFu, 0u, 0xFF0000FFu, 0xFF0000FFu, 0xFFFF0000u},
         true},
        {"indexed RGBA",
         true,
         Record(kBitsFormatIndexed, 1, 1, 0, Deflate({0x20, 0x10, 0x00, 0x40, 0, 0, 0, 0})),
         1,
         {0x40201000u},
         true},
        // 0x7C00 is pure red, 0x03E0 green; two pixels fill the row's four bytes.
        {"15-bit, big-endian",
         false,
         Record(kBitsFormat15, 2, 1, -1, Deflate({0x7C, 0x00, 0x03, 0xE0})),
         2,
         {0xFFFF0000u, 0xFF00FF00u},
         false},
    };
    for (const Case& c : cases) {
        SBitmap bitmap;
        ASSERT_TRUE(DecodeLosslessBits(c.body.data(), static_cast<int32_t>(c.body.size()), c.withAlpha, &bitmap))
            << c.what;
        EXPECT_EQ(bitmap.GetFormat(), SBitmap::kFormat32Bit) << c.what;
        EXPECT_EQ(bitmap.GetWidth(), c.width) << c.what;
        EXPECT_EQ(Pixels(bitmap), c.expected) << c.what;
        EXPECT_EQ(bitmap.m_hasTransparency, c.transparent) << c.what;
        EXPECT_EQ(bitmap.m_allOpaque, !c.transparent) << c.what;
    }
}

TEST(LosslessBitsTest, BadRecordsAreRefused) {
    const std::vector<uint8_t> twoPixels = Deflate(std::vector<uint8_t>(8, 0xFF));
    std::vector<uint8_t> cut = Record(kBitsFormat32, 2, 1, -1, twoPixels);
    cut.resize(cut.size() - twoPixels.size() + 3);  // the stream's header and one byte
    struct Case {
        const char* what;
        bool withAlpha;
        std::vector<uint8_t> body;
    };
    const std::vector<Case> cases = {
        {"shorter than its head", true, {kBitsFormat32, 1, 0, 1}},
        {"indexed without its colour count", true, Record(kBitsFormatIndexed, 1, 1, -1, {})},
        {"unknown format", true, Record(7, 2, 1, -1, twoPixels)},
        {"15-bit with alpha", true, Record(kBitsFormat15, 2, 1, -1, twoPixels)},
        {"zero width", true, Record(kBitsFormat32, 0, 1, -1, twoPixels)},
        {"beyond the pixel limit", true, Record(kBitsFormat32, 0xFFFF, 0xFFFF, -1, twoPixels)},
        {"fewer pixels than its size", true, Record(kBitsFormat32, 2, 2, -1, twoPixels)},
        {"a cut stream", true, cut},
        {"not a stream", true, Record(kBitsFormat32, 2, 1, -1, std::vector<uint8_t>(16, 0xAB))},
        {"an indexed table without its rows", false, Record(kBitsFormatIndexed, 4, 4, 0, Deflate({1, 2, 3}))},
    };
    for (const Case& c : cases) {
        SBitmap bitmap;
        EXPECT_FALSE(DecodeLosslessBits(c.body.data(), static_cast<int32_t>(c.body.size()), c.withAlpha, &bitmap))
            << c.what;
        EXPECT_EQ(bitmap.GetWidth(), 0) << c.what;
    }
}

void Load(ScriptPlayer* movie, const std::vector<uint8_t>& bytes) {
    movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
    movie->FinishData();
    movie->SetDataComplete(true, 8);
}

// The writer's indexed records (with and without alpha, a width that pads its rows) read back as
// the same pixels; kept indexed they hold the indices and the colours as the table, and only an
// indexed record can be kept so.
TEST(LosslessBitsTest, IndexedRecordsOfTheWriterDecodeAsPixelsOrKeptIndexed) {
    const std::vector<uint32_t> colors{0xFF00FF00u, 0x00000000u, 0x80400000u};
    const std::vector<uint8_t> indices{0, 1, 2, 2, 1, 0};
    for (const bool withAlpha : {true, false}) {
        DwzWriter movie(8, SRECT{0, 2000, 0, 2000}, 12 << 8);
        movie.DefineBitsIndexed(5, 3, 2, colors, indices, withAlpha);
        movie.ShowFrame();
        const std::vector<uint8_t> tags = movie.Finish(false);
        CorePlayer player;
        DisplayList display(&player);
        ScriptPlayer loaded(&player);
        loaded.SetDisplayList(&display, true);
        Load(&loaded, tags);
        SCharacter* ch = loaded.FindCharacter(5);
        ASSERT_NE(ch, nullptr);
        ASSERT_NE(ch->bitmap, nullptr) << withAlpha;
        EXPECT_EQ(ch->tagCode, withAlpha ? kTagDefineBitsLossless2 : kTagDefineBitsLossless);
        // Without alpha the table's colours are opaque.
        std::vector<uint32_t> expected;
        for (uint8_t i : indices) expected.push_back(withAlpha ? colors[i] : colors[i] | 0xFF000000u);
        EXPECT_EQ(Pixels(*ch->bitmap), expected) << withAlpha;

        SBitmap indexed;
        ASSERT_TRUE(DecodeLosslessBits(ch->data, ch->dataLength, withAlpha, &indexed, true)) << withAlpha;
        EXPECT_EQ(indexed.GetFormat(), SBitmap::kFormat8BitIndexed);
        for (int32_t y = 0; y < 2; ++y) {
            for (int32_t x = 0; x < 3; ++x)
                EXPECT_EQ(indexed.GetBits()[y * indexed.GetRowBytes() + x], indices[static_cast<size_t>(y * 3 + x)]);
        }
        int32_t count = 0;
        std::memcpy(&count, indexed.GetColorTable(), sizeof count);
        ASSERT_EQ(count, 3);
        for (int32_t i = 0; i < count; ++i) {
            uint32_t entry = 0;
            std::memcpy(&entry, indexed.GetColorTable() + SBitmap::kColorTableHeader + 4 * i, sizeof entry);
            EXPECT_EQ(entry, withAlpha ? colors[static_cast<size_t>(i)] : colors[static_cast<size_t>(i)] | 0xFF000000u)
                << i;
        }
        EXPECT_EQ(indexed.m_hasTransparency, withAlpha);
    }
    const std::vector<uint8_t> pixels = Record(kBitsFormat32, 1, 1, -1, Deflate({0xFF, 1, 2, 3}));
    SBitmap refused;
    EXPECT_FALSE(DecodeLosslessBits(pixels.data(), static_cast<int32_t>(pixels.size()), true, &refused, true));
    EXPECT_EQ(refused.GetWidth(), 0);
}

// The writer's bitmap (the committed movie) is a character with its pixels; a broken record is a character without
// pixels and what follows it still loads.
TEST(LosslessBitsTest, MoviesDefineBitmapCharacters) {
    using S = DwzBitmapFills;
    CorePlayer player;
    DisplayList display(&player);
    ScriptPlayer movie(&player);
    movie.SetDisplayList(&display, true);
    std::ifstream in(std::string(SPLAY_TEST_DATA) + "/bitmap_fills.dwz", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, MakeDwzScene("bitmap-fills", false));  // the committed movie is today's
    Load(&movie, bytes);
    SCharacter* ch = movie.FindCharacter(S::kBitmapId);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->type, SCharacter::kBitmapObject);
    EXPECT_EQ(ch->tagCode, kTagDefineBitsLossless2);
    ASSERT_NE(ch->bitmap, nullptr);
    std::vector<uint32_t> expected;
    for (int32_t y = 0; y < S::kBitmapSize; ++y) {
        for (int32_t x = 0; x < S::kBitmapSize; ++x) expected.push_back(S::Pixel(x, y));
    }
    EXPECT_EQ(Pixels(*ch->bitmap), expected);
    EXPECT_TRUE(ch->bitmap->m_hasTransparency);
    // A placed bitmap covers its pixels.
    EXPECT_EQ(ch->bounds, (SRECT{0, S::kBitmapSize * 20, 0, S::kBitmapSize * 20}));

    DwzWriter broken(8, SRECT{0, 2000, 0, 2000}, 12 << 8);
    std::vector<uint8_t> body{9, 0};
    const std::vector<uint8_t> record = Record(kBitsFormat32, 4, 4, -1, Deflate({1, 2, 3, 4}));
    body.insert(body.end(), record.begin(), record.end());
    broken.Tag(kTagDefineBitsLossless, body);
    DwzShapeWriter square(kTagDefineShape3);
    square.AddSolidFill(0xFF00FF00u);
    broken.DefineShape(kTagDefineShape3, 10, SRECT{0, 100, 0, 100}, square);
    broken.ShowFrame();
    CorePlayer player2;
    DisplayList display2(&player2);
    ScriptPlayer movie2(&player2);
    movie2.SetDisplayList(&display2, true);
    Load(&movie2, broken.Finish(false));
    SCharacter* bad = movie2.FindCharacter(9);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->type, SCharacter::kBitmapObject);
    EXPECT_EQ(bad->bitmap, nullptr);
    ASSERT_NE(movie2.FindCharacter(10), nullptr);
    EXPECT_EQ(movie2.FindCharacter(10)->type, SCharacter::kShape);
}

}  // namespace
