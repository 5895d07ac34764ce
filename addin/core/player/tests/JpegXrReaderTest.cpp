// JPEG XR files loaded as images: files the reference encoder makes, drawn into bitmaps that must
// equal the reference decoder's pixels (premultiplied the way the reader premultiplies).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/jpegxr/testing/JxrTestSupport.h"
#include "core/player/JpegXrReader.h"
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

TEST(JpegXrReader, RefusesWhatCannotBeShown) {
    const uint8_t notJxr[] = {'I', 'I', 0xBC, 0x01, 0, 0, 0, 0};
    SBitmap bitmap;
    JpegXrReader reader(notJxr, sizeof notJxr, &bitmap, nullptr);
    EXPECT_FALSE(reader.Decode());  // no header read, and none to be read
    EXPECT_FALSE(reader.ReadHeader());
    EXPECT_EQ(bitmap.GetWidth(), 0);
}

}  // namespace
