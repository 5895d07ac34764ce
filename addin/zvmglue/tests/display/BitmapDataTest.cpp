// Script bitmaps from compiled programs against references of their formulas on random pixels,
// and their encoded files read back by libpng (exactly) and libjpeg (by PSNR).
#include <gtest/gtest.h>
#include <png.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/jpegxr/testing/JxrTestSupport.h"

namespace {

using Pixels = std::vector<uint32_t>;

// The stored form of a colour in a transparent bitmap and what script reads back, written from
// their definitions.
uint32_t RoundDiv255(uint32_t x) { return (x + ((x + 127) >> 8) + 128) >> 8; }

uint32_t Premultiply(uint32_t color) {
    uint32_t a = color >> 24;
    if (a == 0) return 0;
    if (a == 255) return color;
    uint32_t r = RoundDiv255(((color >> 16) & 0xFF) * a);
    uint32_t g = RoundDiv255(((color >> 8) & 0xFF) * a);
    uint32_t b = RoundDiv255((color & 0xFF) * a);
    return (RoundDiv255(255 * a) << 24) | (r << 16) | (g << 8) | b;
}

uint32_t Unpremultiply(uint32_t pixel) {
    uint32_t a = pixel >> 24;
    if (pixel == 0) return 0;
    if (a == 255) return pixel;
    uint32_t f = a != 0 ? 65280 / a : 0;
    auto channel = [f](uint32_t c) { return (f * c + 127) >> 8; };
    return (a << 24) | (channel((pixel >> 16) & 0xFF) << 16) | (channel((pixel >> 8) & 0xFF) << 8) |
           channel(pixel & 0xFF);
}

Pixels RandomPixels(std::mt19937& rng, size_t count) {
    Pixels out(count);
    for (uint32_t& p : out) p = static_cast<uint32_t>(rng());
    return out;
}

// Script helpers: a bitmap filled from a pixel list, and a dump of one as hex words.
const char* const kHelpers =
    "import zorvel.display.*;\n"
    "import zorvel.geom.*;\n"
    "import zorvel.utils.ByteArray;\n"
    "function make(w: int, h: int, transparent: Boolean, pixels: Array) {\n"
    "    var b = new BitmapData(w, h, transparent, 0);\n"
    "    for (var i: int = 0; i < pixels.length; i++) b.setPixel32(i % w, int(i / w), pixels[i]);\n"
    "    return b;\n"
    "}\n"
    "function dump(b): void {\n"
    "    var s: String = \"\";\n"
    "    for (var y: int = 0; y < b.height; y++) for (var x: int = 0; x < b.width; x++)\n"
    "        s += (s.length > 0 ? \" \" : \"\") + uint(b.getPixel32(x, y)).toString(16);\n"
    "    trace(s);\n"
    "}\n"
    // Runs a call and traces the number of the error it raises.
    "function attempt(f: Function): void {\n"
    "    try { f(); } catch (e: Error) { trace(e.errorID); }\n"
    "}\n"
    "function bytes(a): void {\n"
    "    var s: String = \"\";\n"
    "    for (var i: int = 0; i < a.length; i++) s += (a[i] < 16 ? \"0\" : \"\") + a[i].toString(16);\n"
    "    trace(s);\n"
    "}\n";

std::string ArrayLiteral(const Pixels& pixels) {
    std::ostringstream out;
    out << "[";
    for (size_t i = 0; i < pixels.size(); ++i) out << (i ? "," : "") << pixels[i];
    out << "]";
    return out.str();
}

Pixels ParseDump(const std::string& line) {
    Pixels out;
    std::istringstream in(line);
    std::string word;
    while (in >> word) out.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
    return out;
}

std::vector<uint8_t> ParseBytes(const std::string& line) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < line.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
    }
    return out;
}

Pixels Visible(const Pixels& stored) {
    Pixels out;
    for (uint32_t p : stored) out.push_back(Unpremultiply(p));
    return out;
}

Pixels StoredTransparent(const Pixels& colors) {
    Pixels out;
    for (uint32_t c : colors) out.push_back(Premultiply(c));
    return out;
}

ScriptRun RunBitmapScript(const std::string& body, int32_t version = 13) {
    ScriptRunOptions options;
    options.dwzVersion = version;
    ScriptRun run = RunPrograms({std::string(kHelpers) + body}, options);
    if (getenv("BITMAP_TEST_LINES") != nullptr)
        for (const std::string& line : run.lines) printf("LINE %s\n", line.substr(0, 200).c_str());
    return run;
}

TEST(BitmapData, PixelsFollowThePremultiplyRule) {
    std::mt19937 rng(7);
    const int w = 9, h = 7;
    Pixels colors = RandomPixels(rng, w * h);
    // Some pixels with the alphas that matter: 0, 255 and 1.
    colors[0] = 0x00FFFFFF;
    colors[1] = 0xFF123456;
    colors[2] = 0x01FFFFFF;
    colors[3] = 0x80FF0000;
    Pixels overwrite = RandomPixels(rng, w * h);
    ScriptRun run = RunBitmapScript(
        "var src: Array = " + ArrayLiteral(colors) + ";\n" + "var over: Array = " + ArrayLiteral(overwrite) +
        ";\n"
        "var t = make(9, 7, true, src); dump(t);\n"
        "var o = make(9, 7, false, src); dump(o);\n"
        "for (var i: int = 0; i < over.length; i++) t.setPixel(i % 9, int(i / 9), over[i]);\n"
        "dump(t);\n"
        "trace(t.getPixel(-1, 0), t.getPixel32(9, 0), t.getPixel(3, 0).toString(16));\n"
        "var v = t.getVector(new Rectangle(-2, -2, 5, 5));\n"
        "trace(v.length);\n"
        "o.setVector(new Rectangle(0, 0, 9, 7), t.getVector(t.rect)); dump(o);\n"
        "attempt(function(): void { o.setVector(new Rectangle(0, 0, 9, 7), v); });\n"
        // 7, 8: the same pixels through a byte array, both byte orders.
        "var px: ByteArray = t.getPixels(new Rectangle(-10, -10, 30, 30)); trace(px.length, px.position);\n"
        "var back = new BitmapData(9, 7, true, 0); px.position = 0; back.setPixels(back.rect, px); dump(back);\n"
        "var le: ByteArray = new ByteArray(); le.endian = \"littleEndian\";\n"
        "le.writeByte(1); le.writeByte(2); le.writeByte(3);\n"
        "t.copyPixelsToByteArray(new Rectangle(0, 0, 1, 1), le); trace(le.length, le.position, le[3], le[6]);\n"
        "var few: ByteArray = new ByteArray(); few.writeUnsignedInt(0xFF112233); few.position = 0;\n"
        "attempt(function(): void { back.setPixels(back.rect, few); });\n"
        "trace(uint(back.getPixel32(0, 0)).toString(16));\n");
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.lines.size(), 12u);
    Pixels stored = StoredTransparent(colors);
    EXPECT_EQ(ParseDump(run.lines[0]), Visible(stored));
    Pixels opaque;
    for (uint32_t c : colors) opaque.push_back(c | 0xFF000000u);
    EXPECT_EQ(ParseDump(run.lines[1]), opaque);
    // setPixel keeps the stored alpha; a pixel of alpha 0 stays 0.
    Pixels rewritten;
    for (size_t i = 0; i < stored.size(); ++i) {
        rewritten.push_back(Premultiply((overwrite[i] & 0xFFFFFF) | (stored[i] & 0xFF000000u)));
    }
    EXPECT_EQ(ParseDump(run.lines[2]), Visible(rewritten));
    EXPECT_EQ(
        run.lines[3], "0 0 " + [&] {
            std::ostringstream hex;
            hex << std::hex << (Unpremultiply(rewritten[3]) & 0xFFFFFF);
            return hex.str();
        }());
    EXPECT_EQ(run.lines[4], "9");
    // The opaque bitmap takes the visible words with alpha forced opaque.
    Pixels copied;
    for (uint32_t p : Visible(rewritten)) copied.push_back(p | 0xFF000000u);
    EXPECT_EQ(ParseDump(run.lines[5]), copied);
    EXPECT_EQ(run.lines[6], "2006");
    EXPECT_EQ(run.lines[7], std::to_string(w * h * 4) + " " + std::to_string(w * h * 4));
    // Written back, each word is stored premultiplied again: what reads back is the same.
    Pixels again;
    for (uint32_t p : Visible(rewritten)) again.push_back(Unpremultiply(Premultiply(p)));
    EXPECT_EQ(ParseDump(run.lines[8]), again);
    // Little-endian: the word's low byte (blue) first.
    const uint32_t first = Visible(rewritten)[0];
    EXPECT_EQ(run.lines[9], "7 7 " + std::to_string(first & 0xFF) + " " + std::to_string(first >> 24));
    EXPECT_EQ(run.lines[10], "2030");
    EXPECT_EQ(run.lines[11], "ff112233");
}

// The stored pixels of a bitmap made by make(): premultiplied or opaque.
Pixels Stored(const Pixels& colors, bool transparent) {
    Pixels out;
    for (uint32_t c : colors) out.push_back(transparent ? Premultiply(c) : (c | 0xFF000000u));
    return out;
}

TEST(BitmapData, ImageOperationsMatchTheirFormulas) {
    std::mt19937 rng(11);
    const int w = 8, h = 6;
    Pixels a = RandomPixels(rng, w * h);
    Pixels b = RandomPixels(rng, w * h);
    // A pattern of three colours for the fill and the bounds.
    Pixels pattern(w * h);
    const uint32_t kinds[] = {0xFF102030, 0xFF405060, 0xFF708090};
    for (uint32_t& p : pattern) p = kinds[rng() % 3];
    uint32_t fill = static_cast<uint32_t>(rng());
    uint32_t thresholdValue = static_cast<uint32_t>(rng());
    uint32_t thresholdColor = static_cast<uint32_t>(rng());

    ScriptRun run = RunBitmapScript(
        "var A: Array = " + ArrayLiteral(a) + ";\nvar B: Array = " + ArrayLiteral(b) +
        ";\nvar P: Array = " + ArrayLiteral(pattern) +
        ";\n"
        // 0: fillRect clipped to the bitmap.
        "var f = make(8, 6, true, A); f.fillRect(new Rectangle(-2, 1, 5, 3), " +
        std::to_string(fill) +
        "); dump(f);\n"
        // 1: copyPixels replacing, clipped at the destination's edge.
        "var d = make(8, 6, true, B); d.copyPixels(make(8, 6, true, A), new Rectangle(1, 1, 5, 4), new Point(5, 3));"
        " dump(d);\n"
        // 2, 3: a copy onto itself that overlaps, and the same from a clone.
        "var s1 = make(8, 6, true, A); s1.copyPixels(s1, new Rectangle(0, 0, 6, 5), new Point(1, 1)); dump(s1);\n"
        "var s2 = make(8, 6, true, A); s2.copyPixels(s2.clone(), new Rectangle(0, 0, 6, 5), new Point(1, 1));"
        " dump(s2);\n"
        // 4: scroll.
        "var sc = make(8, 6, false, A); sc.scroll(2, 1); dump(sc);\n"
        // 5, 6: threshold of the stored words.
        "var th = make(8, 6, true, B); trace(th.threshold(make(8, 6, true, A), new Rectangle(0, 0, 8, 6),"
        " new Point(0, 0), \"<\", " +
        std::to_string(thresholdValue) + ", " + std::to_string(thresholdColor) +
        ", 0xFF00FF00, false)); dump(th);\n"
        // 7: flood fill from (3, 2), 4-connected on exact values.
        "var ff = make(8, 6, false, P); ff.floodFill(3, 2, 0xFFABCDEF); dump(ff);\n"
        // 8: bounds of one colour.
        "var cb = make(8, 6, false, P).getColorBoundsRect(0xFFFFFFFF, " +
        std::to_string(kinds[1]) + ", true); trace(cb.x, cb.y, cb.width, cb.height);\n");
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.lines.size(), 9u);

    auto at = [](int x, int y) { return static_cast<size_t>(y * w + x); };
    // fillRect.
    Pixels expected = Stored(a, true);
    for (int y = 1; y < 4; ++y)
        for (int x = 0; x < 3; ++x) expected[at(x, y)] = Premultiply(fill);
    EXPECT_EQ(ParseDump(run.lines[0]), Visible(expected)) << "fillRect";
    // copyPixels: source (1..5, 1..4) to (5, 3), only 3 x 3 lands inside.
    expected = Stored(b, true);
    Pixels src = Stored(a, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            if (5 + x < w && 3 + y < h) expected[at(5 + x, 3 + y)] = src[at(1 + x, 1 + y)];
    EXPECT_EQ(ParseDump(run.lines[1]), Visible(expected)) << "copyPixels";
    expected = src;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            if (1 + x < w && 1 + y < h) expected[at(1 + x, 1 + y)] = src[at(x, y)];
    EXPECT_EQ(ParseDump(run.lines[2]), Visible(expected)) << "overlapping self copy";
    EXPECT_EQ(run.lines[2], run.lines[3]);
    // scroll: the moved part moves, the uncovered strips keep their pixels.
    Pixels opaque = Stored(a, false);
    expected = opaque;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x - 2 >= 0 && y - 1 >= 0) expected[at(x, y)] = opaque[at(x - 2, y - 1)];
    EXPECT_EQ(ParseDump(run.lines[4]), expected) << "scroll";
    // threshold: masked stored source word against the masked threshold.
    expected = Stored(b, true);
    uint32_t count = 0;
    const uint32_t mask = 0xFF00FF00;
    for (size_t i = 0; i < src.size(); ++i) {
        if ((src[i] & mask) < (thresholdValue & mask)) {
            expected[i] = Premultiply(thresholdColor);
            ++count;
        }
    }
    EXPECT_EQ(run.lines[5], std::to_string(count));
    EXPECT_EQ(ParseDump(run.lines[6]), Visible(expected)) << "threshold";
    // floodFill.
    expected = pattern;
    const uint32_t seed = pattern[at(3, 2)];
    std::deque<std::pair<int, int>> queue{{3, 2}};
    std::vector<bool> seen(w * h, false);
    seen[at(3, 2)] = true;
    while (!queue.empty()) {
        auto [x, y] = queue.front();
        queue.pop_front();
        expected[at(x, y)] = 0xFFABCDEF;
        const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
        for (int k = 0; k < 4; ++k) {
            int nx = x + dx[k], ny = y + dy[k];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[at(nx, ny)] || pattern[at(nx, ny)] != seed) continue;
            seen[at(nx, ny)] = true;
            queue.push_back({nx, ny});
        }
    }
    EXPECT_EQ(ParseDump(run.lines[7]), expected) << "floodFill";
    // getColorBoundsRect.
    int xmin = w, xmax = -1, ymin = h, ymax = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pattern[at(x, y)] == kinds[1]) {
                xmin = std::min(xmin, x), xmax = std::max(xmax, x), ymin = std::min(ymin, y), ymax = std::max(ymax, y);
            }
    ASSERT_LE(xmin, xmax);
    EXPECT_EQ(run.lines[8], std::to_string(xmin) + " " + std::to_string(ymin) + " " + std::to_string(xmax - xmin + 1) +
                                " " + std::to_string(ymax - ymin + 1));
}

TEST(BitmapData, SizesFollowTheContentVersionAndErrorsAreNumbered) {
    const char* const body =
        "function check(label: String, f: Function): void {\n"
        "    try { f(); trace(label, \"ok\"); } catch (err: Error) { trace(label, err.errorID); }\n"
        "}\n"
        "check(\"2880\", function(): void { new BitmapData(2880, 2880); });\n"
        "check(\"2881\", function(): void { new BitmapData(2881, 1); });\n"
        "check(\"8191x2048\", function(): void { new BitmapData(8191, 2048, false); });\n"
        "check(\"8191x2049\", function(): void { new BitmapData(8191, 2049, false); });\n"
        "check(\"zero\", function(): void { new BitmapData(0, 5); });\n"
        // Within the newest rule's pixel count, but more than the machine gives one canvas.
        "check(\"huge\", function(): void { new BitmapData(107374182, 5); });\n"
        "var b = new BitmapData(4, 4);\n"
        "check(\"outside\", function(): void { b.encode(new Rectangle(10, 10, 2, 2), new PNGEncoderOptions()); });\n"
        "check(\"quality\", function(): void { b.encode(b.rect, new JPEGEncoderOptions(101)); });\n"
        "check(\"options\", function(): void { b.encode(b.rect, new Object()); });\n"
        "check(\"null rect\", function(): void { b.fillRect(null, 0); });\n"
        "check(\"operation\", function(): void { b.threshold(b, b.rect, new Point(), \"<>\", 0); });\n"
        "var white = new BitmapData(2, 2, false); var h = white.histogram();\n"
        "trace(\"histogram\", h.length, h[0][255], h[1][255], h[2][255], h[3][255], h[0][0], h[3].length);\n"
        "var half = new BitmapData(4, 1, true, 0x80FF0000);\n"
        "h = half.histogram(new Rectangle(1, 0, 9, 9)); trace(\"histogram\", h[0][255], h[3][128], h[1][0]);\n"
        "b.lock(); b.lock(); b.unlock();\n"
        "b.dispose();\n"
        "check(\"disposed\", function(): void { b.width; });\n";
    struct Case {
        int32_t version;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {9,
         {"2880 ok", "2881 2015", "8191x2048 2015", "8191x2049 2015", "zero 2015", "huge 2015", "outside 2006",
          "quality 2006", "options 2004", "null rect 2007", "operation 2005", "histogram 4 4 4 4 4 0 256",
          "histogram 3 3 3", "disposed 2015"}},
        {10,
         {"2880 ok", "2881 ok", "8191x2048 ok", "8191x2049 2015", "zero 2015", "huge 2015", "outside 2006",
          "quality 2006", "options 2004", "null rect 2007", "operation 2005", "histogram 4 4 4 4 4 0 256",
          "histogram 3 3 3", "disposed 2015"}},
    };
    for (const Case& c : cases) {
        ScriptRun run = RunBitmapScript(body, c.version);
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.lines, c.lines) << "version " << c.version;
    }
}

Pixels DecodePng(const std::vector<uint8_t>& file, int* width, int* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
    image.format = PNG_FORMAT_BGRA;
    Pixels out(image.width * image.height);
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return out;
}

TEST(BitmapData, EncodedPngReadsBackExactly) {
    std::mt19937 rng(5);
    Pixels colors = RandomPixels(rng, 13 * 9);
    ScriptRun run =
        RunBitmapScript("var src: Array = " + ArrayLiteral(colors) +
                        ";\n"
                        "var t = make(13, 9, true, src); dump(t);\n"
                        "var out: ByteArray = new ByteArray(); out.writeByte(7);\n"
                        "t.encode(new Rectangle(2, 1, 20, 20), new PNGEncoderOptions(), out);\n"
                        "trace(out[0], out.position == out.length); out.position = 1;\n"
                        "var file: ByteArray = new ByteArray(); out.readBytes(file); bytes(file);\n"
                        "var o = make(13, 9, false, src); bytes(o.encode(o.rect, new PNGEncoderOptions(true)));\n");
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_EQ(ParseDump(run.lines[0]), Visible(StoredTransparent(colors)));
    EXPECT_EQ(run.lines[1], "7 true");
    int width = 0, height = 0;
    Pixels decoded = DecodePng(ParseBytes(run.lines[2]), &width, &height);
    ASSERT_EQ(width, 11);
    ASSERT_EQ(height, 8);
    // The file holds straight colour: each stored channel times 256 over alpha, at most 255.
    Pixels stored = StoredTransparent(colors);
    auto straight = [](uint32_t p) {
        uint32_t a = p >> 24;
        if (a == 0 || a == 255) return p;
        auto channel = [a](uint32_t c) { return std::min<uint32_t>(c * 256 / a, 255); };
        return (a << 24) | (channel((p >> 16) & 0xFF) << 16) | (channel((p >> 8) & 0xFF) << 8) | channel(p & 0xFF);
    };
    Pixels expected;
    for (int y = 1; y < 9; ++y)
        for (int x = 2; x < 13; ++x) expected.push_back(straight(stored[static_cast<size_t>(y * 13 + x)]));
    EXPECT_EQ(decoded, expected);
    decoded = DecodePng(ParseBytes(run.lines[3]), &width, &height);
    Pixels opaque;
    for (uint32_t c : colors) opaque.push_back(c | 0xFF000000u);
    EXPECT_EQ(decoded, opaque);
}

TEST(BitmapData, EncodedJpegReadsBackAbove35Decibels) {
    // A smooth image (JPEG's kind of content), with a little noise.
    const int w = 48, h = 32;
    std::mt19937 rng(3);
    Pixels colors;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t r = static_cast<uint32_t>(128 + 100 * std::sin(x / 7.0)) + rng() % 3;
            uint32_t g = static_cast<uint32_t>(128 + 100 * std::cos(y / 5.0)) + rng() % 3;
            uint32_t b = static_cast<uint32_t>(x * 3 + y * 2);
            colors.push_back(0xFF000000u | (r << 16) | (g << 8) | b);
        }
    ScriptRun run = RunBitmapScript("var o = make(48, 32, false, " + ArrayLiteral(colors) +
                                    ");\n"
                                    "bytes(o.encode(o.rect, new JPEGEncoderOptions(90)));\n"
                                    "trace(o.encode(o.rect, new JPEGEncoderOptions(0)).length > 0);\n");
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[1], "true");
    std::vector<uint8_t> file = ParseBytes(run.lines[0]);
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    ASSERT_EQ(static_cast<int>(info.output_width), w);
    ASSERT_EQ(static_cast<int>(info.output_height), h);
    std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb.data() + static_cast<size_t>(info.output_scanline) * w * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    double squared = 0;
    for (size_t i = 0; i < colors.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            double want = (colors[i] >> (16 - 8 * c)) & 0xFF;
            double got = rgb[i * 3 + static_cast<size_t>(c)];
            squared += (want - got) * (want - got);
        }
    }
    double mse = squared / (colors.size() * 3);
    double psnr = 10 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GE(psnr, 35.0);
}

TEST(BitmapData, EncodedJpegXrDecodesLosslesslyAtQuantizationZero) {
    std::mt19937 rng(9);
    Pixels colors = RandomPixels(rng, 21 * 13);
    ScriptRun run = RunBitmapScript(
        "var src: Array = " + ArrayLiteral(colors) +
        ";\n"
        "var o = make(21, 13, false, src); dump(o);\n"
        "bytes(o.encode(new Rectangle(1, 2, 19, 10), new JPEGXREncoderOptions(0)));\n"
        "var t = make(21, 13, true, src);\n"
        "bytes(t.encode(t.rect, new JPEGXREncoderOptions(0, \"4:4:4\", 5)));\n"
        "trace(o.encode(o.rect, new JPEGXREncoderOptions(30, BitmapEncodingColorSpace.COLORSPACE_4_2_0)).length > 0);\n"
        "attempt(function(): void { o.encode(o.rect, new JPEGXREncoderOptions(101)); });\n"
        "attempt(function(): void { o.encode(o.rect, new JPEGXREncoderOptions(10, null)); });\n"
        "attempt(function(): void { o.encode(o.rect, new JPEGXREncoderOptions(10, \"4:1:1\")); });\n"
        "attempt(function(): void { o.encode(o.rect, new JPEGXREncoderOptions(10, \"auto\", 256)); });\n");
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(run.lines.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(run.lines.begin() + 3, run.lines.end()),
              (std::vector<std::string>{"true", "2006", "2007", "2004", "2006"}));
    Pixels opaque = ParseDump(run.lines[0]);
    DecodedImage rgb = DecodeContainer(ParseBytes(run.lines[1]));
    ASSERT_EQ(rgb.status, 0);
    ASSERT_EQ(rgb.width, 19);
    ASSERT_EQ(rgb.height, 10);
    ASSERT_EQ(rgb.samplesPerPixel, 3);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 19; ++x) {
            uint32_t p = opaque[static_cast<size_t>((y + 2) * 21 + x + 1)];
            const int32_t* s = &rgb.samples[static_cast<size_t>(y * 19 + x) * 3];
            ASSERT_EQ(((p >> 16) & 0xFF) << 16 | ((p >> 8) & 0xFF) << 8 | (p & 0xFF),
                      static_cast<uint32_t>(s[0]) << 16 | static_cast<uint32_t>(s[1]) << 8 |
                          static_cast<uint32_t>(s[2]))
                << x << "," << y;
        }
    // With alpha: the stored (premultiplied) words, and the trimmed flexbits ignored.
    DecodedImage rgba = DecodeContainer(ParseBytes(run.lines[2]));
    ASSERT_EQ(rgba.status, 0);
    ASSERT_EQ(rgba.samplesPerPixel, 4);
    Pixels stored = StoredTransparent(colors);
    for (size_t i = 0; i < stored.size(); ++i) {
        const int32_t* s = &rgba.samples[i * 4];
        uint32_t got = static_cast<uint32_t>(s[3]) << 24 | static_cast<uint32_t>(s[0]) << 16 |
                       static_cast<uint32_t>(s[1]) << 8 | static_cast<uint32_t>(s[2]);
        ASSERT_EQ(got, stored[i]) << i;
    }
}

}  // namespace

namespace {

// Noise's clamps and seeds, compare's codes and difference image, and hitTest against each kind
// of second object, with their errors.
TEST(BitmapData, NoiseCompareAndHitTest) {
    ScriptRun run = RunBitmapScript(
        "var a = new BitmapData(8, 4, false);\n"
        "var b = new BitmapData(8, 4, false);\n"
        "a.noise(7, 300, 10); trace(a.getPixel32(3, 2).toString(16));\n"  // both 255
        "a.noise(7, 10, 5); trace(a.getPixel32(5, 1).toString(16));\n"    // both 10
        "a.noise(-5); b.noise(-6); trace(a.compare(b));\n"
        "a.noise(0); b.noise(1); trace(a.compare(b));\n"
        "b.noise(2); var d = a.compare(b); trace(d is BitmapData, d.width, d.height);\n"
        "trace(a.compare(new BitmapData(9, 4)), a.compare(new BitmapData(8, 5)));\n"
        "var gone = new BitmapData(8, 4); gone.dispose();\n"
        "trace(a.compare(gone));\n"
        "b.setPixel32(1, 1, 0x11223344); a.setPixel32(1, 1, 0x11223344);\n"
        "var same = a.clone(); trace(a.compare(same));\n"
        "var m = new BitmapData(4, 4, true, 0);\n"
        "m.setPixel32(2, 1, 0x80FFFFFF);\n"
        "var at = new Point(10, 10);\n"
        "trace(m.hitTest(at, 0x80, new Point(12, 11)), m.hitTest(at, 0x81, new Point(12, 11)),\n"
        "      m.hitTest(at, 1, new Point(11, 11)));\n"
        "trace(m.hitTest(at, 1, new Rectangle(12, 11, 1, 1)), m.hitTest(at, 1, new Rectangle(10, 10, 2, 4)));\n"
        "var n = new BitmapData(2, 2, true, 0xFF000000);\n"
        "trace(m.hitTest(at, 1, n, new Point(11, 10)), m.hitTest(at, 1, n, new Point(13, 12)));\n"
        "function tryIt(f: Function): void {\n"
        "    try { f(); trace(\"ok\"); } catch (e: Error) { trace(e.errorID); }\n"
        "}\n"
        "tryIt(function (): void { m.hitTest(null, 1, at); });\n"
        "tryIt(function (): void { m.hitTest(at, 1, n); });\n"
        "tryIt(function (): void { m.hitTest(at, 1, \"text\"); });\n"
        "tryIt(function (): void { a.compare(null); });\n"
        // A point whose bitmap would reach past 32 bits.
        "tryIt(function (): void { m.hitTest(new Point(2147483645, 0), 1, at); });\n"
        "tryIt(function (): void { m.hitTest(at, 1, n, new Point(0, 2147483646)); });\n"
        "tryIt(function (): void { m.hitTest(at, 1, n, new Point(0, 2147483645)); });\n");
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"ffffffff", "ff0a0a0a", "0", "0", "true 8 4", "-3 -4", "-2", "0",
                                                   "true false false", "true false", "true false", "2007", "2007",
                                                   "2005", "2007", "1508", "1508", "ok"}));
}

}  // namespace
