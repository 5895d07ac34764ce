// Files made by the reference encoder decode to exactly what the reference decoder makes of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "JxrTestSupport.h"

namespace {

struct PeerCase {
    const char* name;
    int width, height, channels;
    const char* encoderArgs;  // beside -i/-o
    int maxValue = 255;
};

// Compares our decode with the reference decoder's PNM output, sample by sample.
void ExpectSameAsReference(const PeerCase& pc) {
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
    };
    for (const PeerCase& pc : cases) ExpectSameAsReference(pc);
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
    };
    for (const PeerCase& pc : cases) ExpectSameAsReference(pc);
}

// Our samples, one byte each, against the bytes of the reference decoder's output file.
void ExpectSameBytes(const std::string& jxr, int width, int height, const std::vector<uint8_t>& expected) {
    std::vector<uint8_t> file;
    ASSERT_TRUE(ReadFile(jxr, &file));
    DecodedImage ours = DecodeContainer(file);
    ASSERT_EQ(ours.status, 0);
    ASSERT_EQ(ours.width, width);
    ASSERT_EQ(ours.height, height);
    ASSERT_EQ(ours.samples.size(), expected.size());
    size_t mismatches = 0, first = 0;
    for (size_t i = 0; i < ours.samples.size(); i++)
        if (ours.samples[i] != expected[i] && mismatches++ == 0) first = i;
    EXPECT_EQ(mismatches, 0u) << "first at sample " << first << " want " << int{expected[first]} << " got "
                              << ours.samples[first];
}

// Shared-exponent pixels through the reference tools' Radiance files.
TEST(JxrPeer, RgbeMatchesReference) {
    const char* const args[] = {"-f -l 0 -q 1", "-f -l 0 -q 10", "-q 20"};
    for (const char* arg : args) {
        SCOPED_TRACE(arg);
        TempDir dir;
        const int width = 48, height = 32;
        TestImage source = MakePicture(width, height, 4, 3);
        std::vector<uint8_t> hdr;
        std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                           std::to_string(width) + "\n";
        hdr.assign(head.begin(), head.end());
        for (size_t i = 0; i < source.samples.size(); i++)
            hdr.push_back(
                static_cast<uint8_t>(i % 4 == 3 ? 124 + source.samples[i] % 8 : 40 + source.samples[i] * 215 / 255));
        std::string in = dir.File("in.hdr"), jxr = dir.File("out.jxr"), ref = dir.File("ref.hdr");
        ASSERT_TRUE(WriteFile(in, hdr));
        ASSERT_EQ(RunTool("JxrEncApp -i " + in + " -o " + jxr + " -c 16 " + arg, dir.File("enc.log")), 0);
        ASSERT_EQ(RunTool("JxrDecApp -i " + jxr + " -o " + ref, dir.File("dec.log")), 0);
        std::vector<uint8_t> out;
        ASSERT_TRUE(ReadFile(ref, &out));
        size_t pixels = static_cast<size_t>(width) * height * 4;
        ASSERT_GE(out.size(), pixels);
        ExpectSameBytes(jxr, width, height, std::vector<uint8_t>(out.end() - static_cast<long>(pixels), out.end()));
    }
}

}  // namespace
