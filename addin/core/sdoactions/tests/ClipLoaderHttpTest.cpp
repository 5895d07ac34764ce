// MovieClipLoader loads against nginx on a free loopback port: the player's movie load runner
// fetches the movie or image into a level or a clip's place and the loader's listeners hear the
// load start, progress, complete and initialise, or fail with the code script is given. Images
// are written by libpng, libjpeg, giflib and jxrlib's encoder (JxrEncApp).
#include <gif_lib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "LoadedMovies.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"
#include "vm/memory/PlayerTelemetry.h"

// After the headers that define FILE: jpeglib.h needs it.
#include <jpeglib.h>

namespace {

using namespace loadedmovies;
using ::testing::ElementsAre;
using Lines = std::vector<std::string>;

struct Server {
    // /slow/ sends slowly enough that a load is seen under way.
    Server()
        : www("legacy-clip-loads-www"),
          nginx("nginx-legacy-clip-loads", www.Path(), "location /slow/ { limit_rate 24k; }\n") {}
    quenth::testpeers::TempDirectory www;
    quenth::testpeers::NginxFolderServer nginx;
};

using Rgba = std::function<uint32_t(int x, int y)>;  // 0xAARRGGBB

// libpng's file of the pixels (straight alpha).
std::vector<uint8_t> PngFile(int width, int height, const Rgba& pixel) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rows;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = pixel(x, y);
            rows.insert(rows.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                     static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 24)});
        }
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), 0, nullptr));
    std::vector<uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rows.data(), 0, nullptr));
    out.resize(size);
    return out;
}

// libjpeg's file of an opaque picture, and its own decoding of a pixel of it.
std::vector<uint8_t> JpegFile(int width, int height, const Rgba& pixel) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = pixel(x, static_cast<int>(info.next_scanline));
            row[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(c >> 16);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(c >> 8);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(c);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

uint32_t JpegPixel(const std::vector<uint8_t>& file, int x, int y) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    std::vector<uint8_t> row(static_cast<size_t>(info.output_width) * 3);
    uint32_t found = 0;
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        const int at = static_cast<int>(info.output_scanline);
        jpeg_read_scanlines(&info, rows, 1);
        if (at == y) {
            const uint8_t* p = row.data() + static_cast<size_t>(x) * 3;
            found = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return found;
}

int WriteGifBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// giflib's file of a picture of the colours (each 0xRRGGBB) by index.
std::vector<uint8_t> GifFile(int width, int height, const std::vector<uint32_t>& colors,
                             const std::function<int(int x, int y)>& index) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteGifBytes, &error);
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), nullptr);
    for (size_t i = 0; i < colors.size(); ++i)
        map->Colors[i] = {static_cast<GifByteType>(colors[i] >> 16), static_cast<GifByteType>(colors[i] >> 8),
                          static_cast<GifByteType>(colors[i])};
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    for (int y = 0; y < height; ++y) {
        std::vector<GifPixelType> line(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x) line[static_cast<size_t>(x)] = static_cast<GifPixelType>(index(x, y));
        EGifPutLine(gif, line.data(), width);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// A JPEG XR file that jxrlib's encoder writes, losslessly, from the pixels: 24-bit RGB or 8-bit
// grey (the blue channel) from a PNM file, or 32-bit BGRA with planar alpha from a BMP file; the
// 16-bit kinds take each channel as the high byte and kLowByte as the low one; empty when the
// encoder fails.
enum class JxrKind { kRgb, kGrey, kBgraPlanarAlpha, kRgb48, kGrey16 };
constexpr uint8_t kLowByte = 0xC5;  // above half: rounding instead of dropping it would show
std::vector<uint8_t> JxrFile(int width, int height, JxrKind kind, const Rgba& pixel) {
    const bool alpha = kind == JxrKind::kBgraPlanarAlpha;
    const bool grey = kind == JxrKind::kGrey || kind == JxrKind::kGrey16;
    const bool deep = kind == JxrKind::kRgb48 || kind == JxrKind::kGrey16;
    quenth::testpeers::TempDirectory dir("legacy-clip-loads-jxr");
    std::vector<uint8_t> source;
    const auto le = [&source](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) source.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    if (alpha) {
        const uint32_t pixels = static_cast<uint32_t>(width * height * 4);
        source = {'B', 'M'};
        le(54 + pixels, 4), le(0, 4), le(54, 4), le(40, 4), le(static_cast<uint32_t>(width), 4);
        le(static_cast<uint32_t>(height), 4), le(1, 2), le(32, 2), le(0, 4), le(pixels, 4);
        le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
        for (int y = height - 1; y >= 0; --y)
            for (int x = 0; x < width; ++x) le(pixel(x, y), 4);  // blue, green, red, alpha
    } else {
        const std::string header = (grey ? "P5\n" : "P6\n") + std::to_string(width) + " " + std::to_string(height) +
                                   (deep ? "\n65535\n" : "\n255\n");
        source.assign(header.begin(), header.end());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int shift : grey ? std::vector<int>{0} : std::vector<int>{16, 8, 0}) {
                    // jxrlib takes 16-bit PNM samples low byte first.
                    if (deep) source.push_back(kLowByte);
                    source.push_back(static_cast<uint8_t>(pixel(x, y) >> shift));
                }
    }
    const std::filesystem::path in = dir.Path() / (alpha ? "in.bmp" : "in.pnm"), out = dir.Path() / "out.jxr";
    Write(in, source);
    const std::string command = "JxrEncApp -i '" + in.string() + "' -o '" + out.string() + "' -q 1 " +
                                (alpha                      ? "-c 22 -a 2"
                                 : kind == JxrKind::kRgb48  ? "-c 10"
                                 : kind == JxrKind::kGrey16 ? "-c 3"
                                 : grey                     ? "-c 2"
                                                            : "-c 9") +
                                " > '" + (dir.Path() / "log").string() + "' 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream file(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// What jxrlib's decoder makes of a 16-bit file at a pixel, each channel's high byte (grey in all
// three); 0xFFFFFFFF when it fails.
uint32_t JxrReferenceHighBytes(const std::vector<uint8_t>& file, int x, int y) {
    quenth::testpeers::TempDirectory dir("legacy-clip-loads-jxr-ref");
    const std::filesystem::path in = dir.Path() / "in.jxr", out = dir.Path() / "out.pnm";
    Write(in, file);
    const std::string command =
        "JxrDecApp -i '" + in.string() + "' -o '" + out.string() + "' > '" + (dir.Path() / "log").string() + "' 2>&1";
    if (std::system(command.c_str()) != 0) return 0xFFFFFFFFu;
    std::ifstream pnm(out, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    pnm >> magic >> width >> height >> maxValue;
    pnm.get();
    const std::vector<uint8_t> body{std::istreambuf_iterator<char>(pnm), std::istreambuf_iterator<char>()};
    // The decoder writes a P6 header for grey files too: the body's size tells the channels.
    if (maxValue != 65535 || width <= 0 || height <= 0) return 0xFFFFFFFFu;
    const size_t channels = body.size() / (static_cast<size_t>(width) * height * 2);
    if (channels != 1 && channels != 3) return 0xFFFFFFFFu;
    const size_t at = (static_cast<size_t>(y) * width + x) * channels * 2;
    uint32_t rgb = 0;
    for (size_t c = 0; c < 3; ++c) rgb = rgb << 8 | body[at + (channels == 1 ? 0 : c) * 2 + 1];
    return rgb;
}

int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Each channel within the tolerance.
::testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(Channel(got, shift) - Channel(want, shift)) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "got 0x" << got << ", want 0x" << want;
    return ::testing::AssertionSuccess();
}

// A loader "mcl" whose listener "l" traces every callback with its arguments, the target first.
std::string TracingLoader() {
    const auto handler = [](const std::string& event, std::initializer_list<std::string> params) {
        std::string body = Str(event);
        for (const std::string& p : params) body += Str(" ") + "add2\n" + Get(p) + "add2\n";
        return SetMember("l", event, Function(event + "End", {"target", "a", "b"}, Trace(body)));
    };
    return Var("mcl", New("MovieClipLoader")) + Var("l", New("Object")) + handler("onLoadStart", {"target"}) +
           handler("onLoadProgress", {"target", "a", "b"}) + handler("onLoadComplete", {"target", "a"}) +
           handler("onLoadInit", {"target"}) + handler("onLoadError", {"target", "a", "b"}) +
           CallMethod("mcl", "addListener", {Get("l")}) + "pop\n";
}

// Progress lines vary with how the bytes arrive: each must grow, and only the last one is kept.
Lines LastProgressOnly(const Lines& lines) {
    Lines out;
    double before = -1;
    for (const std::string& line : lines) {
        if (line.rfind("onLoadProgress", 0) == 0) {
            const double loaded = std::stod(line.substr(line.rfind(' ', line.rfind(' ') - 1) + 1));
            EXPECT_GT(loaded, before) << line;
            before = loaded;
            if (!out.empty() && out.back().rfind("onLoadProgress", 0) == 0) out.pop_back();
        }
        out.push_back(line);
    }
    return out;
}

TEST(ClipLoaderHttpTest, LoadsIntoALevelAndAClipAreFollowedToTheirInit) {
    Server server;
    const std::vector<uint8_t> level = LoadedMovie("level", kRed, kLevelBoxAt, kLevelBoxAt);
    const std::vector<uint8_t> clip = LoadedMovie("clip", kBlue, 0, 0);
    Write(server.www.Path() / "level.dwz", level);
    Write(server.www.Path() / "clip.dwz", clip);
    QUENTH_START_PEER(server.nginx.Start());
    Stage s(server.nginx.url("/root.dwz"), RootMovie(""));
    const std::string levelSize = std::to_string(level.size()), clipSize = std::to_string(clip.size());
    // Each onLoadInit is timed in the player's telemetry.
    class LoadSpans final : public zvm::PlayerTelemetry {
    public:
        LoadSpans() { active = true; }
        uint64_t GetTime() override { return ++now; }
        void WriteStringMetric(const char*, const char*) override {}
        void WriteSpan(const char* name, uint64_t, bool) override { loads += std::string(name) == ".player.load"; }
        uint64_t now = 0;
        int32_t loads = 0;
    } spans;
    s.player.telemetry = &spans;

    EXPECT_THAT(
        s.Run(TracingLoader() + Trace(CallMethod("mcl", "loadClip", {Str(server.nginx.url("/level.dwz")), Num(1)}))),
        ElementsAre("true"));
    // The level is not there until its movie is: the callbacks before get undefined.
    EXPECT_THAT(LastProgressOnly(s.Loads()),
                ElementsAre("onLoadStart undefined", "onLoadProgress undefined " + levelSize + " " + levelSize,
                            "onLoadComplete _level1 200", "level 0 undefined outer _level1", "onLoadInit _level1"));
    const int32_t levelBox = kLevelBoxAt + kBoxPixels / 2;
    EXPECT_EQ(s.player.PixelAt(levelBox, levelBox), kRed & 0xFFFFFFu);

    // A clip named by its reference; relative URLs are the root movie's.
    EXPECT_THAT(s.Run(Trace(CallMethod("mcl", "loadClip", {Str("clip.dwz"), Get("holder")}))), ElementsAre("true"));
    EXPECT_THAT(LastProgressOnly(s.Loads()),
                ElementsAre("onLoadStart _level0.holder", "onLoadProgress _level0.holder " + clipSize + " " + clipSize,
                            "onLoadComplete _level0.holder 200", "clip 0 outer outer /holder",
                            "onLoadInit _level0.holder"));
    EXPECT_EQ(spans.loads, 2);
    s.player.telemetry = nullptr;
    const int32_t clipBox = kHolderAt + kBoxPixels / 2;
    EXPECT_EQ(s.player.PixelAt(clipBox, clipBox), kBlue & 0xFFFFFFu);
    // What arrived is what getProgress reports.
    EXPECT_THAT(s.Run(Var("p", CallMethod("mcl", "getProgress", {Get("holder")})) +
                      Trace(Get("p.bytesLoaded") + Str("/") + "add2\n" + Get("p.bytesTotal") + "add2\n")),
                ElementsAre(clipSize + "/" + clipSize));

    // unloadClip empties the clip; the load runner unloads it without callbacks.
    EXPECT_THAT(s.Run(Trace(CallMethod("mcl", "unloadClip", {Str("holder")}))), ElementsAre("true"));
    EXPECT_THAT(s.Loads(), ElementsAre("clip unloaded"));
    EXPECT_EQ(s.player.PixelAt(clipBox, clipBox), kBackground);
}

// The values joined with "/".
std::string Joined(std::initializer_list<std::string> values) {
    std::string code;
    for (const std::string& v : values) code += code.empty() ? v : Str("/") + "add2\n" + v + "add2\n";
    return code;
}

// The four callbacks of a load that arrived whole, the target named as given.
Lines LoadedWhole(const std::string& before, const std::string& after, size_t bytes) {
    const std::string size = std::to_string(bytes);
    return {"onLoadStart " + before, "onLoadProgress " + before + " " + size + " " + size,
            "onLoadComplete " + after + " 200", "onLoadInit " + after};
}

TEST(ClipLoaderHttpTest, ImagesTakeAClipsPlaceOrALevelWithTheirPixels) {
    Server server;
    struct Probe {
        int x, y;
        uint32_t rgb;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int width, height;
        std::vector<Probe> probes;
        int tolerance;
    };
    // PNG: opaque red on the left, half-transparent green on the right (over the white stage).
    const std::vector<uint8_t> png = PngFile(40, 30, [](int x, int) { return x < 20 ? 0xFFFF0000u : 0x8000FF00u; });
    const std::vector<uint8_t> jpeg = JpegFile(32, 24, [](int x, int) { return x < 16 ? 0x2040C0u : 0xE0C020u; });
    const std::vector<uint8_t> gif =
        GifFile(24, 16, {0x10A040u, 0x8030F0u}, [](int x, int y) { return x < 12 || y >= 12 ? 0 : 1; });
    // JPEG XR: the same halves as the PNG and the JPEG, lossless.
    const std::vector<uint8_t> jxr =
        JxrFile(36, 20, JxrKind::kRgb, [](int x, int) { return x < 18 ? 0xFF2040C0u : 0xFFE0C020u; });
    const std::vector<uint8_t> jxrGrey =
        JxrFile(20, 20, JxrKind::kGrey, [](int, int y) { return y < 10 ? 0x30u : 0xD0u; });
    const std::vector<uint8_t> jxrAlpha =
        JxrFile(40, 30, JxrKind::kBgraPlanarAlpha, [](int x, int) { return x < 20 ? 0xFFFF0000u : 0x8000FF00u; });
    // 16-bit RGB and grey, shown by the high bytes of what jxrlib's decoder gives back.
    const std::vector<uint8_t> jxrDeep =
        JxrFile(36, 20, JxrKind::kRgb48, [](int x, int) { return x < 18 ? 0xFF2040C0u : 0xFFE0C020u; });
    const std::vector<uint8_t> jxrDeepGrey =
        JxrFile(20, 20, JxrKind::kGrey16, [](int, int y) { return y < 10 ? 0x30u : 0xD0u; });
    ASSERT_FALSE(jxr.empty());
    ASSERT_FALSE(jxrGrey.empty());
    ASSERT_FALSE(jxrAlpha.empty());
    ASSERT_FALSE(jxrDeep.empty());
    ASSERT_FALSE(jxrDeepGrey.empty());
    const Case cases[] = {
        {"png", png, 40, 30, {{5, 5, 0xFF0000u}, {30, 20, 0x7FFF7Fu}}, 2},
        {"jpeg", jpeg, 32, 24, {{4, 12, JpegPixel(jpeg, 4, 12)}, {27, 12, JpegPixel(jpeg, 27, 12)}}, 2},
        {"gif", gif, 24, 16, {{3, 3, 0x10A040u}, {20, 3, 0x8030F0u}, {20, 14, 0x10A040u}}, 0},
        {"jxr", jxr, 36, 20, {{3, 3, 0x2040C0u}, {17, 19, 0x2040C0u}, {18, 0, 0xE0C020u}, {35, 10, 0xE0C020u}}, 0},
        {"wdp", jxrAlpha, 40, 30, {{5, 5, 0xFF0000u}, {30, 20, 0x7FFF7Fu}}, 1},
        {"hdp", jxrGrey, 20, 20, {{5, 2, 0x303030u}, {15, 17, 0xD0D0D0u}}, 0},
        {"jxr48",
         jxrDeep,
         36,
         20,
         {{3, 3, JxrReferenceHighBytes(jxrDeep, 3, 3)}, {35, 10, JxrReferenceHighBytes(jxrDeep, 35, 10)}},
         0},
        {"jxr16",
         jxrDeepGrey,
         20,
         20,
         {{5, 2, JxrReferenceHighBytes(jxrDeepGrey, 5, 2)}, {15, 17, JxrReferenceHighBytes(jxrDeepGrey, 15, 17)}},
         0},
    };
    // The reference keeps the lossless samples, whose high bytes are the pixels'.
    EXPECT_EQ(JxrReferenceHighBytes(jxrDeep, 3, 3), 0x2040C0u);
    EXPECT_EQ(JxrReferenceHighBytes(jxrDeepGrey, 15, 17), 0xD0D0D0u);
    for (const Case& c : cases) Write(server.www.Path() / (std::string("image.") + c.name), c.file);
    QUENTH_START_PEER(server.nginx.Start());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s(server.nginx.url("/root.dwz"), RootMovie(""));
        const std::string url = server.nginx.url(std::string("/image.") + c.name);
        EXPECT_THAT(s.Run(TracingLoader() + Trace(CallMethod("mcl", "loadClip", {Str(url), Str("holder")}))),
                    ElementsAre("true"));
        EXPECT_EQ(LastProgressOnly(s.Loads()), LoadedWhole("_level0.holder", "_level0.holder", c.file.size()));
        for (const Probe& p : c.probes)
            EXPECT_TRUE(Near(s.player.PixelAt(kHolderAt + p.x, kHolderAt + p.y), p.rgb, c.tolerance))
                << p.x << "," << p.y;
        // Just outside the image the stage shows.
        EXPECT_EQ(s.player.PixelAt(kHolderAt + c.width + 1, kHolderAt + 1), kBackground);
        // The clip's byte counts are the file's; an image has no movie version.
        EXPECT_THAT(s.Run(Trace(Joined({CallMethod("holder", "getBytesLoaded", {}),
                                        CallMethod("holder", "getBytesTotal", {}), Get("holder._width"),
                                        Get("holder._height"), CallMethod("holder", "getDWZVersion", {})}))),
                    ElementsAre(std::to_string(c.file.size()) + "/" + std::to_string(c.file.size()) + "/" +
                                std::to_string(c.width) + "/" + std::to_string(c.height) + "/-1"));
    }

    // Into a level, twice: the second image replaces the first.
    Stage s(server.nginx.url("/root.dwz"), RootMovie(""));
    for (const char* name : {"gif", "png"}) {
        SCOPED_TRACE(name);
        const std::string url = server.nginx.url(std::string("/image.") + name);
        EXPECT_THAT(s.Run(TracingLoader() + Trace(CallMethod("mcl", "loadClip", {Str(url), Num(2)}))),
                    ElementsAre("true"));
        const size_t size = std::string(name) == "gif" ? gif.size() : png.size();
        const Lines heard = LastProgressOnly(s.Loads());
        EXPECT_EQ(heard.back(), "onLoadInit _level2");
        EXPECT_EQ(heard.size(), LoadedWhole("", "", size).size());
    }
    EXPECT_EQ(s.player.PixelAt(5, 5), 0xFF0000u);
    EXPECT_TRUE(Near(s.player.PixelAt(30, 20), 0x7FFF7Fu, 2));
    // Where only the GIF reached (24 x 16, the PNG is 40 x 30) the PNG shows alone.
    EXPECT_TRUE(Near(s.player.PixelAt(21, 14), 0x7FFF7Fu, 2));
}

TEST(ClipLoaderHttpTest, GetProgressDuringALoadReportsTheContentOnItsWay) {
    Server server;
    std::filesystem::create_directory(server.www.Path() / "slow");
    // Noise, so that the file stays large: about 57 KB, over two seconds at the slow rate.
    uint32_t state = 7;
    const std::vector<uint8_t> png = PngFile(120, 120, [&state](int, int) {
        state = state * 1664525u + 1013904223u;
        return state | 0xFF000000u;
    });
    Write(server.www.Path() / "slow" / "noise.png", png);
    QUENTH_START_PEER(server.nginx.Start());
    Stage s(server.nginx.url("/root.dwz"), RootMovie(""));
    const std::string progress = Var("p", CallMethod("mcl", "getProgress", {Get("holder")})) +
                                 Trace(Joined({Get("p.bytesLoaded"), Get("p.bytesTotal")}));
    EXPECT_THAT(s.Run(TracingLoader() + Trace(CallMethod("mcl", "loadClip", {Str("slow/noise.png"), Str("holder")}))),
                ElementsAre("true"));

    // Stepped until the loader heard of bytes while more are on their way.
    s.trace.lines.clear();
    s.player.DoURLRequests(0);
    std::string heard;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (heard.empty() && s.player.MovieLoadsPending() && std::chrono::steady_clock::now() < until) {
        s.player.StepMovieLoads(1000);
        for (const std::string& line : s.trace.lines)
            if (line.rfind("onLoadProgress", 0) == 0) heard = line;
    }
    ASSERT_FALSE(heard.empty());
    ASSERT_TRUE(s.player.MovieLoadsPending()) << "the slow load ended at once";
    const std::string total = std::to_string(png.size());
    const std::string loaded = heard.substr(std::string("onLoadProgress _level0.holder ").size());
    ASSERT_EQ(loaded.substr(loaded.find(' ') + 1), total);
    EXPECT_THAT(s.Run(progress), ElementsAre(loaded.substr(0, loaded.find(' ')) + "/" + total));

    // Arrived: the image's own counts.
    const Lines rest = s.Loads();
    EXPECT_EQ(rest.back(), "onLoadInit _level0.holder");
    EXPECT_THAT(s.Run(progress), ElementsAre(total + "/" + total));
    // A target nothing loads into reports its own content; an unknown one has no members.
    EXPECT_THAT(s.Run(Var("p", CallMethod("mcl", "getProgress", {Str("nowhere")})) +
                      Trace(Joined({Get("p.bytesLoaded"), Get("p.bytesTotal")}))),
                ElementsAre("undefined/undefined"));
}

TEST(ClipLoaderHttpTest, FailedLoadsGiveTheirErrorCodesAndLeaveTheTarget) {
    Server server;
    std::ofstream(server.www.Path() / "page.html") << "<html>not a movie</html>";
    std::vector<uint8_t> damaged = PngFile(40, 30, [](int x, int y) { return 0xFF000000u | uint32_t(x * y); });
    damaged.resize(damaged.size() * 2 / 3);
    Write(server.www.Path() / "damaged.png", damaged);
    // A column more than an image may have; of one colour, so that the file stays small (GIF: its
    // decoder has no size rule of its own).
    const std::vector<uint8_t> large = GifFile(4097, 4096, {0u, 0xFFFFFFu}, [](int, int) { return 0; });
    Write(server.www.Path() / "large.gif", large);
    std::vector<uint8_t> cutJxr =
        JxrFile(64, 48, JxrKind::kRgb, [](int x, int y) { return 0xFF000000u | uint32_t(x * y * 97); });
    ASSERT_FALSE(cutJxr.empty());
    cutJxr.resize(cutJxr.size() / 2);
    Write(server.www.Path() / "cut.jxr", cutJxr);
    const std::string damagedSize = std::to_string(damaged.size()), largeSize = std::to_string(large.size());
    const std::string cutJxrSize = std::to_string(cutJxr.size());
    QUENTH_START_PEER(server.nginx.Start());
    struct Case {
        const char* name;
        std::string url;
        Lines heard;
    };
    const Case cases[] = {
        // No content: the load never started.
        {"missing file", server.nginx.url("/missing.dwz"), {"onLoadError _level0.holder URLNotFound 404"}},
        // Started and arrived, but it is no movie.
        {"not a movie",
         server.nginx.url("/page.html"),
         {"onLoadStart _level0.holder", "onLoadProgress _level0.holder 24 24",
          "onLoadError _level0.holder LoadNeverCompleted 200"}},
        // Images that cannot be shown: cut short, or larger than an image may be.
        {"damaged image",
         server.nginx.url("/damaged.png"),
         {"onLoadStart _level0.holder", "onLoadProgress _level0.holder " + damagedSize + " " + damagedSize,
          "onLoadError _level0.holder LoadNeverCompleted 200"}},
        {"damaged JPEG XR",
         server.nginx.url("/cut.jxr"),
         {"onLoadStart _level0.holder", "onLoadProgress _level0.holder " + cutJxrSize + " " + cutJxrSize,
          "onLoadError _level0.holder LoadNeverCompleted 200"}},
        {"image too large",
         server.nginx.url("/large.gif"),
         {"onLoadStart _level0.holder", "onLoadProgress _level0.holder " + largeSize + " " + largeSize,
          "onLoadError _level0.holder LoadNeverCompleted 200"}},
        // The player's own request check refuses another origin's content.
        {"another origin", "http://localhost:1/m.dwz", {"onLoadError _level0.holder IllegalRequest 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s(server.nginx.url("/root.dwz"), RootMovie(""));
        EXPECT_THAT(s.Run(TracingLoader() + Trace(CallMethod("mcl", "loadClip", {Str(c.url), Str("holder")}))),
                    ElementsAre("true"));
        EXPECT_EQ(LastProgressOnly(s.Loads()), c.heard);
        EXPECT_EQ(s.Clip("holder")->RootObject()->m_character->id, kHolderId);
    }
}

}  // namespace
