// Files made by the reference encoder decode to exactly what the reference decoder makes of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/jpegxr/testing/JxrTestSupport.h"

namespace {

struct PeerCase {
    const char* name;
    int width, height, channels;
    const char* encoderArgs;  // beside -i/-o
    int maxValue = 255;
};

// Compares our decode with the reference decoder's PNM output, sample by sample; gives the bytes
// our decoder's windows held.
void ExpectSameAsReference(const PeerCase& pc, size_t* storeBytes = nullptr) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    TestImage source =
        MakePicture(pc.width, pc.height, pc.channels, static_cast<uint32_t>(pc.width * 31 + pc.height), pc.maxValue);
    std::string in = dir.File(pc.channels == 4 ? "in.bmp" : "in.pnm");
    ASSERT_TRUE(pc.channels == 4 ? WriteBmp32(in, source) : WritePnm(in, source));
    std::string jxr = dir.File("out.jxr");
    ASSERT_EQ(RunTool("JxrEncApp -i " + in + " -o " + jxr + " " + pc.encoderArgs, dir.File("enc.log")), 0) << pc.name;
    std::string ref = dir.File(pc.channels == 4 ? "ref.bmp" : "ref.pnm");
    ASSERT_EQ(RunTool("JxrDecApp -i " + jxr + " -o " + ref, dir.File("dec.log")), 0) << pc.name;
    TestImage expected;
    ASSERT_TRUE(pc.channels == 4 ? ReadBmp32(ref, &expected) : ReadPnm(ref, &expected)) << pc.name;
    // The reference decoder writes 16-bit PNM samples low byte first.
    if (expected.maxValue > 255)
        for (uint16_t& s : expected.samples) s = static_cast<uint16_t>(s >> 8 | s << 8);
    std::vector<uint8_t> file;
    ASSERT_TRUE(ReadFile(jxr, &file));
    DecodedImage ours = DecodeContainer(file);
    ASSERT_EQ(ours.status, 0) << pc.name;
    if (storeBytes) *storeBytes = ours.storeBytes;
    ASSERT_EQ(ours.width, expected.width);
    ASSERT_EQ(ours.height, expected.height);
    int n = expected.channels;
    size_t mismatches = 0;
    std::string first;
    for (int y = 0; y < expected.height; y++) {
        for (int x = 0; x < expected.width; x++) {
            for (int c = 0; c < n; c++) {
                int want = expected.samples[(static_cast<size_t>(y) * expected.width + x) * n + c];
                int got = ours.samples[(static_cast<size_t>(y) * ours.width + x) * ours.samplesPerPixel + c];
                if (want != got && mismatches++ == 0)
                    first = "x=" + std::to_string(x) + " y=" + std::to_string(y) + " c=" + std::to_string(c) +
                            " want " + std::to_string(want) + " got " + std::to_string(got);
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << pc.name << ": first at " << first;
}

TEST(JxrPeer, SpatialRgbMatchesReference) {
    const PeerCase cases[] = {
        {"rgb444 lossless", 48, 32, 3, "-c 9 -f -l 0 -q 1 -d 3"},
        {"rgb444 q10", 48, 32, 3, "-c 9 -f -l 0 -q 10 -d 3"},
        {"rgb444 q40 odd", 37, 21, 3, "-c 9 -f -l 0 -q 40 -d 3"},
        {"rgb444 q5 big", 200, 150, 3, "-c 9 -f -l 0 -q 5 -d 3"},
        {"rgb420 q10", 64, 48, 3, "-c 9 -f -l 0 -q 10 -d 1"},
        {"rgb422 q10", 64, 48, 3, "-c 9 -f -l 0 -q 10 -d 2"},
        {"rgb422 lossless", 48, 48, 3, "-c 9 -f -l 0 -q 1 -d 2"},
        {"rgb422 q2", 48, 48, 3, "-c 9 -f -l 0 -q 2 -d 2"},
        {"rgb422 q5 big", 200, 150, 3, "-c 9 -f -l 0 -q 5 -d 2"},
        {"freq rgb422 q10", 64, 48, 3, "-c 9 -l 0 -q 10 -d 2"},
        {"tiles 422", 100, 80, 3, "-c 9 -f -l 0 -q 20 -d 2 -U 3 2"},
        {"grey q10", 64, 48, 1, "-c 2 -f -l 0 -q 10"},
        {"grey lossless", 64, 48, 1, "-c 2 -f -l 0 -q 1"},
        {"freq rgb444 q10", 64, 48, 3, "-c 9 -l 0 -q 10 -d 3"},
        {"freq grey q30", 64, 48, 1, "-c 2 -l 0 -q 30"},
        {"tiles spatial", 100, 80, 3, "-c 9 -f -l 0 -q 10 -d 3 -U 2 2"},
        {"tiles freq", 100, 80, 3, "-c 9 -l 0 -q 10 -d 3 -V 2 3 -H 1 3"},
        {"tiles 420", 100, 80, 3, "-c 9 -f -l 0 -q 20 -d 1 -U 3 2"},
        {"alpha interleaved", 64, 48, 4, "-c 22 -f -l 0 -q 10 -a 3"},
        {"rgb48", 40, 40, 3, "-c 10 -f -l 0 -q 10", 65535},
        {"rgb48 lossless", 40, 40, 3, "-c 10 -f -l 0 -q 1", 65535},
        {"rgb48 lossless frequency overlap 1", 40, 40, 3, "-c 10 -l 1 -q 1", 65535},
        {"rgb48 lossless overlap 2", 40, 40, 3, "-c 10 -f -l 2 -q 1", 65535},
    };
    for (const PeerCase& pc : cases) ExpectSameAsReference(pc);
}

// A spatial decode holds a few macroblock rows whatever the height: an image ten times taller
// decodes, exactly as the reference decoder does, in the same bytes. Tiles of several columns hold
// their tile row and frequency mode its bands, so those only have to come out exact when tall.
TEST(JxrPeer, TallImagesDecodeInAWindowOfRows) {
    struct Case {
        const char* name;
        int channels;
        const char* args;
        bool fixedWindow;
    };
    const Case cases[] = {
        {"rgb444 overlap 1", 3, "-c 9 -f -l 1 -q 10 -d 3", true},
        {"rgb420 overlap 2", 3, "-c 9 -f -l 2 -q 10 -d 1", true},
        {"rgb422 overlap 2", 3, "-c 9 -f -l 2 -q 20 -d 2", true},
        {"grey overlap 0", 1, "-c 2 -f -l 0 -q 4", true},
        {"alpha overlap 1", 4, "-c 22 -f -l 1 -q 10 -a 3", true},
        {"tile rows soft", 3, "-c 9 -f -l 2 -q 10 -d 1 -U 2 1", true},
        {"tile columns 420", 3, "-c 9 -f -l 2 -q 10 -d 1 -U 2 3", false},
        {"frequency 422", 3, "-c 9 -l 1 -q 10 -d 2", false},
    };
    for (const Case& tc : cases) {
        size_t shortBytes = 0, tallBytes = 0;
        ExpectSameAsReference({tc.name, 48, 80, tc.channels, tc.args}, &shortBytes);
        ExpectSameAsReference({tc.name, 48, 800, tc.channels, tc.args}, &tallBytes);
        if (!tc.fixedWindow) continue;
        EXPECT_GT(shortBytes, 0u) << tc.name;
        EXPECT_EQ(tallBytes, shortBytes) << tc.name;
        // Well under one sample word per pixel and channel of the tall image.
        EXPECT_LT(tallBytes, size_t{48} * 800 * tc.channels) << tc.name;
    }
}

// The reference encoder's default settings (frequency mode, overlap 1) and the two-level overlap.
TEST(JxrPeer, OverlapMatchesReference) {
    const PeerCase cases[] = {
        {"grey lossless overlap 1", 48, 32, 1, "-c 2 -f -l 1 -q 1"},
        {"grey q10 overlap 1", 48, 32, 1, "-c 2 -f -l 1 -q 10"},
        {"rgb444 defaults", 64, 48, 3, "-c 9 -q 10 -d 3"},
        {"rgb444 overlap 1 odd", 37, 21, 3, "-c 9 -f -l 1 -q 30 -d 3"},
        {"rgb420 overlap 1", 64, 48, 3, "-c 9 -l 1 -q 10 -d 1"},
        {"rgb422 overlap 1", 64, 48, 3, "-c 9 -l 1 -q 10 -d 2"},
        {"grey overlap 2", 64, 48, 1, "-c 2 -f -l 2 -q 10"},
        {"rgb444 overlap 2", 80, 64, 3, "-c 9 -l 2 -q 20 -d 3"},
        {"tiles overlap 1 soft", 100, 80, 3, "-c 9 -l 1 -q 10 -d 3 -V 2 3 -H 1 3"},
        {"rgb420 overlap 2", 64, 48, 3, "-c 9 -l 2 -q 10 -d 1"},
        {"rgb420 overlap 2 lossless odd", 61, 45, 3, "-c 9 -f -l 2 -q 1 -d 1"},
        {"rgb422 overlap 2", 64, 48, 3, "-c 9 -l 2 -q 10 -d 2"},
        {"rgb422 overlap 2 q40", 80, 64, 3, "-c 9 -f -l 2 -q 40 -d 2"},
        {"rgb420 overlap 2 soft tiles", 100, 80, 3, "-c 9 -l 2 -q 10 -d 1 -V 2 3 -H 2 3"},
        {"rgb422 overlap 2 soft tiles", 100, 80, 3, "-c 9 -f -l 2 -q 10 -d 2 -V 3 2 -H 3 2"},
    };
    for (const PeerCase& pc : cases) ExpectSameAsReference(pc);
}

// Shared-exponent colour (Radiance files) and single-precision grey (TIFF files) the reference tools
// write, their samples or bit patterns compared with ours.
TEST(JxrPeer, RgbeAndFloatMatchReference) {
    struct Case {
        bool rgbe;
        const char* args;
    };
    const Case cases[] = {{true, "-f -l 0 -q 1"},  {true, "-f -l 0 -q 10"},  {true, "-q 20"},
                          {false, "-f -l 0 -q 1"}, {false, "-f -l 0 -q 10"}, {false, "-q 20"}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(std::string(tc.rgbe ? "rgbe " : "float ") + tc.args);
        TempDir dir;
        const int width = 48, height = 32;
        TestImage source = MakePicture(width, height, tc.rgbe ? 4 : 1, 3);
        const char* ext = tc.rgbe ? ".hdr" : ".tif";
        std::string in = dir.File(std::string("in") + ext), jxr = dir.File("out.jxr");
        std::string ref = dir.File(std::string("ref") + ext);
        if (tc.rgbe) {
            std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                               std::to_string(width) + "\n";
            std::vector<uint8_t> hdr(head.begin(), head.end());
            for (size_t i = 0; i < source.samples.size(); i++)
                hdr.push_back(static_cast<uint8_t>(i % 4 == 3 ? 124 + source.samples[i] % 8
                                                              : 40 + source.samples[i] * 215 / 255));
            ASSERT_TRUE(WriteFile(in, hdr));
        } else {
            std::vector<float> samples;
            for (size_t i = 0; i < source.samples.size(); i++)
                samples.push_back((source.samples[i] - 100) / 37.0f * (i % 7 == 0 ? 1e-3f : 1.0f));
            ASSERT_TRUE(WriteGreyFloatTiff(in, width, height, samples));
        }
        std::string format = tc.rgbe ? " -c 16 " : " -c 8 ";
        ASSERT_EQ(RunTool("JxrEncApp -i " + in + " -o " + jxr + format + tc.args, dir.File("enc.log")), 0);
        ASSERT_EQ(RunTool("JxrDecApp -i " + jxr + " -o " + ref, dir.File("dec.log")), 0);
        size_t count = static_cast<size_t>(width) * height * (tc.rgbe ? 4 : 1);
        std::vector<uint8_t> out;
        ASSERT_TRUE(tc.rgbe ? ReadFile(ref, &out) : ReadTiffSamples(ref, &out));
        ASSERT_GE(out.size(), tc.rgbe ? count : count * 4);
        std::vector<int32_t> expected;
        for (size_t i = 0; i < count; i++) {
            if (tc.rgbe) {
                expected.push_back(out[out.size() - count + i]);
            } else {
                const uint8_t* b = &out[i * 4];
                expected.push_back(static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24));
            }
        }
        std::vector<uint8_t> file;
        ASSERT_TRUE(ReadFile(jxr, &file));
        DecodedImage ours = DecodeContainer(file);
        ASSERT_EQ(ours.status, 0);
        ASSERT_EQ(ours.width, width);
        ASSERT_EQ(ours.height, height);
        ASSERT_EQ(ours.samples.size(), count);
        size_t mismatches = 0, first = 0;
        for (size_t i = 0; i < count; i++)
            if (ours.samples[i] != expected[i] && mismatches++ == 0) first = i;
        EXPECT_EQ(mismatches, 0u) << "first at sample " << first << " want " << expected[first] << " got "
                                  << ours.samples[first];
    }
}

}  // namespace

namespace {

// The 5-6-5 fields of a bottom-up 16-bit BMP the reference decoder writes, from the low bits up: the
// format packs channel 0 into the low five bits (for the pictures the reference encoder makes of an
// RGB file, that channel is blue).
bool ReadBmp565(const std::string& path, int* width, int* height, std::vector<int>* fields) {
    std::vector<uint8_t> f;
    if (!ReadFile(path, &f) || f.size() < 54 || f[0] != 'B' || f[1] != 'M' || f[28] != 16) return false;
    auto get32 = [&](size_t at) {
        return static_cast<uint32_t>(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | f[at + 3] << 24);
    };
    uint32_t offset = get32(10);
    *width = static_cast<int>(get32(18));
    *height = static_cast<int>(get32(22));
    size_t stride = (static_cast<size_t>(*width) * 2 + 3) & ~static_cast<size_t>(3);
    if (*width <= 0 || *height <= 0 || offset + stride * static_cast<size_t>(*height) > f.size()) return false;
    fields->clear();
    for (int y = 0; y < *height; y++) {
        const uint8_t* row = &f[offset + stride * static_cast<size_t>(*height - 1 - y)];
        for (int x = 0; x < *width; x++) {
            int v = row[2 * x] | row[2 * x + 1] << 8;
            fields->insert(fields->end(), {v & 31, (v >> 5) & 63, v >> 11});
        }
    }
    return true;
}

}  // namespace

// Packed 5-6-5 pixels (five bits of the first and third channel, six of the second), which the
// reference encoder makes from 8-bit pictures: both decoders give the same fields.
TEST(JxrPeer, Packed565MatchesReference) {
    for (const char* args : {"-f -l 0 -q 1", "-f -l 0 -q 8", "-q 20 -d 3", "-l 2 -q 4 -d 1"}) {
        SCOPED_TRACE(args);
        TempDir dir;
        TestImage source = MakePicture(45, 30, 3, 8);
        std::string in = dir.File("in.pnm"), jxr = dir.File("out.jxr"), ref = dir.File("ref.bmp");
        ASSERT_TRUE(WritePnm(in, source));
        ASSERT_EQ(RunTool("JxrEncApp -i " + in + " -o " + jxr + " -c 30 " + args, dir.File("enc.log")), 0);
        ASSERT_EQ(RunTool("JxrDecApp -i " + jxr + " -o " + ref + " -c 30", dir.File("dec.log")), 0);
        int width = 0, height = 0;
        std::vector<int> expected;
        ASSERT_TRUE(ReadBmp565(ref, &width, &height, &expected));
        std::vector<uint8_t> file;
        ASSERT_TRUE(ReadFile(jxr, &file));
        DecodedImage ours = DecodeContainer(file);
        ASSERT_EQ(ours.status, 0);
        ASSERT_EQ(ours.width, width);
        ASSERT_EQ(ours.height, height);
        ASSERT_EQ(ours.samplesPerPixel, 3);
        ASSERT_EQ(ours.samples.size(), expected.size());
        size_t mismatches = 0;
        for (size_t i = 0; i < expected.size(); i++) mismatches += ours.samples[i] != expected[i];
        EXPECT_EQ(mismatches, 0u);
        EXPECT_GT(*std::max_element(ours.samples.begin(), ours.samples.end()), 31);
    }
}
