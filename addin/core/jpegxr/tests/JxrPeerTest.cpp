// Files made by the reference encoder decode to exactly what the reference decoder makes of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/jpegxr/JxrContainer.h"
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

namespace {

// Where the index table of a codestream lies: its 0x00 0x01 mark and `count` VLW entries that
// start at 0 and grow, found by their pattern after the image header. Gives the mark's position
// and each entry's position, length and value; false when there is none.
struct IndexEntry {
    size_t at, length;
    uint64_t value;
};
bool FindIndexTable(const std::vector<uint8_t>& f, uint32_t imageOffset, uint32_t imageBytes, int count, size_t* mark,
                    std::vector<IndexEntry>* entries) {
    if (static_cast<uint64_t>(imageOffset) + imageBytes > f.size() || imageBytes < 16) return false;
    auto vlw = [&](size_t at, uint64_t* value) -> size_t {
        if (at >= f.size()) return 0;
        const uint8_t b = f[at];
        if (b <= 250) {
            if (at + 1 >= f.size()) return 0;
            *value = b * 256u + f[at + 1];
            return 2;
        }
        if (b >= 253) {
            *value = 0;
            return 1;
        }
        return 0;
    };
    const size_t end = imageOffset + imageBytes;
    for (size_t p = imageOffset + 10; p + 2 < end; ++p) {
        if (f[p] != 0x00 || f[p + 1] != 0x01) continue;
        entries->clear();
        size_t at = p + 2;
        uint64_t previous = 0;
        for (int i = 0; i < count; ++i) {
            uint64_t value = 0;
            const size_t n = vlw(at, &value);
            if (n == 0 || (i == 0 ? value != 0 : value <= previous) || value >= imageBytes) break;
            entries->push_back({at, n, value});
            previous = value;
            at += n;
        }
        if (static_cast<int>(entries->size()) == count) {
            *mark = p;
            return true;
        }
    }
    return false;
}

// The same codestream without its index table of two entries: the flag in the header cleared
// and the table taken out, with as many zero bytes after the image data so that the container's
// counts still hold.
bool DropIndexTable(std::vector<uint8_t>* file, uint32_t imageOffset, uint32_t imageBytes) {
    std::vector<uint8_t>& f = *file;
    size_t mark = 0;
    std::vector<IndexEntry> entries;
    if (!FindIndexTable(f, imageOffset, imageBytes, 2, &mark, &entries)) return false;
    const size_t length = entries.back().at + entries.back().length - mark;
    const size_t end = imageOffset + imageBytes;
    f.erase(f.begin() + static_cast<long>(mark), f.begin() + static_cast<long>(mark + length));
    f.insert(f.begin() + static_cast<long>(end - length), length, 0);
    f[imageOffset + 9] &= ~0x04;  // INDEX_TABLE_PRESENT_FLAG of the first header byte
    return true;
}

// A picture as the reference encoder makes it with `args`, our decode of it, and the offset and
// byte count of its codestream (an empty file when the encoder or the container failed).
struct Encoded {
    std::vector<uint8_t> file;
    DecodedImage decoded;
    uint32_t offset = 0, bytes = 0;
};
Encoded EncodeWithReference(TempDir& dir, const std::string& args) {
    Encoded e;
    TestImage source = MakePicture(64, 48, 3, 4711);
    const std::string in = dir.File("in.pnm"), jxr = dir.File("out.jxr");
    if (!WritePnm(in, source) || RunTool("JxrEncApp -i " + in + " -o " + jxr + " " + args, dir.File("enc.log")) != 0 ||
        !ReadFile(jxr, &e.file))
        return Encoded{};
    JxrContainer* container = JxrContainer::Create();
    if (container == nullptr || container->Parse(e.file.data(), static_cast<int32_t>(e.file.size())) != 0) {
        JxrContainer::Destroy(container);
        return Encoded{};
    }
    e.offset = container->ImageOffset(0);
    e.bytes = container->ImageByteCount(0);
    JxrContainer::Destroy(container);
    e.decoded = DecodeContainer(e.file);
    return e;
}

}  // namespace

// Spatial tiles follow each other in the codestream: a tiled image whose codestream has no index
// table decodes tile after tile to the same pixels.
TEST(JxrPeer, SpatialTileColumnsWithoutAnIndexTable) {
    TempDir dir;
    Encoded e = EncodeWithReference(dir, "-c 9 -f -l 0 -q 10 -d 3 -V 2");
    ASSERT_TRUE(!e.file.empty() && e.decoded.status == 0);
    ASSERT_TRUE(DropIndexTable(&e.file, e.offset, e.bytes));
    const DecodedImage plain = DecodeContainer(e.file);
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.width, e.decoded.width);
    EXPECT_EQ(plain.height, e.decoded.height);
    EXPECT_EQ(plain.samples, e.decoded.samples);
}

// A frequency-mode tile whose flexbits entry is negative has no flexbits packet: it decodes with
// its highpass unrefined, close to the refined picture.
TEST(JxrPeer, ANegativeFlexbitsEntryLeavesTheHighpassUnrefined) {
    TempDir dir;
    Encoded e = EncodeWithReference(dir, "-c 9 -l 0 -q 1 -d 3");
    ASSERT_TRUE(!e.file.empty() && e.decoded.status == 0);
    const DecodedImage& refined = e.decoded;
    std::vector<uint8_t>& file = e.file;
    const uint32_t offset = e.offset, bytes = e.bytes;
    size_t mark = 0;
    std::vector<IndexEntry> entries;
    ASSERT_TRUE(FindIndexTable(file, offset, bytes, 4, &mark, &entries));
    // Entry 3 (flexbits) becomes -1 in the 64-bit form; the offsets count from after the table, so
    // the others still hold. The container's count grows by what the entry grew.
    const IndexEntry flex = entries[3];
    std::vector<uint8_t> negative = {0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    file.erase(file.begin() + static_cast<long>(flex.at), file.begin() + static_cast<long>(flex.at + flex.length));
    file.insert(file.begin() + static_cast<long>(flex.at), negative.begin(), negative.end());
    const uint32_t grown = bytes + static_cast<uint32_t>(negative.size() - flex.length);
    // The value field of the first directory's IMAGE_BYTE_COUNT entry.
    auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | file[at + i];
        return v;
    };
    const size_t directory = le(4, 4);
    size_t countField = 0;
    for (uint32_t e = 0; e < le(directory, 2); ++e)
        if (le(directory + 2 + 12 * e, 2) == kJxrTagImageByteCount) countField = directory + 2 + 12 * e + 8;
    ASSERT_NE(countField, 0u);
    ASSERT_EQ(le(countField, 4), bytes);
    for (int i = 0; i < 4; ++i) file[countField + i] = static_cast<uint8_t>(grown >> (8 * i));
    const DecodedImage unrefined = DecodeContainer(file);
    ASSERT_EQ(unrefined.status, 0);
    ASSERT_EQ(unrefined.samples.size(), refined.samples.size());
    int64_t largest = 0, differing = 0;
    for (size_t i = 0; i < refined.samples.size(); ++i) {
        const int64_t d = std::abs(static_cast<int64_t>(unrefined.samples[i]) - refined.samples[i]);
        largest = std::max(largest, d);
        differing += d != 0;
    }
    EXPECT_GT(differing, 0);
    EXPECT_LE(largest, 64);
}
