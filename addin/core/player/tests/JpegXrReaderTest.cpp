// JPEG XR files loaded as images: files the reference encoder makes, drawn into bitmaps that must
// equal the reference decoder's pixels (premultiplied the way the reader premultiplies).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/jpegxr/JxrContainer.h"
#include "core/jpegxr/JxrImage.h"
#include "core/jpegxr/testing/JxrTestSupport.h"
#include "core/player/JpegXrReader.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/sobject/SBitmap.h"

namespace {

struct Reference {
    std::vector<uint8_t> file;
    TestImage pixels;  // what the reference decoder makes of the file, 8 bits a sample
};

// Encodes a picture with the reference encoder and decodes it with the reference decoder.
bool MakeReference(int width, int height, int channels, int maxValue, const std::string& args, Reference* out) {
    TempDir dir;
    TestImage source = MakePicture(width, height, channels, static_cast<uint32_t>(width * 7 + height), maxValue);
    const bool bmp = channels == 4;
    const std::string in = dir.File(bmp ? "in.bmp" : "in.pnm"), jxr = dir.File("out.jxr");
    const std::string ref = dir.File(bmp ? "ref.bmp" : "ref.pnm");
    if (!(bmp ? WriteBmp32(in, source) : WritePnm(in, source))) return false;
    if (RunTool("JxrEncApp -i " + in + " -o " + jxr + " " + args, dir.File("enc.log")) != 0) return false;
    if (RunTool("JxrDecApp -i " + jxr + " -o " + ref, dir.File("dec.log")) != 0) return false;
    if (!(bmp ? ReadBmp32(ref, &out->pixels) : ReadPnm(ref, &out->pixels))) return false;
    // The reference decoder writes 16-bit samples low byte first; the reader keeps their high bytes.
    if (out->pixels.maxValue > 255)
        for (uint16_t& s : out->pixels.samples) s = static_cast<uint16_t>(static_cast<uint16_t>(s >> 8 | s << 8) >> 8);
    return ReadFile(jxr, &out->file);
}

uint32_t Pixel(const SBitmap& bitmap, int x, int y) {
    const auto* row = reinterpret_cast<const uint32_t*>(const_cast<SBitmap&>(bitmap).GetBits() +
                                                        static_cast<size_t>(y) * bitmap.GetRowBytes());
    return row[x];
}

// The reader's pixel for a reference sample: interleaved alpha premultiplies with a shift, a
// separate alpha plane with rounding.
uint32_t Expected(const TestImage& image, int x, int y, bool separateAlpha) {
    const uint16_t* p = &image.samples[(static_cast<size_t>(y) * image.width + x) * image.channels];
    if (image.channels == 1) return 0xFF000000u | p[0] * 0x10101u;
    uint32_t c[3] = {p[0], p[1], p[2]}, a = 255;
    if (image.channels == 4) {
        a = p[3];
        for (uint32_t& v : c) v = separateAlpha ? (v * a + ((v * a) >> 8) + 1) >> 8 : v * a >> 8;
    }
    return a << 24 | c[0] << 16 | c[1] << 8 | c[2];
}

TEST(JpegXrReader, FormatsMatchReferenceDecoder) {
    struct Case {
        const char* name;
        int width, height, channels, maxValue;
        const char* args;
        bool transparent, separateAlpha;
    };
    const Case cases[] = {
        {"24bppRGB 20x20 (less than two macroblocks)", 20, 20, 3, 255, "-c 9 -f -l 0 -q 1", false, false},
        {"24bppRGB lossy overlap", 37, 21, 3, 255, "-c 9 -q 10", false, false},
        {"24bppBGR", 24, 24, 3, 255, "-c 0 -q 1", false, false},
        {"8bppGray", 33, 17, 1, 255, "-c 2 -q 1", false, false},
        {"48bppRGB", 24, 24, 3, 65535, "-c 10 -q 1", false, false},
        {"32bppBGRA interleaved alpha", 40, 24, 4, 255, "-c 22 -q 1 -a 3", true, false},
        {"32bppBGRA alpha plane", 40, 24, 4, 255, "-c 22 -q 1 -a 2", true, true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Reference ref;
        ASSERT_TRUE(MakeReference(tc.width, tc.height, tc.channels, tc.maxValue, tc.args, &ref));
        SBitmap bitmap;
        JpegXrReader reader(ref.file.data(), ref.file.size(), &bitmap, nullptr);
        bool separate = false;
        ASSERT_TRUE(reader.ReadHeader(&separate));
        EXPECT_EQ(reader.Width(), tc.width);
        EXPECT_EQ(reader.Height(), tc.height);
        EXPECT_EQ(reader.Transparent(), tc.transparent);
        EXPECT_EQ(separate, tc.separateAlpha);
        ASSERT_TRUE(reader.Decode());
        ASSERT_EQ(bitmap.GetWidth(), tc.width);
        ASSERT_EQ(bitmap.GetHeight(), tc.height);
        EXPECT_EQ(bitmap.m_hasTransparency, tc.transparent);
        int mismatches = 0;
        std::string first;
        for (int y = 0; y < tc.height; ++y)
            for (int x = 0; x < tc.width; ++x) {
                const uint32_t want = Expected(ref.pixels, x, y, tc.separateAlpha), got = Pixel(bitmap, x, y);
                if (want != got && mismatches++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y) + " want " + std::to_string(want) + " got " +
                            std::to_string(got);
            }
        EXPECT_EQ(mismatches, 0) << first;
    }
}

// The 32-bit value of a little-endian directory entry with the tag, or nullptr.
uint8_t* EntryValue(std::vector<uint8_t>& file, uint16_t tag) {
    const uint32_t ifd = file[4] | file[5] << 8 | file[6] << 16 | static_cast<uint32_t>(file[7]) << 24;
    const uint32_t count = file[ifd] | file[ifd + 1] << 8;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* entry = &file[ifd + 2 + 12 * i];
        if ((entry[0] | entry[1] << 8) == tag) return entry + 8;
    }
    return nullptr;
}

TEST(JpegXrReader, TruncatedImagePlaneDrawsItsUpperRows) {
    Reference ref;
    ASSERT_TRUE(MakeReference(64, 96, 3, 255, "-c 9 -f -l 0 -q 4 -d 3", &ref));
    std::vector<uint8_t> file = ref.file;
    uint8_t* offsetField = EntryValue(file, 0xBCC0);
    uint8_t* countField = EntryValue(file, 0xBCC1);
    ASSERT_NE(offsetField, nullptr);
    ASSERT_NE(countField, nullptr);
    const uint32_t offset =
        offsetField[0] | offsetField[1] << 8 | offsetField[2] << 16 | uint32_t{offsetField[3]} << 24;
    const uint32_t count = countField[0] | countField[1] << 8 | countField[2] << 16 | uint32_t{countField[3]} << 24;
    ASSERT_LE(uint64_t{offset} + count, file.size());

    // Beyond the bytes: refused.
    std::vector<uint8_t> cut(file.begin(), file.begin() + offset + count / 2);
    {
        SBitmap bitmap;
        JpegXrReader reader(cut.data(), cut.size(), &bitmap, nullptr);
        ASSERT_TRUE(reader.ReadHeader());
        EXPECT_FALSE(reader.Decode());
    }
    // A codestream that ends early: the rows before its end are drawn.
    const uint32_t half = count / 2;
    for (int i = 0; i < 4; ++i) countField[i] = static_cast<uint8_t>(half >> (8 * i));
    cut.assign(file.begin(), file.begin() + offset + half);
    SBitmap bitmap;
    JpegXrReader reader(cut.data(), cut.size(), &bitmap, nullptr);
    ASSERT_TRUE(reader.ReadHeader());
    ASSERT_TRUE(reader.Decode());
    ASSERT_EQ(bitmap.GetHeight(), 96);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(Pixel(bitmap, x, y), Expected(ref.pixels, x, y, false)) << x << "," << y;
    EXPECT_NE(Pixel(bitmap, 10, 95), Expected(ref.pixels, 10, 95, false));
}

// Luma and chroma planes of a YCC image, chroma subsampled as the format has it.
struct YccPlanes {
    int format = kJxrYuv444, width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
    std::vector<int32_t> plane[3];
    int32_t At(int c, int x, int y) const { return plane[c][size_t(y) * size_t(c ? chromaWidth : width) + size_t(x)]; }
};

// The encoder's input: planar for the subsampled formats (chroma macroblocks 8 wide, 4:2:0 also 8
// high), pixel-interleaved for 4:4:4.
void FillYccBlock(JxrImage* image, int mbColumn, int mbRow, int32_t* block) {
    const YccPlanes& src = *static_cast<const YccPlanes*>(image->UserData());
    const bool sub = src.format != kJxrYuv444;
    for (int c = 0; c < 3; c++) {
        const int mbW = c && sub ? 8 : 16, mbH = c && src.format == kJxrYuv420 ? 8 : 16;
        const int w = c ? src.chromaWidth : src.width, h = c ? src.chromaHeight : src.height;
        for (int y = 0; y < mbH; y++)
            for (int x = 0; x < mbW; x++) {
                const int px = mbColumn * mbW + x, py = mbRow * mbH + y;
                const int32_t v = px < w && py < h ? src.At(c, px, py) : 0;
                if (sub)
                    block[c * 256 + y * mbW + x] = v;
                else
                    block[(y * 16 + x) * 3 + c] = v;
            }
    }
}

int FloorHalf(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// One image coded losslessly by our encoder from the block input's planes; empty when coding
// failed.
template <class PixelFormat, class Internal, class Output, class BlockInput>
std::vector<uint8_t> EncodeLossless(int width, int height, PixelFormat pixelFormat, Internal internal, int channels,
                                    Output output, BlockInput input, void* planes) {
    JxrContainer* container = JxrContainer::Create();
    container->BeginFile();
    container->AddImage();
    container->SetPixelFormat(pixelFormat);
    container->SetSize(uint32_t(width), uint32_t(height));
    container->SetSeparateAlpha(0);
    container->SetSpareFlag(0);
    JxrWindow window = {};
    JxrImage* image = JxrImage::CreateForEncode(uint32_t(width), uint32_t(height), &window);
    image->SetInternalColorFormat(internal, channels);
    image->SetOutputColorFormat(output);
    image->SetOutputBitDepth(kJxrBd8);
    image->SetProfile(111);
    image->SetLevel(255);
    image->SetLongWord(1);
    image->SetLosslessQuantizers();
    container->WriteDirectory();
    image->SetBlockInput(input);
    image->SetUserData(planes);
    const bool coded = image->Encode(container) == 0;
    JxrImage::Destroy(image);
    std::vector<uint8_t> file;
    if (coded && container->FinishImage() == 0)
        file.assign(container->Stream().Data(), container->Stream().Data() + container->Stream().Length());
    JxrContainer::Destroy(container);
    return file;
}

// YCC images (made losslessly by our encoder, since the reference encoder writes none) become
// colours from each pixel's luma and the chroma of its position.
TEST(JpegXrReader, YccImagesBecomeColours) {
    struct Case {
        int format, pixelFormat;  // pixel formats 12bppYCC420, 16bppYCC422, 24bppYCC444
    };
    for (const Case& tc : {Case{kJxrYuv420, 63}, Case{kJxrYuv422, 64}, Case{kJxrYuv444, 67}}) {
        SCOPED_TRACE(tc.format);
        YccPlanes src;
        src.format = tc.format;
        src.width = 38;
        src.height = 22;
        src.chromaWidth = tc.format == kJxrYuv444 ? 38 : 19;
        src.chromaHeight = tc.format == kJxrYuv420 ? 11 : 22;
        const TestImage picture = MakePicture(src.width, src.height, 3, 5, 255, true);
        for (int c = 0; c < 3; c++)
            for (int y = 0; y < (c ? src.chromaHeight : src.height); y++)
                for (int x = 0; x < (c ? src.chromaWidth : src.width); x++) {
                    const int sx = c && src.chromaWidth < src.width ? 2 * x : x;
                    const int sy = c && src.chromaHeight < src.height ? 2 * y : y;
                    src.plane[c].push_back(
                        picture.samples[(size_t(sy) * size_t(src.width) + size_t(sx)) * 3 + size_t(c)]);
                }
        const std::vector<uint8_t> file =
            EncodeLossless(src.width, src.height, tc.pixelFormat, tc.format, 3, tc.format, FillYccBlock, &src);
        ASSERT_FALSE(file.empty());

        SBitmap bitmap;
        JpegXrReader reader(file.data(), file.size(), &bitmap, nullptr);
        ASSERT_TRUE(reader.ReadHeader());
        EXPECT_FALSE(reader.Transparent());
        ASSERT_TRUE(reader.Decode());
        ASSERT_EQ(bitmap.GetWidth(), src.width);
        int mismatches = 0;
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x) {
                const int cx = src.chromaWidth < src.width ? x / 2 : x, cy = src.chromaHeight < src.height ? y / 2 : y;
                const int Y = src.At(0, x, y), U = src.At(1, cx, cy), V = src.At(2, cx, cy);
                const int l = Y - FloorHalf(128 - U);
                const int c0 = l - U - -FloorHalf(-(V - 128)) + 128, c2 = (V - 128) + c0;
                const auto clamp = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
                const uint32_t want = 0xFF000000u | clamp(c0) << 16 | clamp(l) << 8 | clamp(c2);
                if (Pixel(bitmap, x, y) != want && mismatches++ < 3)
                    ADD_FAILURE() << x << "," << y << " want " << std::hex << want << " got " << Pixel(bitmap, x, y);
            }
        EXPECT_EQ(mismatches, 0);
    }
}

// Four ink planes, pixel-interleaved.
struct InkPlanes {
    int width = 0, height = 0;
    std::vector<int32_t> samples;  // four a pixel
};

void FillInkBlock(JxrImage* image, int mbColumn, int mbRow, int32_t* block) {
    const InkPlanes& src = *static_cast<const InkPlanes*>(image->UserData());
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const int px = mbColumn * 16 + x, py = mbRow * 16 + y;
            for (int c = 0; c < 4; c++)
                block[(y * 16 + x) * 4 + c] =
                    px < src.width && py < src.height
                        ? src.samples[(size_t(py) * size_t(src.width) + size_t(px)) * 4 + size_t(c)]
                        : 0;
        }
}

// A 32bppCMYKDIRECT image (made losslessly by our encoder): its coded planes become the inks, then
// colours.
TEST(JpegXrReader, InkPlaneImagesBecomeColours) {
    InkPlanes src;
    src.width = 21;
    src.height = 18;
    const TestImage picture = MakePicture(src.width, src.height, 4, 11, 255, true);
    src.samples.assign(picture.samples.begin(), picture.samples.end());
    const std::vector<uint8_t> file = EncodeLossless(src.width, src.height, 59 /* 32bppCMYKDIRECT */, kJxrCmyk, 4,
                                                     kJxrCmykDirect, FillInkBlock, &src);
    ASSERT_FALSE(file.empty());

    SBitmap bitmap;
    JpegXrReader reader(file.data(), file.size(), &bitmap, nullptr);
    ASSERT_TRUE(reader.ReadHeader());
    ASSERT_TRUE(reader.Decode());
    ASSERT_EQ(bitmap.GetWidth(), src.width);
    int mismatches = 0;
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            const int32_t* p = &src.samples[(size_t(y) * size_t(src.width) + size_t(x)) * 4];
            const int h = FloorHalf(p[0]), m = h - FloorHalf(p[1]), c = p[1] + m + FloorHalf(p[2]), ye = c - p[2],
                      k = p[3] + h;
            const auto ink = [k](int v) { return uint32_t(std::clamp(255 - v - k, 0, 255)); };
            const uint32_t want = 0xFF000000u | ink(c) << 16 | ink(m) << 8 | ink(ye);
            if (Pixel(bitmap, x, y) != want && mismatches++ < 3)
                ADD_FAILURE() << x << "," << y << " want " << std::hex << want << " got " << Pixel(bitmap, x, y);
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(JpegXrReader, RefusesWhatCannotBeShown) {
    const uint8_t notJxr[] = {'I', 'I', 0xBC, 0x01, 0, 0, 0, 0};
    SBitmap bitmap;
    JpegXrReader reader(notJxr, sizeof notJxr, &bitmap, nullptr);
    EXPECT_FALSE(reader.Decode());  // no header read, and none to be read
    EXPECT_FALSE(reader.ReadHeader());
    EXPECT_EQ(bitmap.GetWidth(), 0);
}

// The player decides by the content's version how large a bitmap may be: 2900 pixels wide is
// refused to content of version 9, shown to version 10's.
TEST(JpegXrReader, ThePlayerDecidesTheLargestImage) {
    Reference ref;
    ASSERT_TRUE(MakeReference(2900, 16, 1, 255, "-c 2 -q 1", &ref));
    for (const int version : {9, 10}) {
        SCOPED_TRACE(version);
        CorePlayer player;
        player.SetCurrentDwzVersion(version);
        SBitmap bitmap;
        JpegXrReader reader(ref.file.data(), ref.file.size(), &bitmap, &player);
        EXPECT_EQ(reader.ReadHeader(), version == 10);
    }
}

}  // namespace
