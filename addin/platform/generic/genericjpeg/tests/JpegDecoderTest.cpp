// The JPEG decoder against djpeg (and libjpeg itself where djpeg cannot show the samples) on
// pictures made by cjpeg and ImageMagick, its failure codes, scaling, shared tables and the
// deblocking hint.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <string>
#include <vector>

#include "JpegTestImages.h"
#include "core/sobject/SBitmap.h"
#include "core/splay/SParser.h"
#include "platform/generic/genericjpeg/JpegDecoder.h"
#include "platform/testing/TraceRecorder.h"

using namespace jpegtest;

namespace {

const char* const kTruncatedWarning = "WARNING: jpeg code wanted more data but we did not have any\n";

// The file carries the standard APP14 colour-transform segment (marker FF EE, then its 5-byte
// identifier), which tells libjpeg how the components are coded.
bool HasColourTransformSegment(const std::string& jpeg) {
    static const std::string kSegment = std::string("\xFF\xEE", 2);
    static const std::string kId = "\x41\x64\x6F\x62\x65";
    for (size_t at = jpeg.find(kSegment); at != std::string::npos; at = jpeg.find(kSegment, at + 1))
        if (at + 4 + kId.size() <= jpeg.size() && jpeg.compare(at + 4, kId.size(), kId) == 0) return true;
    return false;
}

struct Decoded {
    bool attached = false;
    bool ok = false;
    int32_t code = 0;
    Picture picture;
    // The decoder's opaque mark, and whether every pixel's alpha byte is 255.
    bool markedOpaque = false;
    bool everyAlpha255 = false;
    int scansRead = 0;  // the library's count of the scans it began
};

Decoded DecodeBytes(const std::string& bytes, uint16_t strength = 0, int divisor = 1) {
    Decoded out;
    SParser parser;
    parser.Attach(reinterpret_cast<const uint8_t*>(bytes.data()), 0, static_cast<int32_t>(bytes.size()));
    JpegDecoder decoder;
    JpegDecoder::Clear(&decoder);
    out.attached = JpegDecoder::Attach(&decoder, &parser);
    SBitmap bitmap;
    if (out.attached) out.ok = JpegDecoder::Decode(&decoder, &bitmap, nullptr, strength, divisor);
    out.code = JpegDecoder::LastMessageCode(&decoder);
    out.scansRead = decoder.m_decompressor.input_scan_number;
    if (out.ok) {
        out.picture = FromBitmap(bitmap);
        out.markedOpaque = bitmap.m_allOpaque;
        out.everyAlpha255 = true;
        for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
            for (int32_t x = 0; x < bitmap.GetWidth(); ++x)
                out.everyAlpha255 = out.everyAlpha255 && bitmap.GetBits()[y * bitmap.GetRowBytes() + 4 * x + 3] == 255;
    }
    JpegDecoder::Destroy(&decoder);
    return out;
}

void ExpectSame(const Picture& ours, const Picture& theirs) {
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    ASSERT_EQ(ours.pixels.size(), theirs.pixels.size());
    for (size_t i = 0; i < ours.pixels.size(); ++i)
        ASSERT_EQ(ours.pixels[i], theirs.pixels[i]) << "pixel " << i % ours.width << "," << i / ours.width;
}

struct PeerCase {
    const char* name;
    std::vector<std::string> cjpeg;
    int width;
    int height;
};

TEST(JpegDecoderTest, DecodesLikeDjpegOnCjpegOutput) {
    const PeerCase cases[] = {
        {"baseline 4:2:0", {"-quality", "75"}, 61, 37},
        {"grey", {"-grayscale", "-quality", "80"}, 40, 33},
        {"progressive", {"-progressive", "-quality", "60"}, 77, 50},
        {"restart every row", {"-restart", "1", "-quality", "70"}, 50, 41},
        {"restart every 3 blocks", {"-restart", "3B"}, 33, 17},
        {"4:4:4 optimised", {"-sample", "1x1", "-optimize"}, 24, 24},
        {"4:2:2", {"-sample", "2x1"}, 1, 1},
        {"grey progressive", {"-grayscale", "-progressive"}, 9, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> command = {"/usr/bin/cjpeg"};
        command.insert(command.end(), c.cjpeg.begin(), c.cjpeg.end());
        const std::string jpeg = RunTool(command, MakePpm(c.width, c.height));
        const Decoded ours = DecodeBytes(jpeg);
        ASSERT_TRUE(ours.ok) << ours.code;
        ExpectSame(ours.picture, FromPnm(RunTool({"/usr/bin/djpeg", "-pnm"}, jpeg)));
        // Fills of it may hide what lies below.
        EXPECT_TRUE(ours.markedOpaque);
        EXPECT_TRUE(ours.everyAlpha255);
    }
}

TEST(JpegDecoderTest, DecodesLikeDjpegOnImageMagickOutput) {
    const std::string jpeg = RunTool({ImageMagick(), "ppm:-", "-quality", "92", "jpg:-"}, MakePpm(45, 31, 7));
    const Decoded ours = DecodeBytes(jpeg);
    ASSERT_TRUE(ours.ok);
    ExpectSame(ours.picture, FromPnm(RunTool({"/usr/bin/djpeg", "-pnm"}, jpeg)));
}

// djpeg shows CMYK only after its own conversion to RGB, so the samples come from libjpeg
// itself; the product with k is ours: (c k + (c k >> 8) + 1) >> 8 of the bytes as delivered.
TEST(JpegDecoderTest, InvertedCmykFromImageMagickMultipliesByBlack) {
    const std::string jpeg = RunTool({ImageMagick(), "ppm:-", "-colorspace", "CMYK", "jpg:-"}, MakePpm(30, 20, 3));
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    ASSERT_TRUE(HasColourTransformSegment(jpeg));
    ASSERT_EQ(cinfo.out_color_space, JCS_CMYK);
    jpeg_start_decompress(&cinfo);
    Picture expected{static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), {}};
    std::vector<uint8_t> row(cinfo.output_width * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (size_t x = 0; x < cinfo.output_width; ++x) {
            uint32_t pixel = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const uint32_t product = row[x * 4 + c] * row[x * 4 + 3];
                pixel |= ((product + (product >> 8) + 1) >> 8) << (16 - 8 * c);
            }
            expected.pixels.push_back(pixel);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    const Decoded ours = DecodeBytes(jpeg);
    ASSERT_TRUE(ours.ok);
    ExpectSame(ours.picture, expected);
    // Near the picture's red, green and blue the inverted bytes must come out as those colours.
    EXPECT_GT((ours.picture.pixels[0] >> 16) & 0xFF, 100u);
}

TEST(JpegDecoderTest, ScaledDecodesMatchDjpegScale) {
    const std::string jpeg = RunTool({"/usr/bin/cjpeg"}, MakePpm(100, 60));
    for (int divisor : {2, 4, 8}) {
        SCOPED_TRACE(divisor);
        const Decoded ours = DecodeBytes(jpeg, 0, divisor);
        ASSERT_TRUE(ours.ok);
        EXPECT_EQ(ours.picture.width, (100 + divisor - 1) / divisor);
        EXPECT_EQ(ours.picture.height, (60 + divisor - 1) / divisor);
        ExpectSame(ours.picture, FromPnm(RunTool({"/usr/bin/djpeg", "-scale", "1/" + std::to_string(divisor)}, jpeg)));
    }
}

// A cut stream ends with a synthetic end of image: the whole bitmap, what djpeg makes of the
// missing part (it does the same), the warning, and success.
TEST(JpegDecoderTest, TruncatedStreamGivesFullBitmapAndWarning) {
    for (const char* mode : {"-baseline", "-progressive"}) {
        SCOPED_TRACE(mode);
        const std::string jpeg = RunTool({"/usr/bin/cjpeg", mode}, MakePpm(64, 64, 5));
        const std::string cut = jpeg.substr(0, jpeg.size() * 6 / 10);
        TraceRecorder trace;
        const Decoded ours = DecodeBytes(cut);
        ASSERT_TRUE(ours.ok) << ours.code;
        EXPECT_TRUE(trace.contains(kTruncatedWarning));
        EXPECT_TRUE(ours.markedOpaque && ours.everyAlpha255);
        // djpeg ends with status 2 after a warning.
        ExpectSame(ours.picture, FromPnm(RunTool({"/usr/bin/djpeg", "-pnm"}, cut, 2)));
    }
}

TEST(JpegDecoderTest, FailuresComeBackAsNegatedLibraryCodes) {
    const std::string jpeg = RunTool({"/usr/bin/cjpeg"}, MakePpm(16, 16));
    {
        SCOPED_TRACE("width 65501");
        std::string wide = jpeg;
        const size_t sof = FindMarker(wide, 0xC0);
        ASSERT_NE(sof, std::string::npos);
        wide[sof + 7] = static_cast<char>(65501 >> 8);
        wide[sof + 8] = static_cast<char>(65501 & 0xFF);
        SParser parser;
        parser.Attach(reinterpret_cast<const uint8_t*>(wide.data()), 0, static_cast<int32_t>(wide.size()));
        JpegDecoder decoder;
        JpegDecoder::Clear(&decoder);
        EXPECT_FALSE(JpegDecoder::Attach(&decoder, &parser));
        EXPECT_EQ(JpegDecoder::LastMessageCode(&decoder), -JERR_IMAGE_TOO_BIG);
        EXPECT_EQ(JpegDecoder::Width(&decoder), 65501);
        SBitmap bitmap;
        EXPECT_FALSE(JpegDecoder::Decode(&decoder, &bitmap));
        EXPECT_EQ(JpegDecoder::LastMessageCode(&decoder), -JERR_IMAGE_TOO_BIG);
        EXPECT_EQ(bitmap.GetWidth(), 0);
        JpegDecoder::Destroy(&decoder);
    }
    {
        SCOPED_TRACE("bad Huffman table");
        std::string bad = jpeg;
        const size_t dht = FindMarker(bad, 0xC4);
        ASSERT_NE(dht, std::string::npos);
        for (int i = 0; i < 16; ++i) bad[dht + 5 + i] = static_cast<char>(0xFF);
        SParser parser;
        parser.Attach(reinterpret_cast<const uint8_t*>(bad.data()), 0, static_cast<int32_t>(bad.size()));
        JpegDecoder decoder;
        JpegDecoder::Clear(&decoder);
        bool badHuffman = false;
        EXPECT_FALSE(JpegDecoder::Attach(&decoder, &parser, &badHuffman));
        EXPECT_TRUE(badHuffman);
        EXPECT_EQ(JpegDecoder::LastMessageCode(&decoder), -JERR_BAD_HUFF_TABLE);
        JpegDecoder::Destroy(&decoder);
    }
    {
        SCOPED_TRACE("not a JPEG");
        const Decoded ours = DecodeBytes("GIF89a and more bytes");
        EXPECT_FALSE(ours.attached);
        EXPECT_EQ(ours.code, -JERR_NO_SOI);
    }
}

TEST(JpegDecoderTest, AProgressiveImageHasNoMoreScansThanEncodersWrite) {
    {
        SCOPED_TRACE("100 scans, the most cjpeg's scan scripts may hold");
        std::string script = "0,1,2: 0 0 0 0;\n";
        for (int component = 0; component < 3; ++component) {
            for (int k = 1; k <= 32; ++k)
                script += std::to_string(component) + ": " + std::to_string(k) + " " + std::to_string(k) + " 0 0;\n";
            script += std::to_string(component) + ": 33 63 0 0;\n";
        }
        char path[] = "/tmp/jpegscansXXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
        close(fd);
        const std::string jpeg = RunTool({"/usr/bin/cjpeg", "-scans", path}, MakePpm(35, 21, 4));
        std::remove(path);
        const Decoded ours = DecodeBytes(jpeg);
        ASSERT_TRUE(ours.ok) << ours.code;
        ExpectSame(ours.picture, FromPnm(RunTool({"/usr/bin/djpeg", "-pnm"}, jpeg)));
    }
    {
        SCOPED_TRACE("4096x4095 with 20,000 empty scans");
        std::ifstream in(std::string(JPEG_FUZZ_CORPUS) + "/prog_20000_scans.bin", std::ios::binary);
        const std::string seed((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(seed.size(), 2u);
        const std::string jpeg = seed.substr(2);  // the fuzzer's two bytes of settings
        TraceRecorder trace;
        const Decoded ours = DecodeBytes(jpeg);
        EXPECT_TRUE(ours.attached);
        EXPECT_FALSE(ours.ok);
        EXPECT_EQ(ours.code, -JERR_BAD_SCAN_SCRIPT);
        // The work stopped at the limit: no scan past the first one beyond it was read.
        EXPECT_EQ(ours.scansRead, JpegDecoder::kMaxScans + 1);
        EXPECT_TRUE(trace.contains("WARNING: jpeg has more than 100 scans\n"));
    }
}

// The movie's shared tables: one decoder reads a tables-only stream, then decodes an image
// stream without tables against them.
TEST(JpegDecoderTest, SharedTablesDecodeAbbreviatedImages) {
    const std::string jpeg = RunTool({"/usr/bin/cjpeg", "-quality", "55"}, MakePpm(40, 24, 9));
    std::string tables = jpeg.substr(0, 2);
    std::string image = jpeg.substr(0, 2);
    size_t at = 2;
    while (static_cast<uint8_t>(jpeg[at + 1]) != 0xDA) {
        const size_t length = 2 + (static_cast<uint8_t>(jpeg[at + 2]) << 8 | static_cast<uint8_t>(jpeg[at + 3]));
        const uint8_t type = static_cast<uint8_t>(jpeg[at + 1]);
        (type == 0xDB || type == 0xC4 ? tables : image) += jpeg.substr(at, length);
        at += length;
    }
    tables += "\xFF\xD9";
    image += jpeg.substr(at);

    SParser tableParser;
    tableParser.Attach(reinterpret_cast<const uint8_t*>(tables.data()), 0, static_cast<int32_t>(tables.size()));
    JpegDecoder decoder;
    JpegDecoder::Clear(&decoder);
    ASSERT_TRUE(JpegDecoder::Attach(&decoder, &tableParser));
    SParser imageParser;
    imageParser.Attach(reinterpret_cast<const uint8_t*>(image.data()), 0, static_cast<int32_t>(image.size()));
    JpegDecoder::SetSource(&decoder, &imageParser);
    SBitmap sized;
    ASSERT_TRUE(JpegDecoder::ReadSize(&decoder, &sized));
    EXPECT_EQ(sized.GetFormat(), SBitmap::kFormat32Bit);
    EXPECT_EQ(sized.GetWidth(), 40);
    EXPECT_EQ(sized.GetHeight(), 24);
    EXPECT_EQ(sized.GetRowBytes(), 160);
    SBitmap bitmap;
    ASSERT_TRUE(JpegDecoder::Decode(&decoder, &bitmap));
    ExpectSame(FromBitmap(bitmap), FromPnm(RunTool({"/usr/bin/djpeg", "-pnm"}, jpeg)));

    // The tables stream again: it holds no image.
    SParser again;
    again.Attach(reinterpret_cast<const uint8_t*>(tables.data()), 0, static_cast<int32_t>(tables.size()));
    JpegDecoder::SetSource(&decoder, &again);
    SBitmap none;
    EXPECT_FALSE(JpegDecoder::Decode(&decoder, &none));
    EXPECT_EQ(JpegDecoder::LastMessageCode(&decoder), -JERR_NO_IMAGE);
    JpegDecoder::Destroy(&decoder);
}

// A header's size is described without pixels: a picture of a gigabyte costs nothing until it
// decodes (the fuzz target's allocation limit stopped the old read, which allocated and purged).
TEST(JpegDecoderTest, TheSizeOfAHugeHeaderIsReadWithoutPixels) {
    std::string jpeg = RunTool({"/usr/bin/cjpeg"}, MakePpm(8, 8));
    const size_t sof = FindMarker(jpeg, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    for (size_t field : {sof + 5, sof + 7}) jpeg[field] = '\x3E', jpeg[field + 1] = '\x80';  // 16000
    SParser parser;
    parser.Attach(reinterpret_cast<const uint8_t*>(jpeg.data()), 0, static_cast<int32_t>(jpeg.size()));
    JpegDecoder decoder;
    JpegDecoder::Clear(&decoder);
    ASSERT_TRUE(JpegDecoder::Attach(&decoder, &parser));
    SBitmap sized;
    ASSERT_TRUE(JpegDecoder::ReadSize(&decoder, &sized));
    EXPECT_EQ(sized.GetWidth(), 16000);
    EXPECT_EQ(sized.GetHeight(), 16000);
    EXPECT_EQ(sized.GetRowBytes(), 64000);
    EXPECT_TRUE(sized.IsPurged());
    EXPECT_FALSE(sized.EnsureBits());  // nothing to restore: no pixels were ever made
    JpegDecoder::Destroy(&decoder);
}

TEST(JpegDecoderTest, DecodesIntoAGivenBitmapOfItsSize) {
    const std::string jpeg = RunTool({"/usr/bin/cjpeg"}, MakePpm(20, 10));
    SParser parser;
    parser.Attach(reinterpret_cast<const uint8_t*>(jpeg.data()), 0, static_cast<int32_t>(jpeg.size()));
    JpegDecoder decoder;
    JpegDecoder::Clear(&decoder);
    ASSERT_TRUE(JpegDecoder::Attach(&decoder, &parser));
    SBitmap bitmap;
    ASSERT_TRUE(bitmap.AllocBits(SBitmap::kFormat32Bit, 20, 10));
    const uint8_t* before = bitmap.GetBits();
    ASSERT_TRUE(JpegDecoder::Decode(&decoder, &bitmap));
    EXPECT_EQ(bitmap.GetBits(), before);
    ExpectSame(FromBitmap(bitmap), FromPnm(RunTool({"/usr/bin/djpeg", "-pnm"}, jpeg)));
    JpegDecoder::Destroy(&decoder);
}

// Unmet preconditions log an assertion and go on without harm: a decode before any attach, a
// second attach (the first decompressor is freed), a divisor of 0 (taken as 1).
TEST(JpegDecoderTest, PreconditionsAssertAndGoOn) {
    const std::string jpeg = RunTool({"/usr/bin/cjpeg"}, MakePpm(12, 8));
    SParser parser;
    parser.Attach(reinterpret_cast<const uint8_t*>(jpeg.data()), 0, static_cast<int32_t>(jpeg.size()));
    TraceRecorder trace;
    JpegDecoder decoder;
    JpegDecoder::Clear(&decoder);
    SBitmap bitmap;
    EXPECT_FALSE(JpegDecoder::Decode(&decoder, &bitmap));
    EXPECT_EQ(trace.assertFailures(), 1);
    ASSERT_TRUE(JpegDecoder::Attach(&decoder, &parser));
    SParser again;
    again.Attach(reinterpret_cast<const uint8_t*>(jpeg.data()), 0, static_cast<int32_t>(jpeg.size()));
    ASSERT_TRUE(JpegDecoder::Attach(&decoder, &again));
    EXPECT_EQ(trace.assertFailures(), 2);
    ASSERT_TRUE(JpegDecoder::Decode(&decoder, &bitmap, nullptr, 0, 0));
    EXPECT_EQ(trace.assertFailures(), 3);
    EXPECT_EQ(bitmap.GetWidth(), 12);
    JpegDecoder::Destroy(&decoder);
}

// After a decode the parser stands behind application segments that follow the image, so that a
// tag's other data can be found there.
TEST(JpegDecoderTest, ParserStepsOverApplicationSegmentsAfterTheImage) {
    const std::string jpeg = RunTool({"/usr/bin/cjpeg"}, MakePpm(10, 10));
    const std::string segment = std::string("\xFF\xE1\x00\x06", 4) + "abcd";
    const std::string bytes = jpeg + segment + segment + "TAIL and more";
    SParser parser;
    parser.Attach(reinterpret_cast<const uint8_t*>(bytes.data()), 0, static_cast<int32_t>(bytes.size()));
    JpegDecoder decoder;
    JpegDecoder::Clear(&decoder);
    ASSERT_TRUE(JpegDecoder::Attach(&decoder, &parser));
    SBitmap bitmap;
    ASSERT_TRUE(JpegDecoder::Decode(&decoder, &bitmap));
    EXPECT_EQ(parser.Pos(), static_cast<int32_t>(jpeg.size() + 2 * segment.size()));
    JpegDecoder::Destroy(&decoder);
}

// The effective strength: the hint's (1.0 without one) times the caller's.
TEST(JpegDecoderTest, DeblockingStrengthFromHintAndCaller) {
    const std::string jpeg = RunTool({"/usr/bin/cjpeg", "-quality", "30"}, MakePpm(48, 40, 11));
    struct Case {
        int hint;  // -1: none
        uint16_t caller;
        uint16_t effective;
    };
    const Case cases[] = {{-1, 0, 256},  {-1, 300, 300},   {0, 0, 0},
                          {128, 0, 128}, {512, 512, 1024}, {0xFFFF, 0x8000, 0xFFFF}};
    const Decoded plain = DecodeBytes(jpeg);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint);
        SCOPED_TRACE(c.caller);
        const std::string bytes = c.hint < 0 ? jpeg : WithHint(jpeg, static_cast<uint16_t>(c.hint));
        SParser parser;
        parser.Attach(reinterpret_cast<const uint8_t*>(bytes.data()), 0, static_cast<int32_t>(bytes.size()));
        JpegDecoder decoder;
        JpegDecoder::Clear(&decoder);
        ASSERT_TRUE(JpegDecoder::Attach(&decoder, &parser));
        SBitmap bitmap;
        ASSERT_TRUE(JpegDecoder::Decode(&decoder, &bitmap, nullptr, c.caller));
        EXPECT_EQ(decoder.m_effectiveStrength, c.effective);
        const bool filtered = c.caller != 0 || c.hint > 0;
        // Unfiltered pictures are the library's RGB; filtered ones differ at block edges.
        EXPECT_EQ(FromBitmap(bitmap).pixels == plain.picture.pixels, !filtered);
        JpegDecoder::Destroy(&decoder);
    }
}

}  // namespace
