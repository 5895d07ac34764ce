// Packed PVRTC, ETC1 and ETC2 levels put back together: real blocks (etc1tool's ETC1 encoding, random
// PVRTC, ETC2 and EAC blocks) split into the container's fields, the LZMA fields packed by xz and
// the colour images coded losslessly by JxrEncApp, then decoded for their target: the blocks come
// back exactly (ETC2: bit for bit where its layout has no free bits, else decoding alike).
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QuartexWriter.h"
#include "core/jpegxr/testing/JxrTestSupport.h"
#include "core/quartex/QuartexTextureDecoder.h"
#include "core/texturedecoder/TextureBlockDecoders.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Random(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

Bytes RandomBytes(size_t n, uint32_t seed) {
    Bytes b(n);
    for (uint8_t& v : b) v = uint8_t(Random(seed));
    return b;
}

// An LZMA field as xz packs it raw, behind the five property bytes it was packed with.
std::string Lzma(const TempDir& dir, const Bytes& field) {
    Bytes packed;
    if (!WriteFile(dir.File("field.bin"), field) ||
        RunTool("xz --format=raw --lzma1=lc=3,lp=0,pb=2,dict=64KiB --suffix=.xz -k -f " + dir.File("field.bin"),
                dir.File("xz.log")) != 0 ||
        !ReadFile(dir.File("field.bin.xz"), &packed) || packed.empty())
        return {};
    return std::string("\x5d\x00\x00\x01\x00", 5) + std::string(packed.begin(), packed.end());
}

// A JPEG XR image of RGB (or grey) samples coded losslessly in a pixel format of JxrEncApp's
// numbering: 0 24bppBGR, 2 8bppGray, 29 16bppBGR555 (samples of 5 bits, given in the top bits).
std::string Jxr(const TempDir& dir, int width, int height, int channels, const Bytes& samples, int format) {
    TestImage image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.samples.assign(samples.begin(), samples.end());
    Bytes file;
    const std::string in = dir.File(channels == 1 ? "in.pgm" : "in.ppm");
    if (!WritePnm(in, image) ||
        RunTool("JxrEncApp -i " + in + " -o " + dir.File("out.jxr") + " -c " + std::to_string(format) + " -q 1",
                dir.File("enc.log")) != 0 ||
        !ReadFile(dir.File("out.jxr"), &file) || file.empty())
        return {};
    return std::string(file.begin(), file.end());
}

// A container of one level whose encodings are all absent but the one given.
QuartexWriter OneEncoding(uint8_t format, uint8_t version, int log2w, int log2h, int encoding,
                          const std::vector<std::string>& chunks) {
    QuartexWriter w;
    w.format = format;
    w.version = version;
    w.log2Width = uint8_t(log2w);
    w.log2Height = uint8_t(log2h);
    for (int e = kQuartexDxt; e <= kQuartexEtc2; ++e) {
        const int count = QuartexContainer::ChunkCount(format, version, e);
        for (int c = 0; c < count; ++c) w.chunks.push_back(e == encoding ? chunks.at(size_t(c)) : "");
    }
    return w;
}

Bytes DecodeLevel(const std::string& bytes, int target, std::string* error) {
    QuartexTextureDecoder decoder(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true, nullptr);
    if (!decoder.Decode(target)) {
        *error = decoder.error();
        return {};
    }
    const uint8_t* level = decoder.LevelData(0, 0);
    return Bytes(level, decoder.Output().data() + decoder.Output().size());
}

void AppendPng(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void NoFlush(png_structp) {}

// An RGB picture as a PNG file, for etc1tool.
bool WriteRgbPng(const std::string& path, const TestImage& image) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendPng, NoFlush);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(image.width) * 3);
    for (int y = 0; y < image.height; ++y) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = png_byte(image.samples[size_t(y) * row.size() + i]);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return WriteFile(path, Bytes(out.begin(), out.end()));
}

// etc1tool's ETC1 blocks of a picture.
Bytes Etc1toolBlocks(const TempDir& dir, int width, int height, uint32_t seed) {
    Bytes pkm;
    if (!WriteRgbPng(dir.File("in.png"), MakePicture(width, height, 3, seed)) ||
        RunTool("etc1tool " + dir.File("in.png") + " --encode -o " + dir.File("in.pkm"), dir.File("etc1.log")) != 0 ||
        !ReadFile(dir.File("in.pkm"), &pkm) || pkm.size() < 16)
        return {};
    return Bytes(pkm.begin() + 16, pkm.end());
}

int Signed3(int v) { return (v & 4) != 0 ? (v & 7) - 8 : v & 7; }

TEST(QuartexPackedBlocks, Etc1LevelsRebuildEtc1toolsBlocks) {
    // 16 x 8: 4 x 2 blocks; the alpha formats add an alpha image's blocks below the colour ones.
    for (const uint8_t format : {uint8_t(kQuartexCompressed), uint8_t(kQuartexCompressedAlpha)}) {
        SCOPED_TRACE(int(format));
        TempDir dir;
        const bool alpha = format == kQuartexCompressedAlpha;
        Bytes blocks = Etc1toolBlocks(dir, 16, 8, 3);
        ASSERT_EQ(blocks.size(), 8u * 8) << "etc1tool failed";
        if (alpha) {
            const Bytes second = Etc1toolBlocks(dir, 16, 8, 9);
            ASSERT_EQ(second.size(), 8u * 8);
            blocks.insert(blocks.end(), second.begin(), second.end());
        }
        const uint32_t bw = 4, rows = alpha ? 4 : 2, count = bw * rows;
        Bytes codes(count), indices(count * 4), ends(size_t(bw) * 2 * rows * 3);
        int differential = 0;
        for (uint32_t b = 0; b < count; ++b) {
            const uint8_t* block = &blocks[b * 8];
            codes[b] = block[3];
            std::memcpy(&indices[b * 4], block + 4, 4);
            const bool diff = (block[3] & 2) != 0;
            differential += diff;
            for (int ch = 0; ch < 3; ++ch) {
                // 5-bit samples in the top bits of the picture's bytes.
                const int first = diff ? block[ch] >> 3 : (block[ch] >> 4) << 1;
                const int second = diff ? first + Signed3(block[ch]) : (block[ch] & 15) << 1;
                ends[(b * 3) + size_t(ch)] = uint8_t(first << 3);
                ends[((b + count) * 3) + size_t(ch)] = uint8_t(second << 3);
            }
        }
        EXPECT_GT(differential, 0);
        EXPECT_LT(differential, int(count)) << "both colour modes are wanted";
        const std::vector<std::string> chunks = {Lzma(dir, codes), Lzma(dir, indices),
                                                 Jxr(dir, int(bw), int(2 * rows), 3, ends, 29)};
        for (const std::string& c : chunks) ASSERT_FALSE(c.empty()) << "xz or JxrEncApp failed";
        const std::string file = OneEncoding(format, 1, 4, 3, kQuartexEtc1, chunks).Bytes();
        std::string error;
        EXPECT_EQ(DecodeLevel(file, kQuartexTargetETC1, &error), blocks) << error;
        // Decoded, they are etc1tool's blocks' pixels (alpha from the second image's green).
        Bytes want(16 * 8 * 4, 0);
        DecodeEtc1Blocks(blocks.data(), want.data(), 16, 8, 0);
        if (alpha) DecodeEtc1Blocks(blocks.data() + 8 * 8, want.data(), 16, 8, 1);
        EXPECT_EQ(DecodeLevel(file, kQuartexTargetDecodedETC1, &error), want) << error;

        // An index field one byte short of the level fails it.
        const std::vector<std::string> shortField = {chunks[0], Lzma(dir, Bytes(indices.begin(), indices.end() - 1)),
                                                     chunks[2]};
        EXPECT_TRUE(
            DecodeLevel(OneEncoding(format, 1, 4, 3, kQuartexEtc1, shortField).Bytes(), kQuartexTargetETC1, &error)
                .empty());
    }
}

// The grid position of the block stored at index t (the inverse of the twiddled order).
void Untwiddle(uint32_t t, uint32_t pw, uint32_t ph, uint32_t* x, uint32_t* y) {
    uint32_t bits = 0;
    while ((1u << bits) < std::min(pw, ph)) ++bits;
    *x = *y = 0;
    for (uint32_t i = 0; i < bits; ++i) {
        *y |= ((t >> (2 * i)) & 1) << i;
        *x |= ((t >> (2 * i + 1)) & 1) << i;
    }
    (pw > ph ? *x : *y) |= (t >> (2 * bits)) << bits;
}

TEST(QuartexPackedBlocks, PvrtcLevelsRebuildTheirTwiddledBlocks) {
    uint32_t x = 0, y = 0;
    Untwiddle(22, 8, 4, &x, &y);
    EXPECT_EQ(x, 5u);
    EXPECT_EQ(y, 2u);
    // 32 x 16 (8 x 4 blocks) and 16 x 32 (4 x 8): the longer side's bits above the interleaved ones.
    struct Case {
        uint8_t format;
        int log2w, log2h;
    };
    for (const Case& c : {Case{kQuartexCompressed, 5, 4}, Case{kQuartexCompressedAlpha, 4, 5}}) {
        SCOPED_TRACE(int(c.format));
        TempDir dir;
        const uint32_t pw = (1u << c.log2w) / 4, ph = (1u << c.log2h) / 4, count = pw * ph;
        Bytes blocks = RandomBytes(count * 8, c.format);
        if (c.format == kQuartexCompressed)
            for (uint32_t b = 0; b < count; ++b) blocks[b * 8 + 5] |= 0x80, blocks[b * 8 + 7] |= 0x80;
        Bytes flags(count), modulation(count * 4), colours(size_t(pw) * 2 * ph * 3);
        for (uint32_t t = 0; t < count; ++t) {
            const uint8_t* block = &blocks[t * 8];
            flags[t] = uint8_t((block[4] & 1) | (block[5] >> 7) << 1 | (block[7] >> 7) << 2);
            std::memcpy(&modulation[t * 4], block, 4);
            Untwiddle(t, pw, ph, &x, &y);
            const uint32_t a = block[4] | block[5] << 8, b = block[6] | block[7] << 8;
            for (int half = 0; half < 2; ++half) {
                const uint32_t word = half == 0 ? a : b;
                uint8_t* p = &colours[((size_t(y) + half * ph) * pw + x) * 3];
                p[0] = uint8_t(((word >> 10) & 31) << 3), p[1] = uint8_t(((word >> 5) & 31) << 3),
                p[2] = uint8_t((word & 31) << 3);
            }
        }
        const std::vector<std::string> chunks = {Lzma(dir, flags), Lzma(dir, modulation),
                                                 Jxr(dir, int(pw), int(2 * ph), 3, colours, 29)};
        for (const std::string& chunk : chunks) ASSERT_FALSE(chunk.empty()) << "xz or JxrEncApp failed";
        const std::string file = OneEncoding(c.format, 1, c.log2w, c.log2h, kQuartexPvrtc, chunks).Bytes();
        std::string error;
        EXPECT_EQ(DecodeLevel(file, kQuartexTargetPVRTC, &error), blocks) << error;
    }
}

// What an ETC2 colour block stores, read from its standard layout: the mode, and the two colours
// as the end-point image carries them (8-bit samples s0, s1, s2 = blue, green, red), with the bits
// that mark the mode in files without a mode stream. The stored byte 3 is what the layout keeps
// there besides colour bits.
struct Etc2Fields {
    int mode;  // 0 T, 1 H, 2 differential, 3 planar, 4 individual
    uint8_t upper[3], lower[3], lowerWithStream[3], code;
};

Etc2Fields ReadEtc2(const uint8_t* c) {
    Etc2Fields f{};
    const auto set = [](uint8_t* p, int r, int g, int b) { p[2] = uint8_t(r), p[1] = uint8_t(g), p[0] = uint8_t(b); };
    if ((c[3] & 2) == 0) {
        f.mode = 4;
        set(f.upper, (c[0] >> 4) << 4, (c[1] >> 4) << 4, (c[2] >> 4) << 4);
        set(f.lower, (c[0] & 15) << 4, (c[1] & 15) << 4, (c[2] & 15) << 4);
        std::memcpy(f.lowerWithStream, f.lower, 3);
        f.code = c[3];
        return f;
    }
    const int r = c[0] >> 3, g = c[1] >> 3, b = c[2] >> 3;
    const int dr = Signed3(c[0]), dg = Signed3(c[1]), db = Signed3(c[2]);
    if (r + dr < 0 || r + dr > 31) {
        f.mode = 0;
        const int r1 = ((c[0] >> 3) & 3) << 2 | (c[0] & 3);
        set(f.upper, r1 << 4, (c[1] >> 4) << 4, (c[1] & 15) << 4);
        set(f.lower, (c[2] >> 4) << 4, (c[2] & 15) << 4, (c[3] >> 4) << 4);
        f.code = c[3] & 0x0F;
    } else if (g + dg < 0 || g + dg > 31) {
        f.mode = 1;
        const int r1 = (c[0] >> 3) & 15, g1 = (c[0] & 7) << 1 | ((c[1] >> 4) & 1);
        const int b1 = ((c[1] >> 3) & 1) << 3 | (c[1] & 3) << 1 | c[2] >> 7;
        const int r2 = (c[2] >> 3) & 15, g2 = (c[2] & 7) << 1 | c[3] >> 7, b2 = (c[3] >> 3) & 15;
        set(f.upper, r1 << 4 | 1, g1 << 4, b1 << 4);
        set(f.lower, r2 << 4 | 1, g2 << 4, b2 << 4);
        f.code = c[3] & 0x07;
    } else if (b + db < 0 || b + db > 31) {
        f.mode = 3;
        const int ro = (c[0] >> 1) & 63, go = (c[0] & 1) << 6 | ((c[1] >> 1) & 63);
        const int bo = (c[1] & 1) << 5 | ((c[2] >> 3) & 3) << 3 | (c[2] & 3) << 1 | c[3] >> 7;
        set(f.upper, ro << 2 | 1, go << 1, bo << 2 | 3);
        std::memcpy(f.lower, f.upper, 3);
        f.code = c[3] & 0x7F;
    } else {
        f.mode = 2;
        set(f.upper, r << 3 | 2, g << 3, b << 3);
        set(f.lower, (dr & 7) << 5 | 2, (dg & 7) << 5, (db & 7) << 5);
        set(f.lowerWithStream, (r + dr) << 3, (g + dg) << 3, (b + db) << 3);
        f.code = c[3];
        return f;
    }
    std::memcpy(f.lowerWithStream, f.lower, 3);
    return f;
}

TEST(QuartexPackedBlocks, Etc2LevelsDecodeAsTheirBlocks) {
    // 64 x 32: 16 x 8 random blocks, every mode among them; the EAC blocks of the alpha formats
    // come back exactly.
    constexpr uint32_t kBw = 16, kBh = 8, kCount = kBw * kBh;
    for (const uint8_t format : {uint8_t(kQuartexCompressed), uint8_t(kQuartexCompressedModes),
                                 uint8_t(kQuartexCompressedAlpha), uint8_t(kQuartexCompressedAlphaModes)}) {
        SCOPED_TRACE(int(format));
        TempDir dir;
        const bool alpha = QuartexContainer::IsAlphaFormat(format);
        const bool stream = format == kQuartexCompressedModes || format == kQuartexCompressedAlphaModes;
        const size_t size = alpha ? 16 : 8, at = alpha ? 8 : 0;
        const Bytes blocks = RandomBytes(kCount * size, 77 + format);
        Bytes codes(kCount), modes(kCount / 4), indices(kCount * 4), colours(size_t(kBw) * 2 * kBh * 3);
        Bytes tables(kCount), eacIndices(kCount * 6), eacBase(kCount);
        int seen[5] = {};
        for (uint32_t b = 0; b < kCount; ++b) {
            const uint8_t* block = &blocks[b * size];
            const Etc2Fields f = ReadEtc2(block + at);
            ++seen[f.mode];
            codes[b] = f.code;
            if (f.mode < 4) modes[b / 4] = uint8_t(modes[b / 4] | f.mode << (2 * (b % 4)));
            std::memcpy(&indices[b * 4], block + at + 4, 4);
            std::memcpy(&colours[b * 3], f.upper, 3);
            std::memcpy(&colours[(b + kCount) * 3], stream ? f.lowerWithStream : f.lower, 3);
            eacBase[b] = block[0];
            tables[b] = block[1];
            std::memcpy(&eacIndices[b * 6], block + 2, 6);
        }
        for (int m = 0; m < 5; ++m) EXPECT_GT(seen[m], 0) << "mode " << m;
        // JxrEncApp codes the picture file's bytes as they come: its first channel is s0.
        const Bytes& rgb = colours;
        std::vector<std::string> chunks;
        if (alpha) chunks = {Lzma(dir, tables), Lzma(dir, eacIndices), Jxr(dir, int(kBw), int(kBh), 1, eacBase, 2)};
        chunks.push_back(Lzma(dir, codes));
        chunks.push_back(stream ? Lzma(dir, modes) : Lzma(dir, indices));
        chunks.push_back(stream ? Lzma(dir, indices) : Jxr(dir, int(kBw), int(2 * kBh), 3, rgb, 0));
        if (stream) chunks.push_back(Jxr(dir, int(kBw), int(2 * kBh), 3, rgb, 0));
        for (const std::string& chunk : chunks) ASSERT_FALSE(chunk.empty()) << "xz or JxrEncApp failed";
        const std::string file = OneEncoding(format, 3, 6, 5, kQuartexEtc2, chunks).Bytes();
        std::string error;
        const Bytes rebuilt = DecodeLevel(file, kQuartexTargetETC2, &error);
        ASSERT_EQ(rebuilt.size(), blocks.size()) << error;
        for (uint32_t b = 0; b < kCount; ++b) {
            SCOPED_TRACE(b);
            const uint8_t* want = &blocks[b * size];
            const uint8_t* got = &rebuilt[b * size];
            if (alpha) EXPECT_EQ(Bytes(got, got + 8), Bytes(want, want + 8));
            const int mode = ReadEtc2(want + at).mode;
            if (mode == 2 || mode == 4) EXPECT_EQ(Bytes(got + at, got + at + 8), Bytes(want + at, want + at + 8));
            EXPECT_EQ(ReadEtc2(got + at).mode, mode);
            Bytes a(16 * 4, 0), c(16 * 4, 0);
            DecodeEtc2Blocks(want + at, a.data(), 4, 4, 0);
            DecodeEtc2Blocks(got + at, c.data(), 4, 4, 0);
            EXPECT_EQ(a, c);
        }
    }
}

}  // namespace
