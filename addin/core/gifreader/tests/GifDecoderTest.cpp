// The GIF decoder against giflib on files that ImageMagick and giflib's encoder write (frames at
// offsets, local tables, interlace, transparency, animations of which the first frame counts),
// and on hand-made LZW data for the edges and the failure points.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/gifreader/GifDecoder.h"
#include "core/sobject/SBitmap.h"
#include "platform/testing/TraceRecorder.h"
#include "testpeers/runprogram.h"

namespace {

using Bytes = std::string;

struct Indexed {
    bool ok = false;
    int width = 0;
    int height = 0;
    bool transparent = false;
    // The decoder's mark that every pixel is opaque.
    bool opaque = false;
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> colors;  // the colour table, count entries
};

Indexed DecodeGif(const Bytes& file) {
    Indexed out;
    SBitmap bitmap;
    GifDecoder decoder(reinterpret_cast<const uint8_t*>(file.data()), static_cast<uint32_t>(file.size()), &bitmap);
    out.ok = decoder.ReadHeader() && decoder.Decode();
    if (bitmap.GetWidth() <= 0) return out;
    out.width = bitmap.GetWidth();
    out.height = bitmap.GetHeight();
    out.transparent = bitmap.m_hasTransparency;
    out.opaque = bitmap.m_allOpaque;
    const uint8_t* bits = bitmap.GetBits();
    for (int y = 0; y < out.height; ++y)
        out.pixels.insert(out.pixels.end(), bits + static_cast<size_t>(y) * bitmap.GetRowBytes(),
                          bits + static_cast<size_t>(y) * bitmap.GetRowBytes() + out.width);
    GifDecoder::ColorTable table;
    std::memcpy(&table, bitmap.GetColorTable(), sizeof table);
    out.colors.assign(table.entries, table.entries + table.count);
    return out;
}

struct Source {
    const Bytes* bytes;
    size_t at;
};
int ReadGif(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<Source*>(gif->UserData);
    const size_t count = std::min(static_cast<size_t>(length), source->bytes->size() - source->at);
    std::memcpy(out, source->bytes->data() + source->at, count);
    source->at += count;
    return static_cast<int>(count);
}

// giflib's first frame on the screen filled with the background index, indices masked to the
// table's size, the transparent entry of the table cleared.
Indexed Expected(const Bytes& file) {
    Source source{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, ReadGif, &error);
    EXPECT_NE(gif, nullptr);
    Indexed out;
    if (gif == nullptr) return out;
    EXPECT_EQ(DGifSlurp(gif), GIF_OK);
    out.ok = true;
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    out.pixels.assign(static_cast<size_t>(out.width) * out.height, static_cast<uint8_t>(gif->SBackGroundColor));
    const SavedImage& frame = gif->SavedImages[0];
    const ColorMapObject* map = frame.ImageDesc.ColorMap != nullptr ? frame.ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, 0, &control);
    for (int i = 0; i < map->ColorCount; ++i) {
        const GifColorType& c = map->Colors[i];
        out.colors.push_back(i == control.TransparentColor
                                 ? 0
                                 : 0xFF000000u | static_cast<uint32_t>(c.Red) << 16 | c.Green << 8 | c.Blue);
    }
    out.transparent = control.TransparentColor != NO_TRANSPARENT_COLOR;
    const GifImageDesc& d = frame.ImageDesc;
    for (int y = 0; y < d.Height; ++y)
        for (int x = 0; x < d.Width; ++x)
            if (d.Left + x < out.width && d.Top + y < out.height)
                out.pixels[static_cast<size_t>(d.Top + y) * out.width + d.Left + x] =
                    frame.RasterBits[static_cast<size_t>(y) * d.Width + x] & (map->ColorCount - 1);
    DGifCloseFile(gif, &error);
    return out;
}

void ExpectSame(const Indexed& ours, const Indexed& theirs) {
    ASSERT_TRUE(ours.ok);
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    EXPECT_EQ(ours.transparent, theirs.transparent);
    EXPECT_EQ(ours.colors, theirs.colors);
    for (size_t i = 0; i < ours.pixels.size(); ++i)
        ASSERT_EQ(ours.pixels[i], theirs.pixels[i]) << i % ours.width << "," << i / ours.width;
    // Marked opaque exactly when every pixel names an opaque colour of the peer's table.
    bool opaque = true;
    for (uint8_t index : theirs.pixels)
        opaque = opaque && index < theirs.colors.size() && theirs.colors[index] >> 24 == 0xFF;
    EXPECT_EQ(ours.opaque, opaque);
}

std::string ImageMagick() {
    for (const char* path : {"/usr/bin/convert-im6.q16", "/usr/bin/magick"})
        if (access(path, X_OK) == 0) return path;
    ADD_FAILURE() << "ImageMagick is not installed (tools/install-deps)";
    return "/bin/false";
}

TEST(GifDecoderTest, ImageMagickFilesMatchGiflib) {
    const std::vector<std::vector<std::string>> commands = {
        {"-size", "31x17", "gradient:red-blue", "-colors", "50", "gif:-"},
        {"-size", "40x33", "plasma:fractal", "-seed", "3", "-colors", "200", "gif:-"},
        {"-size", "26x19", "gradient:yellow-green", "-colors", "9", "-interlace", "GIF", "gif:-"},
        {"-size", "20x20", "xc:none", "-fill", "red", "-draw", "circle 10,10 10,3", "gif:-"},
        {"-dispose", "Background", "-delay",  "10",      "-size", "24x16", "xc:yellow", "(",
         "-size",    "10x6",       "xc:blue", "-repage", "+5+4",  ")",     "(",         "-size",
         "8x8",      "xc:green",   "-repage", "+12+2",   ")",     "-loop", "0",         "gif:-"},
        {"-dispose", "Previous", "(", "-size", "9x7", "gradient:red-white", "-repage", "30x20+11+6", ")", "(", "-size",
         "30x20", "xc:black", "-repage", "+0+0", ")", "gif:-"},
    };
    for (const auto& args : commands) {
        std::vector<std::string> command = {ImageMagick()};
        command.insert(command.end(), args.begin(), args.end());
        SCOPED_TRACE(args[2]);
        const auto result = quenth::testpeers::RunProgram(command, std::chrono::seconds(60));
        ASSERT_EQ(result.exit_code, 0) << result.Describe();
        ExpectSame(DecodeGif(result.output), Expected(result.output));
    }
}

int WriteGif(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<Bytes*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return length;
}

struct Frame {
    int left, top, width, height, tableBits;  // tableBits 0: the global table
    bool interlace;
    int transparent;  // -1: none
    int disposal;
};

// giflib's encoder: noisy frames at offsets, each with its graphic control block (a frame without a
// local table after one with it would leak giflib's copy of that table).
Bytes GiflibFile(int screenWidth, int screenHeight, int background, const std::vector<Frame>& frames) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteGif, &error);
    auto colors = [](int bits, int seed) {
        ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
        for (int i = 0; i < (1 << bits); ++i)
            map->Colors[i] = {static_cast<GifByteType>(i * 13 + seed), static_cast<GifByteType>(255 - i),
                              static_cast<GifByteType>(i * 7 * seed)};
        return map;
    };
    ColorMapObject* global = colors(8, 1);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, background, global);
    uint32_t state = 17;
    int seed = 2;
    for (const Frame& f : frames) {
        GraphicsControlBlock control{f.disposal, false, 5, f.transparent};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        ColorMapObject* local = f.tableBits > 0 ? colors(f.tableBits, seed++) : nullptr;
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local);
        const int colorsInUse = 1 << (f.tableBits > 0 ? f.tableBits : 8);
        std::vector<int> order;
        if (f.interlace) {
            for (int start : {0, 4, 2, 1})
                for (int y = start; y < f.height; y += start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2)
                    order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y) order.push_back(y);
        }
        for (int y : order) {
            std::vector<GifPixelType> line(static_cast<size_t>(f.width));
            for (int x = 0; x < f.width; ++x) {
                state = state * 1664525u + 1013904223u;
                line[static_cast<size_t>(x)] =
                    static_cast<GifPixelType>(((x / 3 + y) * 5 + ((state >> 28) & 3)) % colorsInUse);
            }
            EGifPutLine(gif, line.data(), f.width);
        }
        if (local != nullptr) GifFreeMapObject(local);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(global);
    return out;
}

TEST(GifDecoderTest, GiflibFilesMatchGiflib) {
    struct Case {
        const char* name;
        int width, height, background;
        std::vector<Frame> frames;
    };
    const Case cases[] = {
        {"large noisy picture: the code table fills and clears", 300, 200, 0, {{0, 0, 300, 200, 0, false, -1, 0}}},
        {"interlaced frame with a local table of 4 at an offset", 50, 40, 7, {{3, 2, 37, 23, 2, true, -1, 0}}},
        {"transparent index in a local table", 16, 16, 1, {{0, 0, 16, 16, 4, false, 5, 0}}},
        {"animation: only the first frame, whatever the disposal",
         30,
         20,
         3,
         {{4, 4, 10, 10, 0, false, 2, DISPOSE_BACKGROUND},
          {0, 0, 30, 20, 3, false, -1, DISPOSE_PREVIOUS},
          {10, 5, 5, 5, 2, true, -1, DISPOSE_DO_NOT}}},
        {"frame reaching past the screen", 20, 10, 0, {{15, 6, 12, 9, 0, false, -1, 0}}},
        {"one pixel, interlaced", 1, 1, 0, {{0, 0, 1, 1, 1, true, -1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = GiflibFile(c.width, c.height, c.background, c.frames);
        ExpectSame(DecodeGif(file), Expected(file));
    }
}

// LZW codes of the pixels as literals, least significant bit first, in sub-blocks: a clear code
// first and after every clearEvery literals (0: never again), then the end code.
Bytes Lzw(int minimumSize, const std::vector<int>& pixels, int clearEvery, bool endCode = true, bool terminate = true) {
    const int clear = 1 << minimumSize;
    int width = minimumSize + 1;
    int next = clear + 2;
    bool afterClear = true;
    std::vector<uint8_t> packed;
    uint32_t accumulator = 0;
    int bits = 0;
    auto emit = [&](int code) {
        accumulator |= static_cast<uint32_t>(code) << bits;
        bits += width;
        while (bits >= 8) {
            packed.push_back(static_cast<uint8_t>(accumulator));
            accumulator >>= 8;
            bits -= 8;
        }
    };
    emit(clear);
    int sinceClear = 0;
    for (int pixel : pixels) {
        if (clearEvery > 0 && sinceClear == clearEvery) {
            emit(clear);
            width = minimumSize + 1;
            next = clear + 2;
            afterClear = true;
            sinceClear = 0;
        }
        emit(pixel);
        ++sinceClear;
        if (!afterClear && next < 4096) {
            ++next;
            if (next == 1 << width && width < 12) ++width;
        }
        afterClear = false;
    }
    if (endCode) emit(clear + 1);
    if (bits > 0) packed.push_back(static_cast<uint8_t>(accumulator));
    Bytes out(1, static_cast<char>(minimumSize));
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - at);
        out.push_back(static_cast<char>(n));
        out.append(reinterpret_cast<const char*>(packed.data() + at), n);
    }
    if (terminate) out.push_back('\0');
    return out;
}

// Header, screen, 8-entry global table and image descriptor of HandGif.
constexpr size_t kCodeSizeAt = 6 + 7 + 24 + 10;

Bytes Le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A file with a global table of 8 entries and one image.
Bytes HandGif(int screenWidth, int screenHeight, int left, int top, int width, int height, const Bytes& imageData,
              const Bytes& extensions = "", const Bytes& localTable = "") {
    Bytes out = "GIF89a" + Le16(screenWidth) + Le16(screenHeight) + "\x82" + Bytes(1, '\x01') + Bytes(1, '\0');
    for (int i = 0; i < 8; ++i) out += {static_cast<char>(i * 30), static_cast<char>(i), static_cast<char>(200 - i)};
    out += extensions;
    out += "\x2C" + Le16(left) + Le16(top) + Le16(width) + Le16(height);
    out += localTable.empty() ? Bytes(1, '\0') : Bytes(1, static_cast<char>(0x80 | 1)) + localTable;
    return out + imageData + "\x3B";
}

TEST(GifDecoderTest, EdgesOfHandMadeData) {
    {
        SCOPED_TRACE("data ends after a zero-length sub-block in the middle: success, background after");
        Bytes data = Lzw(3, {2, 3, 4}, 6, false);
        const Indexed ours = DecodeGif(HandGif(3, 2, 0, 0, 3, 2, data));
        ASSERT_TRUE(ours.ok);
        EXPECT_EQ(ours.pixels, (std::vector<uint8_t>{2, 3, 4, 1, 1, 1}));
    }
    {
        SCOPED_TRACE("a local table of 4: value 6 shows index 2");
        Bytes local(12, '\x10');
        const Indexed ours = DecodeGif(HandGif(2, 1, 0, 0, 2, 1, Lzw(3, {6, 1}, 6), "", local));
        ASSERT_TRUE(ours.ok);
        EXPECT_EQ(ours.pixels, (std::vector<uint8_t>{2, 1}));
        EXPECT_EQ(ours.colors.size(), 4u);
    }
    {
        SCOPED_TRACE("an image at left 10 on a screen 12 wide writes its first 2 columns");
        const Indexed ours = DecodeGif(HandGif(12, 1, 10, 0, 4, 1, Lzw(3, {5, 6, 7, 7}, 6)));
        ASSERT_TRUE(ours.ok);
        EXPECT_EQ(ours.pixels, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5, 6}));
    }
    {
        SCOPED_TRACE("graphic control with transparency clears its table entry");
        const Bytes control = Bytes("\x21\xF9\x04\x01\x00\x00\x03", 7) + Bytes(1, '\0');
        const Indexed ours = DecodeGif(HandGif(1, 1, 0, 0, 1, 1, Lzw(3, {3}, 6), control));
        ASSERT_TRUE(ours.ok);
        EXPECT_TRUE(ours.transparent);
        EXPECT_EQ(ours.colors[3], 0u);
        EXPECT_EQ(ours.colors[2], 0xFF3C02C6u);
    }
}

TEST(GifDecoderTest, FailurePointsLogAndKeepWhatWasDecoded) {
    struct Case {
        const char* name;
        Bytes file;
        int asserts;
    };
    std::vector<int> many(5000);
    for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<int>(i * 7 % 256);
    const Bytes longImage = Lzw(8, many, 0);
    const Bytes control5 = Bytes("\x21\xF9\x05\x01\x00\x00\x03\x00", 8) + Bytes(1, '\0');
    const Case cases[] = {
        {"graphic control block of 5 bytes", HandGif(2, 2, 0, 0, 2, 2, Lzw(3, {1, 2, 3, 4}, 6), control5), 0},
        {"table full without a clear code", HandGif(100, 50, 0, 0, 100, 50, longImage), 1},
        {"data ends inside the codes", HandGif(4, 1, 0, 0, 4, 1, Lzw(3, {1, 2, 3, 4}, 6)).substr(0, kCodeSizeAt + 3),
         1},
        {"end code, then the data ends", HandGif(2, 1, 0, 0, 2, 1, Lzw(3, {1, 2}, 6, true, false)), 1},
        {"no code size", HandGif(2, 1, 0, 0, 2, 1, "").substr(0, kCodeSizeAt), 1},
        {"a trailer before any image", Bytes("GIF87a\x01\x00\x01\x00\x00\x00\x00\x3B", 14), 0},
        {"not a GIF", "GIF88a and more bytes here", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TraceRecorder trace;
        const Indexed ours = DecodeGif(c.file);
        EXPECT_FALSE(ours.ok);
        EXPECT_EQ(trace.assertFailures(), c.asserts);
        for (const auto& line : trace.lines())
            if (line.rfind("Assert failed: ", 0) == 0) EXPECT_NE(line.find("core/gifreader"), std::string::npos);
    }
    // What was decoded before the table filled stays.
    TraceRecorder quiet;
    const Indexed partial = DecodeGif(HandGif(100, 50, 0, 0, 100, 50, longImage));
    ASSERT_EQ(partial.pixels.size(), 5000u);
    EXPECT_EQ(partial.pixels[100], (100 * 7 % 256) & 7);
}

}  // namespace
