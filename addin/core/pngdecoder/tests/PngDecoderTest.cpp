// The PNG decoder against libpng on files of every colour type, depth and interlace written by
// libpng and by ImageMagick, with tRNS and gAMA applied as the runtime does and alpha
// premultiplied ((c a) >> 8); damaged files as pngcheck sees them; hand-made chunks for the edges.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/pngdecoder/PngDecoder.h"
#include "core/sobject/SBitmap.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/TraceRecorder.h"
#include "testpeers/runprogram.h"

namespace {

using Bytes = std::string;

struct Image {
    int width = 0;
    int height = 0;
    int colorType = 0;
    int depth = 8;
    bool interlace = false;
    std::vector<uint16_t> samples;  // channels per pixel, row by row (palette: indices)
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;
    int trnsGrey = -1;
    int trnsRgb[3] = {-1, -1, -1};
    int gamma = 0;  // gAMA value, 0: none
};

int Channels(int colorType) { return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1; }

Image MakeImage(int width, int height, int colorType, int depth, bool interlace, uint32_t seed) {
    Image image;
    image.width = width;
    image.height = height;
    image.colorType = colorType;
    image.depth = depth;
    image.interlace = interlace;
    const int channels = Channels(colorType);
    const int maxValue = (1 << depth) - 1;
    uint32_t state = seed;
    if (colorType == 3) {
        for (int i = 0; i < (1 << depth); ++i)
            image.palette.push_back({static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i * 11),
                                     static_cast<png_byte>(i * 5 + 40)});
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                state = state * 1664525u + 1013904223u;
                int value = static_cast<int>((x * 7 + y * 13 + c * 29 + (state >> 29)) % (maxValue + 1));
                // Alpha gets its full range: opaque, transparent and everything between.
                if ((colorType == 4 || colorType == 6) && c == channels - 1)
                    value = (x + y) % 5 == 0   ? 0
                            : (x + y) % 5 == 1 ? maxValue
                                               : static_cast<int>(state >> 16) & maxValue;
                if (colorType == 3) value %= static_cast<int>(image.palette.size());
                image.samples.push_back(static_cast<uint16_t>(value));
            }
    return image;
}

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<Bytes*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void Flush(png_structp) {}

// libpng's encoding of the image, in small IDAT chunks.
Bytes WritePng(const Image& image) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, WriteBytes, Flush);
    png_set_compression_buffer_size(png, 256);
    png_set_IHDR(png, info, image.width, image.height, image.depth, image.colorType,
                 image.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    if (!image.palette.empty()) png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
    png_color_16 key{};
    if (!image.paletteAlpha.empty())
        png_set_tRNS(png, info, image.paletteAlpha.data(), static_cast<int>(image.paletteAlpha.size()), nullptr);
    if (image.trnsGrey >= 0) {
        key.gray = static_cast<png_uint_16>(image.trnsGrey);
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (image.trnsRgb[0] >= 0) {
        key.red = static_cast<png_uint_16>(image.trnsRgb[0]);
        key.green = static_cast<png_uint_16>(image.trnsRgb[1]);
        key.blue = static_cast<png_uint_16>(image.trnsRgb[2]);
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (image.gamma != 0) png_set_gAMA_fixed(png, info, image.gamma);
    png_write_info(png, info);
    const int channels = Channels(image.colorType);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<std::vector<png_byte>> rows(static_cast<size_t>(image.height), std::vector<png_byte>(rowBytes));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const uint16_t v = image.samples[(static_cast<size_t>(y) * image.width + x) * channels + c];
                auto& row = rows[static_cast<size_t>(y)];
                const size_t index = static_cast<size_t>(x) * channels + c;
                if (image.depth == 16) {
                    row[index * 2] = static_cast<png_byte>(v >> 8);
                    row[index * 2 + 1] = static_cast<png_byte>(v);
                } else if (image.depth == 8) {
                    row[index] = static_cast<png_byte>(v);
                } else {
                    const size_t bit = index * image.depth;
                    row[bit / 8] |= static_cast<png_byte>(v << (8 - image.depth - bit % 8));
                }
            }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct ReadState {
    const Bytes* bytes;
    size_t at;
};
void ReadBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (state->at + length > state->bytes->size()) png_error(png, "short");
    std::memcpy(data, state->bytes->data() + state->at, length);
    state->at += length;
}

// What the runtime must show: libpng's 8-bit RGBA (16-bit samples cut to their high byte, the
// palette's tRNS as alpha, and the colour key of grey and truecolour files as libpng applies it,
// to the stored samples of every depth), its gamma table, and alpha premultiplied.
std::vector<uint32_t> Expected(const Bytes& file, int version) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ReadState state{&file, 0};
    png_set_read_fn(png, &state, ReadBytes);
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    png_bytep trans = nullptr;
    int transCount = 0;
    png_color_16p keyColor = nullptr;
    const bool keyed =
        png_get_tRNS(png, info, &trans, &transCount, &keyColor) != 0 && (colorType == 0 || colorType == 2);
    double gammaValue = 0;
    uint8_t table[256] = {};
    png_fixed_point fixedGamma = 0;
    if (png_get_gAMA_fixed(png, info, &fixedGamma) != 0) {
        gammaValue = 1 / (fixedGamma / 100000.0 * 2.2);
        if (version >= 13 && std::fabs(gammaValue - 1) < 0.05) gammaValue = 1;
        for (int k = 0; k < 256; ++k)
            table[k] = static_cast<uint8_t>(std::pow(k / (version >= 13 ? 255.0 : 256.0), gammaValue) * 255);
    }
    if (colorType == 3) png_set_palette_to_rgb(png);
    if ((colorType == 3 && transCount > 0) || keyed) png_set_tRNS_to_alpha(png);
    if (colorType == 0 && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_strip_16(png);
    if (colorType == 0 || colorType == 4) png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    std::vector<png_byte> rgba(static_cast<size_t>(width) * height * 4);
    std::vector<png_bytep> rows;
    for (png_uint_32 y = 0; y < height; ++y) rows.push_back(&rgba[static_cast<size_t>(y) * width * 4]);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::vector<uint32_t> out;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        uint32_t r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
        const uint32_t a = rgba[i + 3];
        if (table[255] != 0) r = table[r], g = table[g], b = table[b];
        if (a == 0)
            out.push_back(0);
        else if (a == 255)
            out.push_back(a << 24 | r << 16 | g << 8 | b);
        else
            out.push_back(a << 24 | ((r * a) >> 8) << 16 | ((g * a) >> 8) << 8 | ((b * a) >> 8));
    }
    return out;
}

struct Decoded {
    bool header = false;
    bool ok = false;
    bool hasPixels = false;
    bool transparent = false;
    // The decoder's mark that every pixel is opaque.
    bool opaque = false;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

Decoded DecodePng(const Bytes& file, int version = 13) {
    CorePlayer player;
    player.SetCurrentDwzVersion(version);
    SBitmap bitmap;
    PngDecoder decoder(reinterpret_cast<const uint8_t*>(file.data()), static_cast<uint32_t>(file.size()), &bitmap,
                       &player);
    Decoded out;
    out.header = decoder.ReadHeader();
    if (out.header) out.ok = decoder.Decode();
    out.hasPixels = bitmap.GetWidth() > 0;
    if (!out.hasPixels) return out;
    out.width = bitmap.GetWidth();
    out.height = bitmap.GetHeight();
    out.transparent = bitmap.m_hasTransparency;
    out.opaque = bitmap.m_allOpaque;
    const uint8_t* bits = bitmap.GetBits();
    for (int y = 0; y < out.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(bits + static_cast<size_t>(y) * bitmap.GetRowBytes());
        out.pixels.insert(out.pixels.end(), row, row + out.width);
    }
    return out;
}

void ExpectPixels(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& expected, int width) {
    ASSERT_EQ(ours.size(), expected.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(ours[i], expected[i]) << "pixel " << i % width << "," << i / width << std::hex << " " << ours[i]
                                        << " vs " << expected[i];
}

TEST(PngDecoderTest, EveryColourTypeDepthAndInterlaceMatchesLibpng) {
    const std::pair<int, int> kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                                         {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    const std::pair<int, int> sizes[] = {{1, 1}, {13, 9}, {33, 17}};
    for (auto [colorType, depth] : kinds)
        for (bool interlace : {false, true})
            for (auto [width, height] : sizes)
                for (int extra = 0; extra < 3; ++extra) {
                    SCOPED_TRACE(::testing::Message()
                                 << "type " << colorType << " depth " << depth << " interlace " << interlace << " "
                                 << width << "x" << height << " extra " << extra);
                    Image image = MakeImage(width, height, colorType, depth, interlace, 3 + extra);
                    // extra 1: transparency; extra 2: transparency and gamma.
                    if (extra >= 1) {
                        const int top = (1 << depth) - 1;
                        if (colorType == 3)
                            for (size_t i = 0; i < image.palette.size() && i < 5; ++i)
                                image.paletteAlpha.push_back(static_cast<uint8_t>(i * 60));
                        if (colorType == 0) image.trnsGrey = image.samples[0] & top;
                        if (colorType == 2)
                            for (int c = 0; c < 3; ++c) image.trnsRgb[c] = image.samples[static_cast<size_t>(c)];
                    }
                    if (extra == 2) image.gamma = 55555;
                    const Bytes file = WritePng(image);
                    const Decoded ours = DecodePng(file);
                    ASSERT_TRUE(ours.header);
                    ASSERT_TRUE(ours.ok);
                    ASSERT_EQ(ours.width, width);
                    EXPECT_EQ(ours.transparent, colorType >= 4 || extra >= 1);
                    ExpectPixels(ours.pixels, Expected(file, 13), width);
                    // Marked opaque exactly when no pixel lets anything through.
                    const bool everyAlpha255 = std::all_of(ours.pixels.begin(), ours.pixels.end(),
                                                           [](uint32_t p) { return (p >> 24) == 0xFF; });
                    EXPECT_EQ(ours.opaque, everyAlpha255);
                    if (colorType == 2 && extra == 0) EXPECT_TRUE(ours.opaque);
                    if (extra == 2) ExpectPixels(DecodePng(file, 12).pixels, Expected(file, 12), width);
                }
}

std::string ImageMagick() {
    for (const char* path : {"/usr/bin/convert-im6.q16", "/usr/bin/magick"})
        if (access(path, X_OK) == 0) return path;
    ADD_FAILURE() << "ImageMagick is not installed (tools/install-deps)";
    return "/bin/false";
}

Bytes RunTool(const std::vector<std::string>& command, int* status = nullptr) {
    const auto result = quenth::testpeers::RunProgram(command, std::chrono::seconds(60));
    if (status != nullptr)
        *status = result.exit_code;
    else
        EXPECT_EQ(result.exit_code, 0) << result.Describe();
    return result.output;
}

TEST(PngDecoderTest, ImageMagickFilesMatchLibpng) {
    const std::vector<std::vector<std::string>> outputs = {
        {"PNG8:-"},
        {"PNG24:-"},
        {"PNG32:-"},
        {"PNG48:-"},
        {"PNG64:-"},
        {"-colorspace", "Gray", "-depth", "8", "PNG:-"},
        {"-colorspace", "Gray", "-depth", "16", "PNG:-"},
        {"-colorspace", "Gray", "-depth", "2", "PNG:-"},
        {"-colors", "16", "PNG8:-"},
        {"-interlace", "PNG", "PNG32:-"},
        {"-interlace", "PNG", "-colors", "7", "PNG8:-"},
        {"-transparent", "white", "PNG8:-"},
    };
    for (const auto& output : outputs) {
        std::vector<std::string> command = {ImageMagick(), "-size",    "37x21", "gradient:#ff0000-#2040ff",
                                            "(",           "-size",    "37x21", "radial-gradient:white-none",
                                            ")",           "-compose", "over",  "-composite"};
        command.insert(command.end(), output.begin(), output.end());
        SCOPED_TRACE(command.back());
        const Bytes file = RunTool(command);
        ASSERT_GT(file.size(), 8u);
        const Decoded ours = DecodePng(file);
        ASSERT_TRUE(ours.ok);
        ExpectPixels(ours.pixels, Expected(file, 13), ours.width);
    }
}

// Hand-made files: chunks with their CRCs around zlib data of raw filtered rows.
Bytes Chunk(const char* type, const Bytes& data) {
    Bytes out;
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(length >> shift));
    const Bytes body = std::string(type, 4) + data;
    out += body;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(crc >> shift));
    return out;
}

Bytes Be32(uint32_t v) {
    Bytes out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
    return out;
}

Bytes Header(uint32_t width, uint32_t height, int depth, int colorType, int interlace = 0) {
    Bytes data = Be32(width) + Be32(height);
    data += {static_cast<char>(depth), static_cast<char>(colorType), 0, 0, static_cast<char>(interlace)};
    return "\x89PNG\r\n\x1A\n" + Chunk("IHDR", data);
}

Bytes Compressed(const Bytes& raw) {
    uLongf size = compressBound(raw.size());
    Bytes out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    out.resize(size);
    return out;
}

const Bytes kEnd = Chunk("IEND", "");

TEST(PngDecoderTest, EdgeCasesOfHandMadeFiles) {
    {
        SCOPED_TRACE("palette of 10, index 12 is transparent black");
        Bytes palette;
        for (int i = 0; i < 10; ++i) palette += {static_cast<char>(i), 0x40, 0x50};
        const Bytes file = Header(2, 1, 8, 3) + Chunk("PLTE", palette) + Chunk("IDAT", Compressed({0, 12, 3})) + kEnd;
        const Decoded ours = DecodePng(file);
        ASSERT_TRUE(ours.ok);
        EXPECT_EQ(ours.pixels, (std::vector<uint32_t>{0, 0xFF034050u}));
        EXPECT_FALSE(ours.opaque);
    }
    {
        SCOPED_TRACE("grey 16 with key 0x1234: that sample alone, not its high byte's others");
        Bytes raw = {0};
        for (uint16_t v : {0x1234, 0x1200, 0x12FF, 0x1300, 0x1134, 0x3412})
            raw += {static_cast<char>(v >> 8), static_cast<char>(v)};
        const Bytes file = Header(6, 1, 16, 0) + Chunk("tRNS", {0x12, 0x34}) + Chunk("IDAT", Compressed(raw)) + kEnd;
        const Decoded ours = DecodePng(file);
        ASSERT_TRUE(ours.ok);
        EXPECT_EQ(ours.pixels,
                  (std::vector<uint32_t>{0, 0xFF121212u, 0xFF121212u, 0xFF131313u, 0xFF111111u, 0xFF343434u}));
        EXPECT_TRUE(ours.transparent);
    }
    {
        SCOPED_TRACE("truecolour 16 with a key: all three samples in full");
        Bytes raw = {0};
        for (uint16_t v : {0x1234, 0x5678, 0x9ABC, 0x1234, 0x5678, 0x9ABD, 0x1235, 0x5678, 0x9ABC})
            raw += {static_cast<char>(v >> 8), static_cast<char>(v)};
        const Bytes key = {0x12, 0x34, 0x56, 0x78, static_cast<char>(0x9A), static_cast<char>(0xBC)};
        const Bytes file = Header(3, 1, 16, 2) + Chunk("tRNS", key) + Chunk("IDAT", Compressed(raw)) + kEnd;
        const Decoded ours = DecodePng(file);
        ASSERT_TRUE(ours.ok);
        EXPECT_EQ(ours.pixels, (std::vector<uint32_t>{0, 0xFF12569Au, 0xFF12569Au}));
        EXPECT_FALSE(ours.opaque);
    }
    {
        SCOPED_TRACE("red 200 at alpha 128 is 100");
        const Bytes file = Header(1, 1, 8, 6) +
                           Chunk("IDAT", Compressed({0, static_cast<char>(200), 0, 0, static_cast<char>(128)})) + kEnd;
        EXPECT_EQ(DecodePng(file).pixels, (std::vector<uint32_t>{0x80640000u}));
    }
    {
        SCOPED_TRACE("gAMA 45455 at version 13 is the identity");
        Bytes raw = {0};
        for (int v : {0, 1, 77, 128, 254, 255}) raw += {static_cast<char>(v)};
        const Bytes file = Header(6, 1, 8, 0) + Chunk("gAMA", Be32(45455)) + Chunk("IDAT", Compressed(raw)) + kEnd;
        EXPECT_EQ(DecodePng(file).pixels, (std::vector<uint32_t>{0xFF000000u, 0xFF010101u, 0xFF4D4D4Du, 0xFF808080u,
                                                                 0xFFFEFEFEu, 0xFFFFFFFFu}));
        // Version 12 divides by 256: 255 itself no longer maps to 255.
        EXPECT_EQ(DecodePng(file, 12).pixels.back(), 0xFFFEFEFEu);
    }
    {
        SCOPED_TRACE("interlaced 1x1: pass 1 alone");
        const Bytes file = Header(1, 1, 8, 2, 1) + Chunk("IDAT", Compressed({0, 1, 2, 3})) + kEnd;
        EXPECT_EQ(DecodePng(file).pixels, (std::vector<uint32_t>{0xFF010203u}));
    }
    {
        SCOPED_TRACE("an empty IDAT before the data");
        const Bytes file = Header(1, 1, 8, 0) + Chunk("IDAT", "") + Chunk("IDAT", Compressed({0, 9})) + kEnd;
        EXPECT_EQ(DecodePng(file).pixels, (std::vector<uint32_t>{0xFF090909u}));
    }
}

TEST(PngDecoderTest, HeaderChecks) {
    const Bytes good = Header(4, 4, 8, 2) + Chunk("IDAT", Compressed(Bytes(4 * 13, '\0'))) + kEnd;
    struct Case {
        const char* name;
        Bytes file;
        int version;
        bool header;
    };
    const Case cases[] = {
        {"good", good, 13, true},
        {"signature", "\x88" + good.substr(1), 13, false},
        {"width 0", Header(0, 4, 8, 2) + kEnd, 13, false},
        {"width negative", Header(0x80000000u, 4, 8, 2) + kEnd, 13, false},
        {"3000 wide at version 9", Header(3000, 1, 8, 2) + kEnd, 9, false},
        {"3000 wide at version 10", Header(3000, 1, 8, 2) + kEnd, 10, true},
        {"palette of 16 bits", Header(4, 4, 16, 3) + kEnd, 13, false},
        {"RGB of 4 bits", Header(4, 4, 4, 2) + kEnd, 13, false},
        {"colour type 5", Header(4, 4, 8, 5) + kEnd, 13, false},
        {"interlace 2", Header(4, 4, 8, 2, 2) + kEnd, 13, false},
        {"IHDR not first", "\x89PNG\r\n\x1A\n" + Chunk("gAMA", Be32(1)) + good.substr(8), 13, false},
        {"only the signature", good.substr(0, 8), 13, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorePlayer player;
        player.SetCurrentDwzVersion(c.version);
        PngDecoder decoder(reinterpret_cast<const uint8_t*>(c.file.data()), static_cast<uint32_t>(c.file.size()),
                           nullptr, &player);
        EXPECT_EQ(decoder.ReadHeader(), c.header);
    }
}

int Pngcheck(const Bytes& file) {
    TempFolder folder;
    folder.Write("check.png", file);
    int status = 0;
    RunTool({"/usr/bin/pngcheck", folder.path() + "/check.png"}, &status);
    return status;
}

// What pngcheck calls damaged, and what the decoder makes of it: a bad CRC or a cut file ends the
// chunks, and what was inflated so far is the picture (the rest black, from zero samples); a
// broken zlib stream fails before the bitmap is touched.
TEST(PngDecoderTest, DamagedFilesAsPngcheckSeesThem) {
    const Bytes good = WritePng(MakeImage(40, 30, 2, 8, false, 9));
    const std::vector<uint32_t> full = Expected(good, 13);
    EXPECT_EQ(Pngcheck(good), 0);
    const size_t thirdData = good.find("IDAT", good.find("IDAT", good.find("IDAT") + 1) + 1);
    ASSERT_NE(thirdData, std::string::npos);
    Bytes badCrc = good;
    badCrc[thirdData + 10] ^= 0x55;
    Bytes cut = good.substr(0, thirdData + 100);
    for (const auto& [name, file] : {std::pair{"bad CRC", badCrc}, std::pair{"cut", cut}}) {
        SCOPED_TRACE(name);
        EXPECT_NE(Pngcheck(file), 0);
        TraceRecorder trace;
        const Decoded ours = DecodePng(file);
        ASSERT_TRUE(ours.ok);
        EXPECT_EQ(trace.contains("Corrupted PNG. Stopping decode\n"), name == std::string("bad CRC"));
        ASSERT_EQ(ours.pixels.size(), full.size());
        // Two chunks of 256 bytes hold the first rows; the last rows are zero samples.
        EXPECT_TRUE(std::equal(full.begin(), full.begin() + 40, ours.pixels.begin()));
        EXPECT_TRUE(
            std::all_of(ours.pixels.end() - 40, ours.pixels.end(), [](uint32_t p) { return p == 0xFF000000u; }));
    }
    {
        SCOPED_TRACE("broken zlib data with good CRCs");
        Bytes broken = Compressed(Bytes(4 * 13, '\x07'));
        broken[4] = static_cast<char>(0xFF);
        broken[5] = static_cast<char>(0xFF);
        const Bytes file = Header(4, 4, 8, 2) + Chunk("IDAT", broken) + kEnd;
        EXPECT_NE(Pngcheck(file), 0);
        const Decoded ours = DecodePng(file);
        EXPECT_TRUE(ours.header);
        EXPECT_FALSE(ours.ok);
        EXPECT_FALSE(ours.hasPixels);
    }
    {
        SCOPED_TRACE("the file ends right behind its only IDAT");
        const Bytes file = Header(1, 1, 8, 0) + Chunk("IDAT", Compressed({0, 9}));
        EXPECT_NE(Pngcheck(file), 0);
        const Decoded ours = DecodePng(file);
        EXPECT_TRUE(ours.ok);
        EXPECT_FALSE(ours.hasPixels);
    }
    {
        SCOPED_TRACE("a palette file without PLTE, a PLTE of 4 bytes, a tRNS of 3 bytes");
        const Bytes data = Chunk("IDAT", Compressed({0, 0}));
        EXPECT_FALSE(DecodePng(Header(1, 1, 8, 3) + data + kEnd).ok);
        EXPECT_FALSE(DecodePng(Header(1, 1, 8, 3) + Chunk("PLTE", "abcd") + data + kEnd).ok);
        EXPECT_FALSE(DecodePng(Header(1, 1, 8, 0) + Chunk("tRNS", "abc") + data + kEnd).ok);
        EXPECT_FALSE(DecodePng(Header(1, 1, 8, 0) + Chunk("gAMA", "abc") + data + kEnd).ok);
    }
}

}  // namespace
