// Loader against real HTTP peers: nginx on a free loopback port serves movies made by the movie
// writer (their frames carry zsc-compiled blocks) and images made by libpng, libjpeg and giflib
// (the same libraries read them back for the expected pixels); small scripted peers answer with
// a broken body, a stalled one and an oversized length. A movie made the same way runs the
// loading script through the host, and the test waits on the host's trace lines while it
// delivers the loads' notices.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "RefusingPort.h"
#include "ScriptRunner.h"
#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/IntervalMgr.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/edittext/testing/FixedDevice.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"
#include "testpeers/loopbackports.h"
#include "testpeers/loopbacktcpserver.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/display/LoaderGlue.h"
#include "zvmglue/display/MovieClipGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/LoadedContent.h"
#include "zvmglue/medianet/PlatformSocket.h"
#include "zvmglue/medianet/SocketGlue.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::vector<uint8_t> Compile(const std::string& source) {
    CompileResult result = compileSources({{"main.zs", source}});
    EXPECT_TRUE(result.abc.size() > 0) << result.errorText();
    return result.abc;
}

// Three frames: a block on the first two, labels "middle" (frame 2) and "end" (frame 3), and
// padding so that a rate-limited answer comes in several blocks.
std::vector<uint8_t> ChildMovie(size_t padding, bool compressed) {
    DwzWriter writer(10, SRECT{0, 6000, 0, 4000}, 12 << 8);
    writer.FileAttributes(0x08);
    writer.DoAbc(0, "c1", Compile("trace(\"child frame 1\");\n"));
    if (padding > 0) writer.Tag(77, std::vector<uint8_t>(padding, 'x'), true);
    writer.ShowFrame();
    writer.FrameLabel("middle");
    writer.DoAbc(0, "c2", Compile("trace(\"child frame 2\");\n"));
    writer.ShowFrame();
    writer.FrameLabel("end");
    writer.ShowFrame();
    return writer.Finish(compressed);
}

// One frame whose code lets the domain's code in.
std::vector<uint8_t> GrantingChildMovie(const std::string& domain) {
    DwzWriter writer(10, SRECT{0, 6000, 0, 4000}, 12 << 8);
    writer.FileAttributes(0x08);
    writer.DoAbc(0, "c1",
                 Compile("import zorvel.system.Security;\nSecurity.allowDomain(\"" + domain +
                         "\");\ntrace(\"child frame 1\");\n"));
    writer.ShowFrame();
    return writer.Finish(false);
}

// Three frames of a document class; granting, it lets the domain's code in.
std::vector<uint8_t> DocumentChildMovie(const std::string& grantedDomain) {
    const std::string grant =
        grantedDomain.empty() ? std::string() : "Security.allowDomain(\"" + grantedDomain + "\"); ";
    const std::string source = "package {\n"
                               "import zorvel.display.MovieClip;\n"
                               "import zorvel.system.Security;\n"
                               "public class Child extends MovieClip {\n"
                               "    public function Child() { super(); " +
                               grant +
                               "}\n"
                               "}\n"
                               "}\n";
    DwzWriter writer(10, SRECT{0, 6000, 0, 4000}, 12 << 8);
    writer.FileAttributes(0x08);
    writer.DoAbc(0, "child", Compile(source));
    std::vector<uint8_t> symbols = {1, 0, 0, 0};
    for (const char c : std::string("Child")) symbols.push_back(static_cast<uint8_t>(c));
    symbols.push_back(0);
    writer.Tag(kTagSymbolClass, symbols);
    for (int frame = 0; frame < 3; ++frame) writer.ShowFrame();
    return writer.Finish(false);
}

// Frames of a movie whose document class is the source's class named className.
std::vector<uint8_t> ClassChildMovie(const std::string& source, const std::string& className, int frames = 1) {
    DwzWriter writer(10, SRECT{0, 6000, 0, 4000}, 12 << 8);
    writer.FileAttributes(0x08);
    writer.DoAbc(0, "child", Compile(source));
    std::vector<uint8_t> symbols = {1, 0, 0, 0};
    for (const char c : className) symbols.push_back(static_cast<uint8_t>(c));
    symbols.push_back(0);
    writer.Tag(kTagSymbolClass, symbols);
    for (int frame = 0; frame < frames; ++frame) writer.ShowFrame();
    return writer.Finish(false);
}

// A movie whose code puts a red square of its own beside its loader, in the loading movie's
// container, once its document is added to the loader.
std::vector<uint8_t> PlacingChildMovie() {
    const std::string source =
        "package {\n"
        "import zorvel.display.MovieClip;\n"
        "import zorvel.display.Sprite;\n"
        "import zorvel.events.Event;\n"
        "public class Placing extends MovieClip {\n"
        "    public function Placing() {\n"
        "        super();\n"
        "        addEventListener(\"added\", function(e: Event): void {\n"
        "            if (e.target != e.currentTarget) return;\n"
        "            var s: Sprite = new Sprite();\n"
        "            s.graphics.beginFill(0xFF0000); s.graphics.drawRect(0, 0, 4, 4); s.graphics.endFill();\n"
        "            try { parent.parent.addChild(s); } catch (err: Error) { trace(\"placing\", err.errorID); }\n"
        "        });\n"
        "    }\n"
        "}\n"
        "}\n";
    return ClassChildMovie(source, "Placing");
}

// A document class with a method of its own, telling who its parent is as it is made and added.
const char kGreeterSource[] =
    "package {\n"
    "import zorvel.display.Loader;\n"
    "import zorvel.display.MovieClip;\n"
    "public class Greeter extends MovieClip {\n"
    "    public function Greeter() {\n"
    "        super();\n"
    "        trace(\"constructed\", parent == null);\n"
    "        var self: MovieClip = this;\n"
    "        addEventListener(\"added\", function(e): void {\n"
    "            if (e.target == self) trace(\"added to loader\", self.parent is Loader); });\n"
    "    }\n"
    "    public function greet(who: String): String { return \"hello \" + who; }\n"
    "}\n"
    "}\n";

// A child whose document and a clip its timeline places hear "render"; the document, when
// asked, invalidates the stage on its first frame.
std::vector<uint8_t> RenderChildMovie(bool invalidates) {
    const std::string source =
        std::string("package {\n"
                    "import zorvel.display.MovieClip;\n"
                    "import zorvel.events.Event;\n"
                    "public class Child extends MovieClip {\n"
                    "    private var asked: Boolean = ") +
        (invalidates ? "false" : "true") +
        ";\n"
        "    public function Child() {\n"
        "        super();\n"
        "        addEventListener(\"render\", function(e: Event): void { trace(\"child render\"); });\n"
        "        addEventListener(\"enterFrame\", function(e: Event): void {\n"
        "            if (asked || stage == null) return;\n"
        "            asked = true; stage.invalidate(); });\n"
        "    }\n"
        "}\n"
        "}\n"
        "package {\n"
        "import zorvel.display.MovieClip;\n"
        "import zorvel.events.Event;\n"
        "public class Inner extends MovieClip {\n"
        "    public function Inner() {\n"
        "        super();\n"
        "        addEventListener(\"render\", function(e: Event): void { trace(\"inner render\"); });\n"
        "    }\n"
        "}\n"
        "}\n";
    constexpr uint16_t kInner = 2;
    DwzWriter writer(12, SRECT{0, 6000, 0, 4000}, 12 << 8);
    writer.FileAttributes(0x08);
    DwzWriter inner(12, SRECT{0, 0, 0, 0}, 12 << 8);
    inner.ShowFrame();
    writer.DefineSprite(kInner, inner);
    writer.DoAbc(0, "child", Compile(source));
    std::vector<uint8_t> symbols = {2, 0, kInner, 0};
    for (const char c : std::string("Inner")) symbols.push_back(static_cast<uint8_t>(c));
    symbols.insert(symbols.end(), {0, 0, 0});
    for (const char c : std::string("Child")) symbols.push_back(static_cast<uint8_t>(c));
    symbols.push_back(0);
    writer.Tag(kTagSymbolClass, symbols);
    writer.PlaceObject2(1, kInner, nullptr, nullptr, nullptr);
    for (int frame = 0; frame < 3; ++frame) writer.ShowFrame();
    return writer.Finish(false);
}

std::vector<uint8_t> PngImage(int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // Colours that differ from pixel to pixel, opaque but for the first column (half alpha).
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (size_t i = 0; i < pixels.size() / 4; ++i) {
        const size_t x = i % static_cast<size_t>(width);
        const size_t y = i / static_cast<size_t>(width);
        pixels[4 * i] = static_cast<uint8_t>(x * 29);
        pixels[4 * i + 1] = static_cast<uint8_t>(y * 53);
        pixels[4 * i + 2] = static_cast<uint8_t>(40 + (x + y) * 7);
        pixels[4 * i + 3] = x == 0 ? 0x80 : 0xFF;
    }
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::vector<uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    out.resize(size);
    return out;
}

std::vector<uint8_t> JpegImage(int width, int height, int quality = -1) {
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
    if (quality > 0) jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width * 3));
    while (info.next_scanline < info.image_height) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(0x40 + i * 5 + info.next_scanline * 60);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// The four colours of the GIF image, 0xRRGGBB.
constexpr uint32_t kGifColors[] = {0x10A040u, 0x8030F0u, 0xFFFFFFu, 0x000000u};

// The colour index of GIF pixel (x, y).
int GifIndex(int x, int y) { return (x + 2 * y) % 4; }

int WriteGifBytes(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::vector<uint8_t>*>(gif->UserData)
        ->insert(static_cast<std::vector<uint8_t>*>(gif->UserData)->end(), data, data + length);
    return length;
}

// A 7 x 5 GIF written by giflib over the four colours.
std::vector<uint8_t> GifImage() {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteGifBytes, &error);
    ColorMapObject* map = GifMakeMapObject(4, nullptr);
    for (int i = 0; i < 4; ++i)
        map->Colors[i] = {static_cast<GifByteType>(kGifColors[i] >> 16), static_cast<GifByteType>(kGifColors[i] >> 8),
                          static_cast<GifByteType>(kGifColors[i])};
    EGifPutScreenDesc(gif, 7, 5, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, 7, 5, false, nullptr);
    for (int y = 0; y < 5; ++y) {
        std::vector<GifPixelType> line(7);
        for (int x = 0; x < 7; ++x) line[static_cast<size_t>(x)] = static_cast<GifPixelType>(GifIndex(x, y));
        EGifPutLine(gif, line.data(), 7);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// What libpng reads from a PNG file, as unpremultiplied 0xAARRGGBB words.
std::vector<uint32_t> PngPixels(const std::vector<uint8_t>& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    return pixels;
}

// What libjpeg reads from a JPEG file, as opaque 0xFFRRGGBB words.
std::vector<uint32_t> JpegPixels(const std::vector<uint8_t>& file) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> row(static_cast<size_t>(info.output_width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (size_t x = 0; x < info.output_width; ++x)
            pixels.push_back(0xFF000000u | uint32_t{row[3 * x]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x + 2]);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

// The most any channel of two pixel lists differs by (256 when their lengths differ).
int LargestChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return 256;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            const int one = static_cast<int>((a[i] >> shift) & 0xFF);
            const int other = static_cast<int>((b[i] >> shift) & 0xFF);
            largest = std::max(largest, std::abs(one - other));
        }
    }
    return largest;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Answers every request with the same bytes, then holds the connection until the peer stops.
class CannedHttpPeer final : public quenth::testpeers::LoopbackTcpServer {
public:
    explicit CannedHttpPeer(std::string answer, bool hold) : m_answer(std::move(answer)), m_hold(hold) {}
    ~CannedHttpPeer() override { Stop(); }

    // Waits until the client has closed n connections (false after the time-out).
    bool WaitClosedConnections(size_t n, std::chrono::seconds timeout) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, timeout, [&] { return m_closed >= n; });
    }

private:
    void Serve(quenth::testpeers::LoopbackSocket& connection) override {
        Answer(connection);
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_closed;
        m_changed.notify_all();
    }
    void Answer(quenth::testpeers::LoopbackSocket& connection) {
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos && !Stopping()) {
            if (connection.Read(request, 200ms) == quenth::testpeers::LoopbackSocket::ReadStatus::kClosed) return;
        }
        if (!connection.SendAll(m_answer, 5s)) return;
        std::string rest;
        while (m_hold && !Stopping() &&
               connection.Read(rest, 200ms) != quenth::testpeers::LoopbackSocket::ReadStatus::kClosed) {
        }
    }
    std::string m_answer;
    bool m_hold;
    std::mutex m_lock;
    std::condition_variable m_changed;
    size_t m_closed = 0;  // guarded by m_lock
};

// The loading script: every event of contentLoaderInfo traced, then the case's own handler of
// the end ("complete" or "ioError"), which traces "done".
std::string LoadingScript(const std::string& url, const std::string& onComplete, const std::string& imports = "") {
    return imports +
           "import zorvel.display.Loader;\n"
           "import zorvel.display.LoaderInfo;\n"
           "import zorvel.display.MovieClip;\n"
           "import zorvel.net.URLRequest;\n"
           "var loader: Loader = new Loader();\n"
           "var info: LoaderInfo = loader.contentLoaderInfo;\n"
           "info.addEventListener(\"open\", function(e): void { trace(\"open\"); });\n"
           "info.addEventListener(\"progress\", function(e): void {\n"
           "    trace(\"progress \" + e.bytesLoaded + \" \" + e.bytesTotal); });\n"
           "info.addEventListener(\"init\", function(e): void {\n"
           "    try { trace(\"init\", loader.content != null); } catch (err) { trace(\"init\", err.errorID); } });\n"
           "info.addEventListener(\"httpStatus\", function(e): void { trace(\"httpStatus \" + e.status); });\n"
           "info.addEventListener(\"ioError\", function(e): void {\n"
           "    trace(\"ioError \" + e.errorID, e.text == \"" +
           url +
           "\"); trace(\"done\"); });\n"
           "info.addEventListener(\"complete\", function(e): void { trace(\"complete\");\n" +
           onComplete +
           "    trace(\"done\"); });\n"
           "try { trace(info.width); } catch (e) { trace(\"early \" + e.errorID); }\n"
           "loader.load(new URLRequest(\"" +
           url + "\"));\n";
}

struct LoadRun {
    Lines lines;
    // The progress lines, taken out of lines in their order.
    Lines progress;
    int32_t uncaught = 0;
};

// Plays the script as the first frame of a movie on a host of its own and runs body while the
// movie is there; answers the host's uncaught error count, read once the movie went, before the
// host goes.
// callerFromTable: the parent's code runs in a context of the player's table for callerUrl (with
// its domains), as the product's root movie does, instead of a bare one.
int32_t PlayLoadingMovie(const std::string& source, int32_t dwzVersion,
                         const std::function<void(const std::string&)>& sink,
                         const std::function<void(PlayerZvmCore*)>& body, const std::string& callerUrl = "",
                         int32_t sandbox = SecurityContext::kRemote, bool callerFromTable = false) {
    DwzWriter writer(10, SRECT{0, 2000, 0, 2000}, 24 << 8);
    writer.FileAttributes(0x08);
    writer.DoAbc(0, "parent", Compile(source));
    writer.ShowFrame();
    const std::vector<uint8_t> bytes = writer.Finish(false);

    int32_t uncaught = 0;
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        CorePlayer player;
        player.SetCurrentDwzVersion(dwzVersion);
        SecurityContext context;
        context.sandboxType = sandbox;
        context.url = callerUrl;
        PlayerZvmSettings settings;
        settings.mainPlayer = false;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(&player, &gc, settings);
        core->SetTraceSink(sink);
        core->SetContentSecurityContext(
            callerFromTable ? player.SecurityContexts().CreateContext(callerUrl.c_str(), dwzVersion, true,
                                                                      SecurityContextTable::kNetworkDefault, nullptr)
                            : &context);
        EXPECT_TRUE(core->Init());
        {
            DisplayList display(&player);
            ScriptPlayer movie(&player);
            movie.SetDisplayList(&display, true);
            movie.SetScriptHost(core);
            movie.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
            movie.FinishData();
            movie.SetDataComplete(true, 10);
            body(core);
            movie.SetScriptHost(nullptr);
        }
        gc.collect();
        uncaught = core->uncaughtErrorCount();
        delete core;
        // The player made its policy files for the loads' checks; a bare player keeps them.
        player.ReleasePolicyFiles();
    }
    zvm::GCHeap::destroy();
    return uncaught;
}

// Runs the script as the first frame of a movie and delivers the loads' notices until it traces
// "done" (or a minute passed, which fails the test).
LoadRun RunLoadingMovie(const std::string& source, int32_t dwzVersion = 10, const std::string& callerUrl = "",
                        int32_t sandbox = SecurityContext::kRemote, bool callerFromTable = false) {
    LoadRun run;
    bool done = false;
    const auto sink = [&run, &done](const std::string& line) {
        if (line.rfind("progress ", 0) == 0) {
            run.progress.push_back(line);
            if (run.lines.empty() || run.lines.back() != "progress") run.lines.push_back("progress");
            return;
        }
        run.lines.push_back(line);
        if (line == "done") done = true;
    };
    run.uncaught = PlayLoadingMovie(
        source, dwzVersion, sink,
        [&](PlayerZvmCore* core) {
            const auto limit = std::chrono::steady_clock::now() + 60s;
            while (!done && std::chrono::steady_clock::now() < limit) DeliverLoaderNotices(core, 200);
            EXPECT_TRUE(done) << "the loading script never finished";
            if (!done)
                for (const std::string& line : run.lines) ADD_FAILURE() << line;
            // Nothing is left running once the script saw the end of its load.
            EXPECT_EQ(DeliverLoaderNotices(core, 0), 0);
        },
        callerUrl, sandbox, callerFromTable);
    return run;
}

// The progress lines count up to the total.
void ExpectProgressReaches(const LoadRun& run, size_t total) {
    ASSERT_FALSE(run.progress.empty());
    size_t last = 0;
    for (const std::string& line : run.progress) {
        size_t loaded = 0;
        size_t declared = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "progress %zu %zu", &loaded, &declared), 2) << line;
        EXPECT_GE(loaded, last) << line;
        EXPECT_EQ(declared, total) << line;
        last = loaded;
    }
    EXPECT_EQ(last, total);
}

class LoaderHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_www = std::make_unique<quenth::testpeers::TempDirectory>("loader-www");
        m_child = ChildMovie(0, true);
        m_slowChild = ChildMovie(48 * 1024, false);
        fs::create_directories(m_www->Path() / "slow");
        WriteFile(m_www->Path() / "child.dwz", m_child);
        WriteFile(m_www->Path() / "granting.dwz", GrantingChildMovie("localhost"));
        WriteFile(m_www->Path() / "placing.dwz", PlacingChildMovie());
        WriteFile(m_www->Path() / "document.dwz", DocumentChildMovie(""));
        WriteFile(m_www->Path() / "granting-document.dwz", DocumentChildMovie("localhost"));
        WriteFile(m_www->Path() / "render-listening.dwz", RenderChildMovie(false));
        WriteFile(m_www->Path() / "render-asking.dwz", RenderChildMovie(true));
        WriteFile(m_www->Path() / "slow" / "child.dwz", m_slowChild);
        WriteFile(m_www->Path() / "image.png", PngImage(9, 6));
        WriteFile(m_www->Path() / "image.jpg", JpegImage(10, 3));
        WriteFile(m_www->Path() / "image.gif", GifImage());
        // A PNG whose header gives its size and whose pixels never come.
        const std::vector<uint8_t> png = PngImage(9, 6);
        WriteFile(m_www->Path() / "cut.png", std::vector<uint8_t>(png.begin(), png.begin() + 40));
        WriteFile(m_www->Path() / "notes.txt", {'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't', '\n'});
        const std::string policy =
            "<cross-domain-policy><allow-access-from domain=\"trusted.invalid\"/>"
            "<allow-http-request-headers-from domain=\"trusted.invalid\" headers=\"X-Probe\"/></cross-domain-policy>";
        WriteFile(m_www->Path() / "crossdomain.xml", std::vector<uint8_t>(policy.begin(), policy.end()));
        // A compressed movie header that declares 2 GiB of content.
        WriteFile(m_www->Path() / "huge.dwz", {'D', 'W', 'C', 10, 0xFF, 0xFF, 0xFF, 0x7F, 0x78, 0x9C, 0, 0, 0, 0});
        m_server = std::make_unique<quenth::testpeers::NginxFolderServer>(
            "nginx-loader", m_www->Path(),
            "location /slow/ { limit_rate 16k; }\nlocation = /moved.dwz { return 302 /child.dwz; }\n"
            // What a request sent comes back in the query of the image it is sent on to.
            "proxy_temp_path " +
                (m_www->Path() / "proxy").string() +
                ";\n"
                "location = /form.png { proxy_pass http://127.0.0.1:$server_port/echo;"
                " proxy_set_header X-Body $request_body; proxy_set_header X-Method $request_method;"
                " proxy_set_header X-Type $http_content_type; proxy_set_header X-Query $args; }\n"
                "location = /echo { return 302 "
                "/image.png?m=$http_x_method&b=$http_x_body&t=$http_x_type&p=$http_x_probe&q=$http_x_query; }\n"
                "location = /crossdomain.xml { default_type text/x-cross-domain-policy; }\n"
                // The same files offered as downloads.
                "location /download/ { add_header Content-Disposition \"ATTACHMENT; filename=x\"; alias " +
                m_www->Path().string() + "/; }\n");
    }
    std::unique_ptr<quenth::testpeers::TempDirectory> m_www;
    std::unique_ptr<quenth::testpeers::NginxFolderServer> m_server;
    std::vector<uint8_t> m_child;
    std::vector<uint8_t> m_slowChild;
};

// End to end: the parent movie loads the child over HTTP and drives its timeline.
TEST_F(LoaderHttpTest, MovieLoadsASecondMovieAndDrivesItsTimeline) {
    QUENTH_START_PEER(m_server->Start());
    const std::string url = m_server->url("/child.dwz?name=a%20b&x=1+2&flag");
    const LoadRun run = RunLoadingMovie(
        LoadingScript(
            url,
            "    var clip: MovieClip = MovieClip(loader.content);\n"
            "    trace(info.contentType, info.dwzVersion, info.scriptVersion, info.width, info.height,\n"
            "          info.frameRate, info.url == \"" +
                url +
                "\", info.loader == loader, info.content == clip);\n"
                "    trace(\"bytes\", info.bytes.length == info.bytesTotal, info.bytes[0], info.bytes[1], "
                "info.bytes[2],\n"
                "          info.bytes == info.bytes);\n"
                "    trace(\"params\", info.parameters.name, info.parameters.x, info.parameters.flag == \"\",\n"
                "          info.parameters != info.parameters);\n"
                "    trace(\"clip\", clip.parent == loader, clip.currentFrame, clip.totalFrames, clip.framesLoaded);\n"
                "    clip.gotoAndStop(\"end\");\n"
                "    trace(\"at\", clip.currentFrame, clip.currentLabel, clip.currentFrameLabel);\n"
                "    clip.gotoAndStop(2);\n"
                "    trace(\"at\", clip.currentFrame, clip.currentLabel, clip.currentFrameLabel);\n"
                "    clip.prevFrame();\n"
                "    trace(\"at\", clip.currentFrame, clip.currentFrameLabel);\n"
                "    clip.gotoAndStop(\" 3 \");\n"
                "    trace(\"at\", clip.currentFrame);\n"
                "    clip.gotoAndPlay(\"middle\");\n"
                "    trace(\"at\", clip.currentFrame, clip.isPlaying);\n"
                "    clip.stop();\n"
                "    trace(\"playing\", clip.isPlaying, clip.scenes.length, clip.currentScene.name,\n"
                "          clip.currentScene.numFrames, clip.currentScene.labels.length,\n"
                "          clip.currentScene.labels[1].name, clip.currentScene.labels[1].frame);\n"
                "    try { clip.gotoAndStop(1, \"Scene 2\"); } catch (err) { trace(\"scene \" + err.errorID); }\n"
                "    try { clip.gotoAndStop(\"missing\"); } catch (err) { trace(\"label \" + err.errorID); }\n"
                "    trace(\"still\", clip.currentFrame);\n"),
        10, m_server->url("/parent.dwz"));
    EXPECT_EQ(run.lines, (Lines{"early 2099",
                                "open",
                                "progress",
                                "child frame 1",
                                "init true",
                                "httpStatus 200",
                                "complete",
                                "application/x-drosk-zorvel 10 3 300 200 12 true true true",
                                "bytes true 68 87 67 true",
                                "params a b 1 2 true true",
                                "clip true 1 3 3",
                                "child frame 2",
                                "at 3 end end",
                                "at 2 middle middle",
                                "at 1 null",
                                "at 3",
                                "at 2 true",
                                "playing false 1  3 2 end 3",
                                "scene 2108",
                                "label 2109",
                                "still 2",
                                "done"}));
    ExpectProgressReaches(run, m_child.size());
    EXPECT_EQ(run.uncaught, 0);
}

// A rate-limited answer arrives in many blocks: progress after each, in order, to the total.
TEST_F(LoaderHttpTest, SlowAnswerReportsProgressPerBlock) {
    QUENTH_START_PEER(m_server->Start());
    const LoadRun run =
        RunLoadingMovie(LoadingScript(m_server->url("/slow/child.dwz"), ""), 10, m_server->url("/parent.dwz"));
    EXPECT_EQ(run.lines, (Lines{"early 2099", "open", "progress", "child frame 1", "init true", "httpStatus 200",
                                "complete", "done"}));
    ExpectProgressReaches(run, m_slowChild.size());
    EXPECT_GT(run.progress.size(), 3u);
}

// A redirected load reports where it ended; unload takes the content away with "unload"; close
// stops a running load without any event, and a second close has no load to stop. Content is of
// the caller's domain only when it came from the caller's host; to another domain's caller the
// address a redirect led to is hidden.
TEST_F(LoaderHttpTest, RedirectUnloadAndClose) {
    QUENTH_START_PEER(m_server->Start());
    const std::string moved = m_server->url("/moved.dwz");
    const LoadRun run = RunLoadingMovie(
        LoadingScript(moved,
                      "    trace(info.url == \"" + m_server->url("/child.dwz") +
                          "\", info.sameDomain, info.childAllowsParent, info.parentAllowsChild);\n"
                          "    trace(\"domain\", info.isURLInaccessible, info.applicationDomain != null,\n"
                          "          info.applicationDomain.parentDomain != null);\n"
                          "    info.addEventListener(\"unload\", function(e): void { trace(\"unload\"); });\n"
                          "    loader.unload();\n"
                          "    trace(loader.content, loader.numChildren, info.contentType, info.applicationDomain,\n"
                          "          info.isURLInaccessible);\n"
                          "    loader.load(new URLRequest(\"" +
                          m_server->url("/slow/child.dwz") +
                          "\"));\n"
                          "    loader.close();\n"
                          "    try { loader.close(); } catch (err) { trace(\"close \" + err.errorID); }\n"),
        10, m_server->url("/parent.dwz"), SecurityContext::kRemote, true);
    EXPECT_EQ(run.lines, (Lines{"early 2099", "open", "progress", "child frame 1", "init true", "httpStatus 200",
                                "complete", "true true false false", "domain false true true", "unload",
                                "null 0 null null true", "close 2029", "done"}));
    // The same content for a caller on another host is of another domain, and where the redirect
    // led stays hidden from it: only the host's root shows. Without a redirect nothing is hidden.
    // The child lets no other site in: that caller may not reach its content, nor its
    // application domain (2119), which the caller on the child's own site reads after a redirect.
    const std::string root = m_server->url("/");
    const struct {
        std::string url;
        std::string shown;
        const char* hidden;
    } others[] = {{moved, root, "true"}, {m_server->url("/child.dwz"), m_server->url("/child.dwz"), "false"}};
    for (const auto& o : others) {
        const LoadRun other = RunLoadingMovie(
            LoadingScript(o.url,
                          "    trace(info.sameDomain, info.childAllowsParent, info.parentAllowsChild,\n"
                          "          info.isURLInaccessible, info.url == \"" +
                              o.shown +
                              "\");\n"
                              "    try { trace(info.applicationDomain); } catch (err) { trace(err.errorID); }\n"),
            10, "http://localhost:1/parent.dwz", SecurityContext::kRemote, true);
        EXPECT_EQ(other.lines,
                  (Lines{"early 2099", "open", "progress", "child frame 1", "init 2121", "httpStatus 200", "complete",
                         std::string("false false false ") + o.hidden + " true", "2119", "done"}))
            << o.url;
    }
}

// The status event tells a redirected load by the address it ended at; a direct one is not.
TEST_F(LoaderHttpTest, TheStatusEventTellsARedirect) {
    QUENTH_START_PEER(m_server->Start());
    const std::string child = m_server->url("/child.dwz");
    for (const auto& [url, redirected] : {std::pair{m_server->url("/moved.dwz"), "true"}, std::pair{child, "false"}}) {
        const LoadRun run = RunLoadingMovie(LoadingScript(url, "") +
                                                "info.addEventListener(\"httpStatus\", function(e): void {\n"
                                                "    trace(\"status\", e.redirected, e.responseURL == \"" +
                                                child + "\"); });\n",
                                            10, m_server->url("/parent.dwz"));
        EXPECT_EQ(run.lines, (Lines{"early 2099", "open", "progress", "child frame 1", "init true", "httpStatus 200",
                                    std::string("status ") + redirected + " true", "complete", "done"}))
            << url;
    }
}

// Relative addresses are completed against the calling code's: beside it, from its host's root,
// and with a query; without an address of its own a relative one fails as a load that never opened.
TEST_F(LoaderHttpTest, RelativeAddressesResolveAgainstTheCaller) {
    QUENTH_START_PEER(m_server->Start());
    const std::string caller = m_server->url("/slow/parent.dwz?x=1");
    const struct {
        const char* relative;
        std::string absolute;
    } cases[] = {
        {"child.dwz", m_server->url("/slow/child.dwz")},
        {"/child.dwz", m_server->url("/child.dwz")},
        // The address the response came from has no dot segments.
        {"../child.dwz?name=n", m_server->url("/child.dwz?name=n")},
    };
    for (const auto& c : cases) {
        const LoadRun run = RunLoadingMovie(
            LoadingScript(c.relative, "    trace(info.url == \"" + c.absolute + "\", info.sameDomain);\n"), 10, caller);
        EXPECT_EQ(run.lines, (Lines{"early 2099", "open", "progress", "child frame 1", "init true", "httpStatus 200",
                                    "complete", "true true", "done"}))
            << c.relative;
    }
    const LoadRun alone = RunLoadingMovie(LoadingScript("child.dwz", ""));
    EXPECT_EQ(alone.lines, (Lines{"early 2099", "ioError 2035 true", "done"}));
}

// A version 11 caller's requestedContentParent receives the content through its own addChild;
// one whose addChild throws leaves the content in the loader with "asyncError" 2195; a loader
// may not be the parent; a version 10 caller's request is ignored.
TEST_F(LoaderHttpTest, RequestedContentParent) {
    QUENTH_START_PEER(m_server->Start());
    const std::string url = m_server->url("/child.dwz");
    const std::string prefix =
        "import zorvel.display.DisplayObject;\n"
        "import zorvel.display.Loader;\n"
        "import zorvel.display.Sprite;\n"
        "import zorvel.system.LoaderContext;\n"
        "import zorvel.net.URLRequest;\n"
        "class Refusing extends Sprite {\n"
        "    override public function addChild(child: DisplayObject): DisplayObject {\n"
        "        throw new Error(\"no room\"); } }\n"
        "var loader: Loader = new Loader();\n"
        "var context: LoaderContext = new LoaderContext();\n"
        "loader.contentLoaderInfo.addEventListener(\"asyncError\", function(e): void {\n"
        "    trace(\"asyncError\", e.errorID, e.text, e.error.message); });\n"
        "loader.contentLoaderInfo.addEventListener(\"securityError\", function(e): void {\n"
        "    trace(\"securityError\", e.errorID, loader.numChildren); });\n"
        "loader.contentLoaderInfo.addEventListener(\"complete\", function(e): void {\n"
        "    try { trace(\"complete\", loader.content.parent == context.requestedContentParent,\n"
        "          loader.content.parent == loader, loader.numChildren); }\n"
        "    catch (err) { trace(\"complete\", err.errorID, loader.numChildren); }\n"
        "    trace(\"done\"); });\n";
    const std::string sameSite = m_server->url("/parent.dwz");
    const struct {
        const char* parent;
        int32_t version;
        std::string callerUrl;
        Lines expected;
    } cases[] = {
        {"new Sprite()", 11, sameSite, {"complete true false 0", "done"}},
        {"new Refusing()", 11, sameSite, {"asyncError 2195 addChild no room", "complete false true 1", "done"}},
        {"new Sprite()", 10, sameSite, {"complete false true 1", "done"}},
        {"new Loader()", 11, sameSite, {"load 2194", "done"}},
        // A parent of another site, which the content did not let in, does not get it.
        {"new Sprite()", 11, "http://localhost:1/parent.dwz", {"securityError 2047 1", "complete 2121 1", "done"}},
    };
    for (const auto& c : cases) {
        const LoadRun run = RunLoadingMovie(
            prefix + "context.requestedContentParent = " + c.parent +
                ";\n"
                "try { loader.load(new URLRequest(\"" +
                url + "\"), context); } catch (err) { trace(\"load \" + err.errorID); trace(\"done\"); }\n",
            c.version, c.callerUrl, SecurityContext::kRemote, true);
        Lines lines;
        for (const std::string& line : run.lines) {
            if (line != "child frame 1") lines.push_back(line);
        }
        EXPECT_EQ(lines, c.expected) << c.parent << " " << c.version << " " << c.callerUrl;
    }
}

// A loaded movie's content is the object of its document class, made once and added to the
// loader before "init": the loading code calls the class's own methods on it. A movie without a
// class of its own shows as a plain MovieClip.
TEST_F(LoaderHttpTest, AMoviesContentIsItsDocumentClassesObject) {
    QUENTH_START_PEER(m_server->Start());
    WriteFile(m_www->Path() / "greeter.dwz", ClassChildMovie(kGreeterSource, "Greeter"));
    const std::string onComplete =
        "    var content: Object = loader.content;\n"
        "    trace(\"content\", content.greet(\"loader\"), content.parent == loader, loader.numChildren,\n"
        "          content is MovieClip, content.constructor != MovieClip);\n";
    const LoadRun run = RunLoadingMovie(LoadingScript(m_server->url("/greeter.dwz"), onComplete), 10,
                                        m_server->url("/parent.dwz"), SecurityContext::kRemote, true);
    EXPECT_EQ(run.lines,
              (Lines{"early 2099", "open", "progress", "constructed true", "added to loader true", "init true",
                     "httpStatus 200", "complete", "content hello loader true 1 true true", "done"}));
    EXPECT_EQ(run.uncaught, 0);

    const LoadRun plain = RunLoadingMovie(
        LoadingScript(m_server->url("/child.dwz"),
                      "    trace(\"plain\", loader.content is MovieClip, Object(loader.content).constructor == "
                      "MovieClip);\n"),
        10, m_server->url("/parent.dwz"));
    EXPECT_NE(std::find(plain.lines.begin(), plain.lines.end(), "plain true true"), plain.lines.end());
    EXPECT_EQ(plain.uncaught, 0);
}

// A loaded image becomes a Bitmap child of the loader before "init": its bitmap data holds the
// file's pixels as the image libraries read them (alpha kept through premultiplication within 2
// levels, JPEG within the decoders' rounding), and the record gives its type and size.
TEST_F(LoaderHttpTest, ImagesBecomeBitmapsOfTheirPixels) {
    QUENTH_START_PEER(m_server->Start());
    std::vector<uint32_t> gif;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) gif.push_back(0xFF000000u | kGifColors[GifIndex(x, y)]);
    const struct {
        const char* path;
        const char* expected;
        std::vector<uint32_t> pixels;
        int tolerance;
    } cases[] = {
        {"/image.png", "image/png 9 6 2098 true bitmap true true 9 6 9 6", PngPixels(PngImage(9, 6)), 2},
        {"/image.jpg", "image/jpeg 10 3 2098 true bitmap true false 10 3 10 3", JpegPixels(JpegImage(10, 3)), 2},
        {"/image.gif", "image/gif 7 5 2098 true bitmap true true 7 5 7 5", gif, 0},
    };
    for (const auto& c : cases) {
        LoadRun run = RunLoadingMovie(
            LoadingScript(
                m_server->url(c.path),
                "    var version: String = \"none\";\n"
                "    try { version = String(info.dwzVersion); } catch (err) { version = String(err.errorID); }\n"
                "    var shown: Bitmap = loader.content as Bitmap;\n"
                "    var data: BitmapData = shown.bitmapData;\n"
                "    trace(info.contentType, info.width, info.height, version, info.parentAllowsChild, \"bitmap\",\n"
                "          shown.parent == loader, data.transparent, data.width, data.height, shown.width, "
                "shown.height);\n"
                "    var words: Array = [];\n"
                "    for (var y: int = 0; y < data.height; y++) {\n"
                "        for (var x: int = 0; x < data.width; x++) words.push(data.getPixel32(x, y).toString(16));\n"
                "    }\n"
                "    trace(\"pixels \" + words.join(\" \"));\n",
                "import zorvel.display.Bitmap;\nimport zorvel.display.BitmapData;\n"),
            10, m_server->url("/parent.dwz"));
        std::vector<uint32_t> pixels;
        Lines lines;
        for (const std::string& line : run.lines) {
            if (line.rfind("pixels ", 0) != 0) {
                lines.push_back(line);
                continue;
            }
            std::istringstream words(line.substr(7));
            std::string word;
            while (words >> word) pixels.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
        }
        EXPECT_EQ(lines, (Lines{"early 2099", "open", "progress", "init true", "httpStatus 200", "complete", c.expected,
                                "done"}))
            << c.path;
        EXPECT_LE(LargestChannelDifference(pixels, c.pixels), c.tolerance) << c.path;
        EXPECT_EQ(run.uncaught, 0);
    }
}

// A JPEG loaded with a JPEGLoaderContext is decoded with its deblocking filter (content of
// version 10 or later): the block edges of a coarse image are smoothed; without one, or for older
// content, the pixels are the plain decode's.
TEST_F(LoaderHttpTest, AJpegContextsDeblockingFilterSmoothsTheImage) {
    QUENTH_START_PEER(m_server->Start());
    WriteFile(m_www->Path() / "blocky.jpg", JpegImage(48, 24, 5));
    const auto pixels = [&](const std::string& context, int32_t version) {
        const LoadRun run = RunLoadingMovie(
            "import zorvel.display.Bitmap;\nimport zorvel.display.BitmapData;\nimport zorvel.display.Loader;\n"
            "import zorvel.net.URLRequest;\nimport zorvel.system.JPEGLoaderContext;\n"
            "var loader: Loader = new Loader();\n"
            "loader.contentLoaderInfo.addEventListener(\"complete\", function(e): void {\n"
            "    var data: BitmapData = (loader.content as Bitmap).bitmapData;\n"
            "    var words: Array = [];\n"
            "    for (var y: int = 0; y < data.height; y++)\n"
            "        for (var x: int = 0; x < data.width; x++) words.push(data.getPixel32(x, y).toString(16));\n"
            "    trace(\"pixels \" + words.join(\" \"));\n"
            "    trace(\"done\");\n"
            "});\n"
            "loader.contentLoaderInfo.addEventListener(\"ioError\", function(e): void { trace(\"done\"); });\n"
            "loader.load(new URLRequest(\"" +
                m_server->url("/blocky.jpg") + "\"), " + context + ");\n",
            version, m_server->url("/parent.dwz"));
        for (const std::string& line : run.lines)
            if (line.rfind("pixels ", 0) == 0) return line;
        ADD_FAILURE() << "no pixels: " << ::testing::PrintToString(run.lines);
        return std::string();
    };
    const std::string plain = pixels("null", 10);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(pixels("new JPEGLoaderContext(0)", 10), plain);
    EXPECT_NE(pixels("new JPEGLoaderContext(4)", 10), plain);
    EXPECT_EQ(pixels("new JPEGLoaderContext(4)", 9), pixels("null", 9));
}

// An image's pixels, which code of another site may not take unless that site allowed it: its
// content is refused to that code through the loader and its LoaderInfo, and drawing the loader
// is refused with a SecurityError and draws nothing.
TEST_F(LoaderHttpTest, ImagesOfAnotherDomainAreNotDrawn) {
    QUENTH_START_PEER(m_server->Start());
    const std::string onComplete =
        "    var target: BitmapData = new BitmapData(9, 6, true, 0);\n"
        "    var shown: uint = 0;\n"
        "    try { shown = (loader.content as Bitmap).bitmapData.getPixel32(4, 3); trace(\"content read\"); }\n"
        "    catch (err) { trace(\"content\", err.errorID); }\n"
        "    try { trace(\"content read\", info.content != null); } catch (err) { trace(\"content\", err.errorID); }\n"
        "    try { target.draw(loader); trace(\"drawn\", shown != 0 && target.getPixel32(4, 3) == shown); }\n"
        "    catch (err) { trace(\"draw\", err.errorID, target.getPixel32(4, 3)); }\n"
        "    try { target.drawWithQuality(loader, null, null, null, null, false, \"high\"); trace(\"drawn\"); }\n"
        "    catch (err) { trace(\"drawWithQuality\", err.errorID); }\n";
    const struct {
        std::string callerUrl;
        Lines expected;
    } cases[] = {
        {"http://localhost:1/parent.dwz", {"content 2122", "content 2122", "draw 2123 0", "drawWithQuality 2123"}},
        {m_server->url("/parent.dwz"), {"content read", "content read true", "drawn true", "drawn"}},
    };
    for (const auto& c : cases) {
        LoadRun run =
            RunLoadingMovie(LoadingScript(m_server->url("/image.png"), onComplete,
                                          "import zorvel.display.Bitmap;\nimport zorvel.display.BitmapData;\n"),
                            10, c.callerUrl);
        Lines lines;
        for (const std::string& line : run.lines)
            if (line.rfind("draw", 0) == 0 || line.rfind("content", 0) == 0) lines.push_back(line);
        EXPECT_EQ(lines, c.expected) << c.callerUrl;
        EXPECT_EQ(run.uncaught, 0);
    }
}

// Drawing reads every object of the subtree: a square that a movie of another site made and put
// in the caller's own tree is refused like its loader, unless the caller's site is the movie's.
TEST_F(LoaderHttpTest, ObjectsMadeByAnotherSitesCodeAreNotDrawn) {
    QUENTH_START_PEER(m_server->Start());
    const std::string source =
        "import zorvel.display.BitmapData;\n"
        "import zorvel.display.Loader;\n"
        "import zorvel.display.MovieClip;\n"
        "import zorvel.display.Sprite;\n"
        "import zorvel.events.Event;\n"
        "import zorvel.net.URLRequest;\n"
        "import zorvel.system.Security;\n"
        "Security.allowDomain(\"*\");\n"
        "var loader: Loader = new Loader();\n"
        "var self: Sprite = new Sprite();\n"
        "self.addChild(loader);\n"
        "var target: BitmapData = new BitmapData(4, 4, true, 0);\n"
        "loader.contentLoaderInfo.addEventListener(\"complete\", function(e: Event): void {\n"
        "    self.removeChild(loader);\n"
        "    trace(\"placed\", self.numChildren);\n"
        "    try { target.draw(self); trace(\"drawn\", target.getPixel32(1, 1).toString(16)); }\n"
        "    catch (err) { trace(\"draw\", err.errorID, target.getPixel32(1, 1)); }\n"
        "    trace(\"done\");\n"
        "});\n"
        "loader.contentLoaderInfo.addEventListener(\"ioError\", function(e): void {\n"
        "    trace(\"ioError\"); trace(\"done\"); });\n"
        "loader.load(new URLRequest(\"" +
        m_server->url("/placing.dwz") + "\"));\n";
    const struct {
        std::string callerUrl;
        Lines expected;
    } cases[] = {
        {"http://localhost:1/parent.dwz", {"placed 1", "draw 2121 0", "done"}},
        {m_server->url("/parent.dwz"), {"placed 1", "drawn ffff0000", "done"}},
    };
    for (const auto& c : cases) {
        LoadRun run = RunLoadingMovie(source, 10, c.callerUrl, SecurityContext::kRemote, true);
        EXPECT_EQ(run.lines, c.expected) << c.callerUrl;
        EXPECT_EQ(run.uncaught, 0);
    }
}

// A movie of another site is read by code it let in with its own grants: the child's
// Security.allowDomain opens it to the parent's site, a child without one stays closed; a movie
// of the caller's own site is read as it is.
TEST_F(LoaderHttpTest, MoviesOfAnotherSiteAreReadOnlyByCodeTheyLetIn) {
    QUENTH_START_PEER(m_server->Start());
    const std::string onComplete =
        "    try { trace(\"content read\", loader.content != null); } catch (err) { trace(\"content\", err.errorID); "
        "}\n"
        "    try { trace(\"content read\", info.content != null); } catch (err) { trace(\"content\", err.errorID); }\n";
    const struct {
        std::string callerUrl;
        std::string child;
        Lines expected;
    } cases[] = {
        {"http://localhost:1/parent.dwz", "/child.dwz", {"content 2121", "content 2121"}},
        {"http://localhost:1/parent.dwz", "/granting.dwz", {"content read true", "content read true"}},
        {m_server->url("/parent.dwz"), "/child.dwz", {"content read true", "content read true"}},
    };
    for (const auto& c : cases) {
        LoadRun run = RunLoadingMovie(LoadingScript(m_server->url(c.child), onComplete), 10, c.callerUrl,
                                      SecurityContext::kRemote, true);
        Lines lines;
        for (const std::string& line : run.lines)
            if (line.rfind("content", 0) == 0) lines.push_back(line);
        EXPECT_EQ(lines, c.expected) << c.callerUrl << " " << c.child;
        EXPECT_EQ(run.uncaught, 0);
    }
}

// The children a movie of another site made are handed to the loading code only when that movie
// let it in: getChildAt and getChildByName refuse with the verdict's SecurityError, and
// stopAllMovieClips passes over the movie quietly; code it let in stops its playing timeline. (A
// content root's name is its host's second instance name.)
TEST_F(LoaderHttpTest, ChildrenOfAnotherSitesMovieAreHandedOnlyToCodeTheyLetIn) {
    QUENTH_START_PEER(m_server->Start());
    const std::string onComplete =
        "    try { trace(\"getChildAt read\", loader.getChildAt(0).name); }\n"
        "    catch (err) { trace(\"getChildAt\", err.errorID); }\n"
        "    try { trace(\"getChildByName read\", loader.getChildByName(\"instance2\") != null); }\n"
        "    catch (err) { trace(\"getChildByName\", err.errorID); }\n"
        "    loader.stopAllMovieClips();\n"
        "    try { trace(\"stopped\", !(loader.content as MovieClip).isPlaying); }\n"
        "    catch (err) { trace(\"stopped unseen\", err.errorID); }\n";
    const struct {
        std::string callerUrl;
        std::string child;
        Lines expected;
    } cases[] = {
        {"http://localhost:1/parent.dwz",
         "/document.dwz",
         {"getChildAt 2121", "getChildByName 2121", "stopped unseen 2121"}},
        {"http://localhost:1/parent.dwz",
         "/granting-document.dwz",
         {"getChildAt read instance2", "getChildByName read true", "stopped true"}},
        {m_server->url("/parent.dwz"),
         "/document.dwz",
         {"getChildAt read instance2", "getChildByName read true", "stopped true"}},
    };
    for (const auto& c : cases) {
        LoadRun run = RunLoadingMovie(LoadingScript(m_server->url(c.child), onComplete), 10, c.callerUrl,
                                      SecurityContext::kRemote, true);
        Lines lines;
        for (const std::string& line : run.lines)
            if (line.rfind("get", 0) == 0 || line.rfind("stopped", 0) == 0) lines.push_back(line);
        EXPECT_EQ(lines, c.expected) << c.callerUrl << " " << c.child;
        EXPECT_EQ(run.uncaught, 0);
    }
}

// A loaded movie's own code reaches its loader through parent only where the loading movie's
// site is its own or let it in: elsewhere SecurityError 2047; the same holds the other way for
// the content's application domain (SecurityError 2119 as it is read), and the loading code sees the listeners the
// content added to their shared LoaderInfo only where the content let it in.
TEST_F(LoaderHttpTest, ALoadedMoviesCodeReachesItsLoaderOnlyWhereTheLoadingSiteLetsItIn) {
    QUENTH_START_PEER(m_server->Start());
    const std::string source = "package {\n"
                               "import zorvel.display.Loader;\n"
                               "import zorvel.display.MovieClip;\n"
                               "public class Climber extends MovieClip {\n"
                               "    public function Climber() {\n"
                               "        super();\n"
                               "        var self: MovieClip = this;\n"
                               "        addEventListener(\"added\", function(e): void {\n"
                               "            if (e.target != self) return;\n"
                               "            self.loaderInfo.addEventListener(\"probe\", function(e): void {});\n"
                               "            try { trace(\"parent\", self.parent is Loader); }\n"
                               "            catch (err) { trace(\"parent\", err.errorID, err is SecurityError); } });\n"
                               "    }\n"
                               "}\n"
                               "}\n";
    WriteFile(m_www->Path() / "climber.dwz", ClassChildMovie(source, "Climber"));
    const std::string grant = "import zorvel.system.Security;\nSecurity.allowDomain(\"127.0.0.1\");\n";
    const struct {
        std::string callerUrl;
        std::string prefix;
        Lines expected;
    } cases[] = {
        // Nor may the loading code read the content of a site that did not let it in, its
        // definitions included.
        {"http://localhost:1/parent.dwz", "", {"parent 2047 true", "own 2121", "domain 2119", "probe false"}},
        {"http://localhost:1/parent.dwz", grant, {"parent true", "own 2121", "domain 2119", "probe false"}},
        {m_server->url("/parent.dwz"), "", {"parent true", "own true", "domain true", "probe true"}},
    };
    for (const auto& c : cases) {
        const LoadRun run = RunLoadingMovie(
            c.prefix + LoadingScript(m_server->url("/climber.dwz"),
                                     "    try { trace(\"own\", loader.content.parent == loader); }\n"
                                     "    catch (err) { trace(\"own\", err.errorID); }\n"
                                     "    try { trace(\"domain\",\n"
                                     "          info.applicationDomain.getDefinition(\"Climber\") != null); }\n"
                                     "    catch (err) { trace(\"domain\", err.errorID); }\n"
                                     "    trace(\"probe\", info.hasEventListener(\"probe\"));\n"),
            10, c.callerUrl, SecurityContext::kRemote, true);
        Lines lines;
        for (const std::string& line : run.lines)
            if (line.rfind("parent", 0) == 0 || line.rfind("own", 0) == 0 || line.rfind("domain", 0) == 0 ||
                line.rfind("probe", 0) == 0)
                lines.push_back(line);
        EXPECT_EQ(lines, c.expected) << c.callerUrl << " " << c.prefix;
        EXPECT_EQ(run.uncaught, 0);
    }
}

// An error of loaded content reaches its Loader's listeners only where the loading code may
// reach the content: its own site, or one that let it in.
TEST_F(LoaderHttpTest, ALoadedMoviesErrorsReachOnlyLoadersThatMayReachIt) {
    QUENTH_START_PEER(m_server->Start());
    const auto source = [](const std::string& grant) {
        return "package {\n"
               "import zorvel.display.MovieClip;\n"
               "import zorvel.system.Security;\n"
               "public class Thrower extends MovieClip {\n"
               "    public function Thrower() {\n"
               "        super();\n" +
               grant +
               "        var self: MovieClip = this;\n"
               "        addEventListener(\"added\", function(e): void {\n"
               "            if (e.target == self) throw new Error(\"thrown\"); });\n"
               "    }\n"
               "}\n"
               "}\n";
    };
    WriteFile(m_www->Path() / "thrower.dwz", ClassChildMovie(source(""), "Thrower"));
    WriteFile(m_www->Path() / "granting.dwz",
              ClassChildMovie(source("        Security.allowDomain(\"localhost\");\n"), "Thrower"));
    const struct {
        std::string callerUrl;
        std::string child;
        Lines expected;
    } cases[] = {
        {m_server->url("/parent.dwz"), "/thrower.dwz", {"heard thrown"}},
        {"http://localhost:1/parent.dwz", "/thrower.dwz", {}},
        {"http://localhost:1/parent.dwz", "/granting.dwz", {"heard thrown"}},
    };
    for (const auto& c : cases) {
        const LoadRun run =
            RunLoadingMovie("import zorvel.events.UncaughtErrorEvent;\n" + LoadingScript(m_server->url(c.child), "") +
                                "loader.uncaughtErrorEvents.addEventListener(\"uncaughtError\", function(e: "
                                "UncaughtErrorEvent): void {\n"
                                "    trace(\"heard\", (e.error as Error).message); e.preventDefault(); });\n",
                            10, c.callerUrl, SecurityContext::kRemote, true);
        Lines lines;
        for (const std::string& line : run.lines)
            if (line.rfind("heard", 0) == 0) lines.push_back(line);
        EXPECT_EQ(lines, c.expected) << c.callerUrl << " " << c.child;
        EXPECT_TRUE(std::find(run.lines.begin(), run.lines.end(), "done") != run.lines.end());
    }
}

// "render" reaches a listener on the stage only when it and code that invalidated the stage may
// access each other both ways: a movie of another site (its document and what its timeline
// placed) and its loader hear only their own invalidations; movies of one site hear each other's.
TEST_F(LoaderHttpTest, RenderReachesOnlyListenersThatMayAccessTheInvalidatingCode) {
    QUENTH_START_PEER(m_server->Start());
    const auto main = [](const std::string& url, bool invalidates) {
        return std::string("package {\n"
                           "import zorvel.display.Loader;\n"
                           "import zorvel.display.Sprite;\n"
                           "import zorvel.events.Event;\n"
                           "import zorvel.net.URLRequest;\n"
                           "public class Main extends Sprite {\n"
                           "    private var loaded: Boolean = false;\n"
                           "    private var asked: Boolean = ") +
               (invalidates ? "false" : "true") +
               ";\n"
               "    public function Main() {\n"
               "        super();\n"
               "        var loader: Loader = new Loader();\n"
               "        addChild(loader);\n"
               "        loader.contentLoaderInfo.addEventListener(\"complete\", function(e: Event): void {\n"
               "            loaded = true; trace(\"loaded\"); });\n"
               "        loader.contentLoaderInfo.addEventListener(\"ioError\", function(e: Event): void {\n"
               "            trace(\"ioError\"); });\n"
               "        addEventListener(\"render\", function(e: Event): void { trace(\"parent render\"); });\n"
               "        addEventListener(\"enterFrame\", function(e: Event): void {\n"
               "            if (!loaded || asked) return;\n"
               "            asked = true; stage.invalidate(); });\n"
               "        loader.load(new URLRequest(\"" +
               url +
               "\"));\n"
               "    }\n"
               "}\n"
               "}\n";
    };
    const std::string otherSite = "http://localhost:1/parent.dwz";
    const struct {
        std::string callerUrl;
        std::string child;
        bool parentInvalidates;
        Lines heard;
    } cases[] = {
        {otherSite, "/render-listening.dwz", true, {"loaded", "parent render"}},
        {otherSite, "/render-asking.dwz", false, {"loaded", "inner render", "child render"}},
        {m_server->url("/parent.dwz"),
         "/render-asking.dwz",
         false,
         {"loaded", "parent render", "inner render", "child render"}},
    };
    for (const auto& c : cases) {
        const stagemovie::MovieRun run = stagemovie::Play(
            stagemovie::DocumentMovie(main(m_server->url(c.child), c.parentInvalidates), "Main", 1), 4,
            [](CorePlayer*, PlayerZvmCore* core, int32_t tick) {
                if (tick != 1) return;
                // The load started on the first frame: its notices are delivered until it ended.
                const auto limit = std::chrono::steady_clock::now() + 60s;
                while (DeliverLoaderNotices(core, 200) > 0 && std::chrono::steady_clock::now() < limit) {
                }
            },
            false, nullptr,
            [&](PlayerZvmCore* core) {
                core->SetContentSecurityContext(core->player()->SecurityContexts().CreateContext(
                    c.callerUrl.c_str(), 12, true, SecurityContextTable::kNetworkDefault, nullptr));
            });
        Lines heard;
        for (const std::string& line : run.lines)
            if (line.rfind("-- ", 0) != 0) heard.push_back(line);
        EXPECT_EQ(heard, c.heard) << c.callerUrl << " " << c.child;
        EXPECT_EQ(run.uncaught, 0);
    }
}

// A loaded movie's socket connects as that movie: the refusal it hears names the movie's own
// address as the requestor, not the loading movie's.
TEST_F(LoaderHttpTest, ALoadedMoviesSocketConnectsInTheMoviesOwnName) {
    QUENTH_START_PEER(m_server->Start());
    RefusingPort nobody;
    ASSERT_GT(nobody.port(), 0);
    const std::string childUrl = m_server->url("/sockets.dwz");
    DwzWriter writer(10, SRECT{0, 6000, 0, 4000}, 12 << 8);
    writer.FileAttributes(0x08);
    writer.DoAbc(0, "c1",
                 Compile("import zorvel.net.Socket;\n"
                         "import zorvel.events.SecurityErrorEvent;\n"
                         "var s: Socket = new Socket();\n"
                         "s.timeout = 250;\n"
                         "s.addEventListener('ioError', function(e): void {});\n"
                         "s.addEventListener('securityError', function(e: SecurityErrorEvent): void {\n"
                         "    trace('socket', e.text.indexOf('Error #2048') == 0, e.text.indexOf('" +
                         childUrl +
                         "') >= 0, e.text.indexOf('localhost:1') >= 0); });\n"
                         "s.connect('127.0.0.1', " +
                         std::to_string(nobody.port()) + ");\n"));
    writer.ShowFrame();
    WriteFile(m_www->Path() / "sockets.dwz", writer.Finish(false));
    Lines lines;
    bool heard = false;
    const auto sink = [&](const std::string& line) {
        if (line.rfind("socket", 0) == 0) {
            lines.push_back(line);
            heard = true;
        }
    };
    const int32_t uncaught = PlayLoadingMovie(
        LoadingScript(childUrl, ""), 10, sink,
        [&](PlayerZvmCore* core) {
            const auto limit = std::chrono::steady_clock::now() + 60s;
            while (!heard && std::chrono::steady_clock::now() < limit) {
                const uint64_t seen = PlatformSocket::NoticeCount();
                DeliverLoaderNotices(core, 0);
                DeliverSocketNotices(core);
                if (IntervalMgr* intervals = core->player()->intervals) intervals->DoIntervals();
                if (heard) break;
                // A timer comes due by the player's clock, which queues no notice: look again soon.
                PlatformSocket::WaitForNoticeAfter(seen, std::chrono::milliseconds(5));
            }
            EXPECT_TRUE(heard) << "the loaded movie's socket reported nothing";
        },
        "http://localhost:1/parent.dwz", SecurityContext::kRemote, true);
    EXPECT_EQ(lines, (Lines{"socket true true false"}));
    EXPECT_EQ(uncaught, 0);
}

class FixedFieldHost : public EditTextHost {
public:
    RichEdit::DeviceFactory GetDeviceFactory() override { return &FixedDevice::Make; }
    bool DrawField(RichEdit*, uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
};

// A script field's image tag loads its file into a Loader inside the field, found by its id (or
// the name it was given), into a domain below the loading code's: a tag's size scales the content
// to it, a tag without one gives the image the file's size and the text beside it moves past it.
TEST_F(LoaderHttpTest, ATextFieldsImageLoadsIntoALoaderInsideTheField) {
    QUENTH_START_PEER(m_server->Start());
    FixedFieldHost fields;
    EditTextObject::Install(&fields);
    const std::string url = m_server->url("/image.png");  // 9 x 6 pixels
    LoadRun run =
        RunLoadingMovie("import zorvel.display.Loader;\n"
                        "import zorvel.text.TextField;\n"
                        "var tf: TextField = new TextField();\n"
                        "tf.width = 300;\n"
                        "tf.htmlText = \"<img src='" +
                            url + "'><img id='sized' src='" + url +
                            "' width='18' height='12' align='right'>text\";\n"
                            "var sized: Loader = tf.getImageReference('sized') as Loader;\n"
                            "var before: Number = tf.getCharBoundaries(2).x;\n"
                            "trace(sized != null, sized.name);\n"
                            "var heard: int = 0;\n"
                            "function arrived(e): void {\n"
                            "    if (++heard < 2) return;\n"
                            "    trace(sized.scaleX, sized.scaleY, sized.content != null);\n"
                            "    trace(tf.getCharBoundaries(2).x - before);\n"
                            "    trace(sized.contentLoaderInfo.applicationDomain.parentDomain != null);\n"
                            "    trace('done');\n"
                            "}\n"
                            "sized.contentLoaderInfo.addEventListener('complete', arrived);\n"
                            "var other: Loader = null;\n"
                            "for (var i: int = 0; i < 10 && other == null; i++) other = "
                            "tf.getImageReference('instance' + i) as Loader;\n"
                            "if (other != null) other.contentLoaderInfo.addEventListener('complete', arrived);\n"
                            "else trace('no name');\n",
                        10, m_server->url("/parent.dwz"));
    EditTextObject::Uninstall();
    // Before its file came the unsized image had no height, so no indent: then 9 px and its spaces.
    EXPECT_EQ(run.lines, (Lines{"true sized", "2 2 true", "25", "true", "done"}));
    EXPECT_EQ(run.uncaught, 0);
}

// An image whose address the player refuses shows an empty loader under its name instead.
TEST_F(LoaderHttpTest, ATextFieldsRefusedImageShowsAnEmptyLoader) {
    FixedFieldHost fields;
    EditTextObject::Install(&fields);
    LoadRun run = RunLoadingMovie("import zorvel.display.Loader;\n"
                                  "import zorvel.text.TextField;\n"
                                  "var tf: TextField = new TextField();\n"
                                  "tf.htmlText = \"<img id='bad' src='file:///nowhere/refused.png'>text\";\n"
                                  "var bad: Loader = tf.getImageReference('bad') as Loader;\n"
                                  "trace(bad != null, bad != null && bad.content == null, tf.text);\n"
                                  "trace('done');\n");
    EditTextObject::Uninstall();
    EXPECT_EQ(run.lines, (Lines{"true true  text", "done"})) << "the placeholder character, then the text";
    EXPECT_EQ(run.uncaught, 0);
}

// A load into the caller's own security domain asks the permission check: content of another
// domain is refused with one "securityError" 2048 (no fetch, no ioError), content of the caller's
// domain loads; another domain object, or a caller that is not remote, is refused at once.
TEST_F(LoaderHttpTest, SecurityDomainLoadsAskThePermissionCheck) {
    QUENTH_START_PEER(m_server->Start());
    const std::string url = m_server->url("/child.dwz");
    const std::string sameHost = m_server->url("/parent.dwz");
    const std::string importing =
        "import zorvel.system.LoaderContext;\n"
        "import zorvel.system.SecurityDomain;\n"
        "import zorvel.display.Loader;\n"
        "import zorvel.net.URLRequest;\n"
        "var loader: Loader = new Loader();\n"
        "var info: Object = loader.contentLoaderInfo;\n"
        "function traced(e): void { trace(e.type); if (e.type == \"complete\") trace(\"done\"); }\n"
        "var types: Array = [\"open\", \"init\", \"complete\", \"httpStatus\", \"ioError\"];\n"
        "for (var i: int = 0; i < types.length; i++) info.addEventListener(types[i], traced);\n"
        "info.addEventListener(\"securityError\", function(e): void {\n"
        "    trace(\"securityError\", e.errorID, e.text.indexOf(\"" +
        url +
        "\") >= 0, loader.content); trace(\"done\"); });\n"
        "function attempt(name: String, context: LoaderContext): void {\n"
        "    try { loader.load(new URLRequest(\"" +
        url +
        "\"), context); trace(name, \"started\"); } catch (e) { trace(name, e.errorID); } }\n"
        "attempt(\"other\", new LoaderContext(false, null, {}));\n"
        "var own: LoaderContext = new LoaderContext(false, null, SecurityDomain.currentDomain);\n";
    const struct {
        std::string callerUrl;
        int32_t sandbox;
        bool codeImport;
        Lines expected;
    } cases[] = {
        // The caller's address is on another host than the content's.
        {"http://localhost:1/parent.dwz",
         SecurityContext::kRemote,
         true,
         {"other 2113", "own started", "securityError 2048 true null", "done"}},
        {sameHost,
         SecurityContext::kRemote,
         true,
         {"other 2113", "own started", "open", "init", "httpStatus", "complete", "done"}},
        // A movie imported into the caller's domain runs as the caller's code only when asked to.
        {sameHost,
         SecurityContext::kRemote,
         false,
         {"other 2113", "own started", "open", "httpStatus", "securityError 3226 true null", "done"}},
    };
    for (const auto& c : cases) {
        const std::string own =
            std::string("own.allowCodeImport = ") + (c.codeImport ? "true" : "false") + ";\nattempt(\"own\", own);\n";
        LoadRun run = RunLoadingMovie(importing + own, 10, c.callerUrl, c.sandbox);
        Lines lines;
        for (const std::string& line : run.lines) {
            if (line != "child frame 1" && line != "progress") lines.push_back(line);
        }
        EXPECT_EQ(lines, c.expected) << c.callerUrl;
        EXPECT_EQ(run.uncaught, 0);
    }
    // A local caller may not import into its domain at all (one without network access is refused
    // its address before that).
    const LoadRun local = RunLoadingMovie("import zorvel.display.Loader;\n"
                                          "import zorvel.net.URLRequest;\n"
                                          "import zorvel.system.LoaderContext;\n"
                                          "import zorvel.system.SecurityDomain;\n"
                                          "try { new Loader().load(new URLRequest(\"" +
                                              url +
                                              "\"), new LoaderContext(false, null, SecurityDomain.currentDomain)); }\n"
                                              "catch (e) { trace(e.errorID, e is SecurityError); }\n"
                                              "trace(\"done\");\n",
                                          10, "file:///tmp/parent.dwz", SecurityContext::kLocalWithNetwork);
    EXPECT_EQ(local.lines, (Lines{"2142 true", "done"}));
}

// A request's method, body, content type and headers reach the server; another origin may not be
// sent a body (2049) or headers (2170) without its permission, and headers script may not set
// are refused at once (2096).
TEST_F(LoaderHttpTest, RequestsCarryTheirBodyAndHeaders) {
    QUENTH_START_PEER(m_server->Start());
    const std::string form = m_server->url("/form.png");
    const std::string script =
        "import zorvel.display.Loader;\n"
        "import zorvel.net.URLRequest;\n"
        "import zorvel.net.URLRequestHeader;\n"
        "import zorvel.utils.ByteArray;\n"
        "var bytes: ByteArray = new ByteArray();\n"
        "bytes.writeUTFBytes(\"raw\");\n"
        "var cases: Array = [\n"
        "    [\"post\", \"POST\", \"hello\", \"text/plain\", [new URLRequestHeader(\"X-Probe\", \"seen\")]],\n"
        "    [\"bytes\", \"post\", bytes, null, []],\n"
        "    [\"get\", \"GET\", \"a=1\", null, [new URLRequestHeader(\"X_Probe\", \"under\"), \"not a header\"]],\n"
        "    [\"referer\", \"GET\", null, null, [new URLRequestHeader(\"Referer\", \"x\")]],\n"
        "    [\"sec\", \"GET\", null, null, [new URLRequestHeader(\"Sec-Token\", \"x\")]],\n"
        "    [\"line\", \"POST\", \"x\", null, [new URLRequestHeader(\"X-Probe\", \"a\\nb\")]],\n"
        "    [\"type\", \"POST\", \"x\", \"text/\\u00e9\", []],\n"
        "    [\"query\", \"GET\", \"y=2\", null, null, \"?x=1\"],\n"
        "    [\"other\", \"GET\", null, null, [new URLRequestHeader(\"X-Other\", \"v\")]]];\n"
        "var at: int = 0;\n"
        "function next(): void {\n"
        "    if (at == cases.length) { trace(\"done\"); return; }\n"
        "    var c: Array = cases[at++];\n"
        "    var loader: Loader = new Loader();\n"
        "    loader.contentLoaderInfo.addEventListener(\"complete\", function(e): void {\n"
        "        var url: String = loader.contentLoaderInfo.url;\n"
        "        trace(c[0], url.substr(url.indexOf(\"?\") + 1)); next(); });\n"
        "    loader.contentLoaderInfo.addEventListener(\"securityError\", function(e): void {\n"
        "        trace(c[0], \"securityError\", e.errorID); next(); });\n"
        "    loader.contentLoaderInfo.addEventListener(\"ioError\", function(e): void {\n"
        "        trace(c[0], \"ioError\", e.errorID); next(); });\n"
        "    var request: URLRequest = new URLRequest(\"" +
        form +
        "\" + (c.length > 5 ? c[5] : \"\"));\n"
        "    request.method = c[1];\n"
        "    request.data = c[2];\n"
        "    request.contentType = c[3];\n"
        "    request.requestHeaders = c[4];\n"
        "    try { loader.load(request); } catch (e) { trace(c[0], e.errorID, e is ArgumentError); next(); }\n"
        "}\n"
        "next();\n";
    const LoadRun same = RunLoadingMovie(script, 10, m_server->url("/parent.dwz"));
    EXPECT_EQ(same.lines,
              (Lines{"post m=POST&b=hello&t=text/plain&p=seen&q=",
                     "bytes m=POST&b=raw&t=application/x-www-form-urlencoded&p=&q=", "get m=GET&b=&t=&p=under&q=a=1",
                     "referer 2096 true", "sec 2096 true", "line 2096 true", "type 2096 true",
                     "query m=GET&b=&t=&p=&q=x=1&y=2", "other m=GET&b=&t=&p=&q=", "done"}));
    EXPECT_EQ(same.uncaught, 0);
    // From another origin without its permission: the body and the headers are refused; a GET
    // with data only asks for nothing (where the redirect went stays hidden).
    const LoadRun other = RunLoadingMovie(script, 10, "http://localhost:1/parent.dwz");
    EXPECT_EQ(other.lines, (Lines{"post securityError 2049", "bytes securityError 2049", "get securityError 2170",
                                  "referer 2096 true", "sec 2096 true", "line 2096 true", "type 2096 true",
                                  "query " + m_server->url("/"), "other securityError 2170", "done"}));
    // An origin whose policy file lets it in may send a body and the headers the file names
    // (where the redirect went stays hidden from it).
    const std::string root = m_server->url("/");
    const LoadRun trusted = RunLoadingMovie(script, 10, "http://trusted.invalid/parent.dwz");
    EXPECT_EQ(trusted.lines,
              (Lines{"post " + root, "bytes " + root, "get " + root, "referer 2096 true", "sec 2096 true",
                     "line 2096 true", "type 2096 true", "query " + root, "other securityError 2170", "done"}));
}

// A movie its server offers as a download is refused (httpStatus, then securityError 2190 and
// nothing after it); an image so offered still loads.
TEST_F(LoaderHttpTest, MoviesOfferedAsDownloadsAreRefused) {
    QUENTH_START_PEER(m_server->Start());
    const std::string script =
        "import zorvel.display.Loader;\n"
        "import zorvel.net.URLRequest;\n"
        "var names: Array = [\"child.dwz\", \"slow/child.dwz\", \"image.png\"];\n"
        "var at: int = 0;\n"
        "function next(): void {\n"
        "    if (at == names.length) { trace(\"done\"); return; }\n"
        "    var name: String = names[at++];\n"
        "    var loader: Loader = new Loader();\n"
        "    var types: Array = [\"open\", \"init\", \"httpStatus\", \"ioError\"];\n"
        "    for (var i: int = 0; i < types.length; i++)\n"
        "        loader.contentLoaderInfo.addEventListener(types[i], function(e): void { trace(name, e.type); });\n"
        "    loader.contentLoaderInfo.addEventListener(\"complete\", function(e): void {\n"
        "        trace(name, \"complete\", loader.content != null); next(); });\n"
        "    loader.contentLoaderInfo.addEventListener(\"securityError\", function(e): void {\n"
        "        trace(name, \"securityError\", e.errorID, loader.content); next(); });\n"
        "    loader.load(new URLRequest(\"" +
        m_server->url("/download/") +
        "\" + name));\n"
        "}\n"
        "next();\n";
    const LoadRun run = RunLoadingMovie(script, 10, m_server->url("/parent.dwz"));
    Lines lines;
    for (const std::string& line : run.lines) {
        if (line != "progress") lines.push_back(line);
    }
    EXPECT_EQ(lines,
              (Lines{"child.dwz open", "child.dwz httpStatus", "child.dwz securityError 2190 null",
                     "slow/child.dwz open", "slow/child.dwz httpStatus", "slow/child.dwz securityError 2190 null",
                     "image.png open", "image.png init", "image.png httpStatus", "image.png complete true", "done"}));
    EXPECT_EQ(run.uncaught, 0);
}

// The loading code reads the content's bytes only where it may: its own origin's, or another's
// whose policy file (asked for with checkPolicyFile, before the content is fetched) lets it in;
// elsewhere `bytes` is null and securityError 2121 is told to the LoaderInfo's listeners.
TEST_F(LoaderHttpTest, ContentBytesAreReadableWhereThePolicyAllows) {
    QUENTH_START_PEER(m_server->Start());
    const std::string script = "import zorvel.display.Loader;\n"
                               "import zorvel.net.URLRequest;\n"
                               "import zorvel.system.LoaderContext;\n"
                               "var policy: Array = [false, true];\n"
                               "var at: int = 0;\n"
                               "function next(): void {\n"
                               "    if (at == policy.length) { trace(\"done\"); return; }\n"
                               "    var check: Boolean = policy[at++];\n"
                               "    var loader: Loader = new Loader();\n"
                               "    loader.contentLoaderInfo.addEventListener(\"securityError\", function(e): void {\n"
                               "        trace(check, \"securityError\", e.errorID); });\n"
                               "    loader.contentLoaderInfo.addEventListener(\"complete\", function(e): void {\n"
                               "        var bytes: Object = loader.contentLoaderInfo.bytes;\n"
                               "        trace(check, \"complete\", bytes != null ? bytes.length : -1); next(); });\n"
                               "    loader.load(new URLRequest(\"" +
                               m_server->url("/child.dwz") +
                               "\"), new LoaderContext(check));\n"
                               "}\n"
                               "next();\n";
    const std::string size = std::to_string(m_child.size());
    const struct {
        std::string callerUrl;
        Lines expected;
    } cases[] = {
        {m_server->url("/parent.dwz"), {"false complete " + size, "true complete " + size, "done"}},
        // The policy file lets "trusted.invalid" in.
        {"http://trusted.invalid/parent.dwz",
         {"false securityError 2121", "false complete -1", "true complete " + size, "done"}},
        {"http://elsewhere.invalid/parent.dwz",
         {"false securityError 2121", "false complete -1", "true securityError 2121", "true complete -1", "done"}},
    };
    for (const auto& c : cases) {
        const LoadRun run = RunLoadingMovie(script, 10, c.callerUrl);
        Lines lines;
        for (const std::string& line : run.lines) {
            if (line != "progress" && line != "child frame 1") lines.push_back(line);
        }
        EXPECT_EQ(lines, c.expected) << c.callerUrl;
        EXPECT_EQ(run.uncaught, 0);
    }
}

// Failures end with one ioError whose text is the requested URL (httpStatus first when an answer
// came), and nothing else after it.
TEST_F(LoaderHttpTest, FailuresEndInOneIOError) {
    QUENTH_START_PEER(m_server->Start());
    // On the heap: the collector scans the test's stack, which the peers' threads must not share.
    auto broken = std::make_unique<CannedHttpPeer>(
        "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\nDWZ\x0a" + std::string(100, 'x'), false);
    auto stalled = std::make_unique<CannedHttpPeer>("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nDWZ\x0a", true);
    auto oversized =
        std::make_unique<CannedHttpPeer>("HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\nDWZ\x0a", true);
    QUENTH_START_PEER(broken->Start());
    QUENTH_START_PEER(stalled->Start());
    QUENTH_START_PEER(oversized->Start());
    const std::string refused = "http://127.0.0.1:" + std::to_string(quenth::testpeers::PickFreeLoopbackPort()) + "/x";
    const auto peerUrl = [](const CannedHttpPeer& peer) {
        return "http://127.0.0.1:" + std::to_string(peer.Port()) + "/movie.dwz";
    };
    // Only the stalled answer runs with a short stall time-out, so that a slow machine does not
    // end the other loads early.
    const struct {
        std::string url;
        Lines expected;
        bool shortStall = false;
    } cases[] = {
        {m_server->url("/missing.dwz"), {"early 2099", "httpStatus 404", "ioError 2035 true", "done"}},
        {refused, {"early 2099", "ioError 2035 true", "done"}},
        {peerUrl(*broken), {"early 2099", "open", "progress", "httpStatus 200", "ioError 2036 true", "done"}},
        {peerUrl(*stalled), {"early 2099", "open", "progress", "httpStatus 200", "ioError 2036 true", "done"}, true},
        // Refused before a byte of it is kept.
        {peerUrl(*oversized), {"early 2099", "httpStatus 200", "ioError 2035 true", "done"}},
        {m_server->url("/huge.dwz"), {"early 2099", "open", "progress", "httpStatus 200", "ioError 2036 true", "done"}},
        {m_server->url("/cut.png"), {"early 2099", "open", "progress", "httpStatus 200", "ioError 2124 true", "done"}},
        {m_server->url("/notes.txt"),
         {"early 2099", "open", "progress", "httpStatus 200", "ioError 2124 true", "done"}},
    };
    for (const auto& c : cases) {
        SetLoaderStallTimeout(c.shortStall ? 1 : 0);
        const LoadRun run = RunLoadingMovie(LoadingScript(c.url, ""));
        EXPECT_EQ(run.lines, c.expected) << c.url;
    }
    SetLoaderStallTimeout(0);
}

// A host that goes with a load still running ends it: the fetch is closed, not left holding the
// connection and its loader's root after the host.
TEST(LoaderHostTeardown, AHostThatGoesEndsItsRunningLoads) {
    auto stalled = std::make_unique<CannedHttpPeer>("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nDWZ\x0a", true);
    QUENTH_START_PEER(stalled->Start());
    const std::string url = "http://127.0.0.1:" + std::to_string(stalled->Port()) + "/movie.dwz";
    bool opened = false;
    PlayLoadingMovie(
        LoadingScript(url, ""), 10, [&opened](const std::string& line) { opened = opened || line == "open"; },
        [&opened](PlayerZvmCore* core) {
            const auto limit = std::chrono::steady_clock::now() + 60s;
            while (!opened && std::chrono::steady_clock::now() < limit) DeliverLoaderNotices(core, 200);
            ASSERT_TRUE(opened);
            EXPECT_EQ(DeliverLoaderNotices(core, 0), 1);
        });
    EXPECT_TRUE(stalled->WaitClosedConnections(1, 30s)) << "the load outlived its host";
}

// A context that lets loaded bytes run as code: without it a movie's bytes are refused.
const char* const kCodeImporting = "import zorvel.system.LoaderContext;\n"
                                   "function importing(): LoaderContext {\n"
                                   "    var context: LoaderContext = new LoaderContext();\n"
                                   "    context.allowCodeImport = true;\n"
                                   "    return context;\n"
                                   "}\n";

// loadBytes: the events come from the next delivery, not inside the call; frame scripts of the
// loaded clip run as their frames are entered, and a frame change asked for inside one waits
// until it returns.
TEST(LoaderBytes, FrameScriptsOfALoadedClip) {
    const std::vector<uint8_t> child = ChildMovie(0, true);
    std::string values;
    for (uint8_t byte : child) values += (values.empty() ? "" : ",") + std::to_string(byte);
    const LoadRun run = RunLoadingMovie(
        std::string(kCodeImporting) +
        "import zorvel.display.Loader;\n"
        "import zorvel.display.MovieClip;\n"
        "import zorvel.utils.ByteArray;\n"
        "var values: Array = [" +
        values +
        "];\n"
        "var bytes: ByteArray = new ByteArray();\n"
        "for (var i: int = 0; i < values.length; i++) bytes.writeByte(values[i]);\n"
        "var loader: Loader = new Loader();\n"
        "loader.contentLoaderInfo.addEventListener(\"open\", function(e): void { trace(\"open\"); });\n"
        "loader.contentLoaderInfo.addEventListener(\"httpStatus\", function(e): void { trace(\"status\"); });\n"
        "loader.contentLoaderInfo.addEventListener(\"init\", function(e): void { trace(\"init\"); });\n"
        "loader.contentLoaderInfo.addEventListener(\"complete\", function(e): void {\n"
        "    var clip: MovieClip = MovieClip(loader.content);\n"
        "    trace(\"complete\", loader.contentLoaderInfo.bytesLoaded == bytes.length);\n"
        "    clip.addFrameScript(1, function(): void {\n"
        "            trace(\"script of frame 2\", clip.currentFrame);\n"
        "            clip.gotoAndStop(3); clip.prevFrame(); clip.nextFrame();\n"
        "            trace(\"still\", clip.currentFrame); },\n"
        "        2, function(): void { trace(\"script of frame 3\"); throw new Error(\"frame 3 fails\"); });\n"
        "    clip.play();\n"
        "    clip.gotoAndStop(2);\n"
        "    trace(\"after\", clip.currentFrame, clip.isPlaying);\n"
        "    clip.addFrameScript(1, null);\n"
        "    clip.gotoAndPlay(2);\n"
        "    trace(\"cleared\", clip.currentFrame, clip.isPlaying);\n"
        "    trace(\"done\"); });\n"
        "loader.loadBytes(bytes, importing());\n"
        "trace(\"after loadBytes\");\n");
    EXPECT_EQ(run.lines, (Lines{"after loadBytes", "child frame 1", "init", "complete true", "child frame 2",
                                "script of frame 2 2", "still 2", "script of frame 3", "Error: frame 3 fails",
                                "after 3 false", "cleared 2 true", "done"}));
    EXPECT_EQ(run.uncaught, 1);
}

// A loaded movie binds a class to its shape (a 10-pixel box): an object script makes of it shows
// the box. Once the loader unloads the movie the binding has gone with it, and the class makes an
// empty shape. The class is found in the content's own domain (a child of the caller's), and in
// the caller's only when the load's context names that domain.
TEST(LoaderBytes, AnUnloadedMoviesClassBindingsGoWithIt) {
    DwzWriter child(10, SRECT{0, 6000, 0, 4000}, 12 << 8);
    child.FileAttributes(0x08);
    child.DefineSolidBox(1, 200, 200, 0xFF0000FF);
    child.DoAbc(0, "piece", Compile("package { import zorvel.display.Shape; public class Piece extends Shape {} }"));
    const std::string piece = "Piece";
    std::vector<uint8_t> binding = {1, 0, 1, 0};  // one entry: character 1
    binding.insert(binding.end(), piece.begin(), piece.end());
    binding.push_back(0);
    child.Tag(kTagSymbolClass, binding);
    child.ShowFrame();
    std::string values;
    for (uint8_t byte : child.Finish(true)) values += (values.empty() ? "" : ",") + std::to_string(byte);
    const LoadRun run = RunLoadingMovie(
        std::string(kCodeImporting) +
        "import zorvel.display.Loader;\n"
        "import zorvel.display.Shape;\n"
        "import zorvel.system.ApplicationDomain;\n"
        "import zorvel.utils.ByteArray;\n"
        "var values: Array = [" +
        values +
        "];\n"
        "var bytes: ByteArray = new ByteArray();\n"
        "for (var i: int = 0; i < values.length; i++) bytes.writeByte(values[i]);\n"
        "var loader: Loader = new Loader();\n"
        "loader.contentLoaderInfo.addEventListener(\"complete\", function(e): void {\n"
        "    var domain: ApplicationDomain = loader.contentLoaderInfo.applicationDomain;\n"
        "    var cls: Class = Class(domain.getDefinition(\"Piece\"));\n"
        "    trace(\"bound\", Shape(new cls()).width, domain.getQualifiedDefinitionNames().join(),\n"
        "          ApplicationDomain.currentDomain.hasDefinition(\"Piece\"), domain.parentDomain != null);\n"
        "    loader.unload();\n"
        "    trace(\"unloaded\", Shape(new cls()).width);\n"
        "    var shared: LoaderContext = importing();\n"
        "    shared.applicationDomain = ApplicationDomain.currentDomain;\n"
        "    loader.contentLoaderInfo.removeEventListener(\"complete\", arguments.callee);\n"
        "    loader.contentLoaderInfo.addEventListener(\"complete\", function(e): void {\n"
        "        trace(\"shared\", ApplicationDomain.currentDomain.hasDefinition(\"Piece\"));\n"
        "        trace(\"done\"); });\n"
        "    loader.loadBytes(bytes, shared); });\n"
        "loader.loadBytes(bytes, importing());\n");
    // The content's classes are its own domain's, below the caller's, unless its context names the
    // caller's domain itself.
    EXPECT_EQ(run.lines, (Lines{"bound 10 Piece false true", "unloaded 0", "shared true", "done"}));
    EXPECT_EQ(run.uncaught, 0);
}

// Script lines that make a ByteArray named bytes holding the data.
std::string BytesScript(const std::vector<uint8_t>& data) {
    std::string values;
    for (uint8_t byte : data) values += (values.empty() ? "" : ",") + std::to_string(byte);
    return "var values: Array = [" + values +
           "];\n"
           "var bytes: ByteArray = new ByteArray();\n"
           "for (var i: int = 0; i < values.length; i++) bytes.writeByte(values[i]);\n";
}

// Loads the bytes of a movie whose document class is the source's className, with code import
// allowed, after the script lines that set up the loader named loader (its listeners).
LoadRun RunLoadedDocument(const std::string& source, const std::string& className, const std::string& setup,
                          int frames = 1) {
    return RunLoadingMovie(std::string(kCodeImporting) +
                           "import zorvel.display.Loader;\n"
                           "import zorvel.events.UncaughtErrorEvent;\n"
                           "import zorvel.utils.ByteArray;\n" +
                           BytesScript(ClassChildMovie(source, className, frames)) +
                           "var loader: Loader = new Loader();\n" + setup + "loader.loadBytes(bytes, importing());\n");
}

// Script lines: the loader's uncaught-error listeners hear an error, trace its message and keep
// it off the console.
const char kHearLoadedErrors[] =
    "loader.uncaughtErrorEvents.addEventListener(\"uncaughtError\", function(e: UncaughtErrorEvent): void {\n"
    "    trace(\"heard\", e.error.message, e.error.errorID); e.preventDefault(); });\n";

// A movie's bytes run as the caller's code only when its context allows code import: refused
// inside loadBytes with SecurityError 3226 and no event after it; other bytes are not refused, and
// allowLoadBytesCodeExecution is the same switch.
TEST(LoaderBytes, MovieBytesLoadOnlyWhenTheContextAllowsCodeImport) {
    const LoadRun run =
        RunLoadingMovie("import zorvel.display.Loader;\n"
                        "import zorvel.errors.SecurityError;\n"
                        "import zorvel.system.LoaderContext;\n"
                        "import zorvel.utils.ByteArray;\n" +
                        BytesScript(ChildMovie(0, false)) +
                        "var other: ByteArray = new ByteArray(); other.writeUTFBytes(\"not a movie\");\n"
                        "var loader: Loader = new Loader();\n"
                        "var steps: Array = [];\n"
                        "function next(): void { if (steps.length > 0) steps.shift()(); else trace(\"done\"); }\n"
                        "function failed(e): void { trace(e.type, e.errorID); next(); }\n"
                        "loader.contentLoaderInfo.addEventListener(\"securityError\", failed);\n"
                        "loader.contentLoaderInfo.addEventListener(\"ioError\", failed);\n"
                        "loader.contentLoaderInfo.addEventListener(\"init\", function(e): void { trace(\"init\"); });\n"
                        "loader.contentLoaderInfo.addEventListener(\"complete\", function(e): void {\n"
                        "    trace(\"complete\", loader.content != null); next(); });\n"
                        "function attempt(name: String, data: ByteArray, context: LoaderContext): Boolean {\n"
                        "    try { loader.loadBytes(data, context); trace(name, \"started\"); return true; }\n"
                        "    catch (e) { trace(name, e.errorID, e is SecurityError, loader.content); }\n"
                        "    return false; }\n"
                        "function refused(): void {\n"
                        "    var c: LoaderContext = new LoaderContext();\n"
                        "    trace(\"default\", c.allowCodeImport, c.allowLoadBytesCodeExecution);\n"
                        "    if (!attempt(\"no context\", bytes, null) && !attempt(\"default\", bytes, c)) next(); }\n"
                        "steps.push(function(): void { attempt(\"other bytes\", other, null); });\n"
                        "steps.push(function(): void { var c: LoaderContext = new LoaderContext();\n"
                        "    c.allowLoadBytesCodeExecution = true; trace(\"switched\", c.allowCodeImport);\n"
                        "    attempt(\"allowed\", bytes, c); });\n"
                        "refused();\n");
    EXPECT_EQ(run.lines, (Lines{"default false false", "no context 3226 true null", "default 3226 true null",
                                "other bytes started", "ioError 2124", "switched true", "allowed started",
                                "child frame 1", "init", "complete true", "done"}));
    EXPECT_EQ(run.uncaught, 0);
}

// An image's pixels are decoded when its init comes, whichever decoding policy the context
// names; image bytes need no code import.
TEST(LoaderBytes, ImagesAreDecodedByTheirInitUnderEitherPolicy) {
    for (const char* policy : {"ON_DEMAND", "ON_LOAD"}) {
        const LoadRun run = RunLoadingMovie(
            "import zorvel.display.Bitmap;\n"
            "import zorvel.display.Loader;\n"
            "import zorvel.system.ImageDecodingPolicy;\n"
            "import zorvel.system.LoaderContext;\n"
            "import zorvel.utils.ByteArray;\n" +
            BytesScript(PngImage(9, 6)) +
            "var loader: Loader = new Loader();\n"
            "loader.contentLoaderInfo.addEventListener(\"init\", function(e): void {\n"
            "    var image: Bitmap = Bitmap(loader.content);\n"
            "    trace(\"init\", image.bitmapData.width, image.bitmapData.getPixel32(1, 0).toString(16)); });\n"
            "loader.contentLoaderInfo.addEventListener(\"complete\", function(e): void { trace(\"done\"); });\n"
            "var context: LoaderContext = new LoaderContext();\n"
            "context.imageDecodingPolicy = ImageDecodingPolicy." +
            std::string(policy) +
            ";\n"
            "loader.loadBytes(bytes, context);\n");
        EXPECT_EQ(run.lines, (Lines{"init 9 ff1d002f", "done"})) << policy;
        EXPECT_EQ(run.uncaught, 0);
    }
}

// A loading loader that no script variable holds (made in a function, its listeners plain
// functions, its last counted reference dropped) is kept by its load through collections and
// hears the load end.
TEST(LoaderBytes, ALoadingLoaderOutlivesTheScriptsLastReference) {
    Lines lines;
    const int32_t uncaught = PlayLoadingMovie(
        "import zorvel.display.Bitmap;\n"
        "import zorvel.display.Loader;\n"
        "import zorvel.display.LoaderInfo;\n"
        "import zorvel.events.Event;\n"
        "import zorvel.utils.ByteArray;\n" +
            BytesScript(PngImage(9, 6)) +
            "function onInit(e: Event): void { trace('init', Bitmap(LoaderInfo(e.target).content).width); }\n"
            "function onComplete(e: Event): void { trace('done'); }\n"
            "function start(): void {\n"
            "    var loader: Loader = new Loader();\n"
            "    loader.contentLoaderInfo.addEventListener('init', onInit);\n"
            "    loader.contentLoaderInfo.addEventListener('complete', onComplete);\n"
            // Counted once and let go, so that the zero-count reap looks at it.
            "    var held: Array = [loader];\n"
            "    held.length = 0;\n"
            "    loader.loadBytes(bytes);\n"
            "}\n"
            "start();\n",
        10, [&lines](const std::string& line) { lines.push_back(line); },
        [](PlayerZvmCore* core) {
            const auto limit = std::chrono::steady_clock::now() + 60s;
            int32_t running = 1;
            while (running > 0 && std::chrono::steady_clock::now() < limit) {
                for (int i = 0; i < 3; ++i) core->gc()->collect(false, true);
                running = DeliverLoaderNotices(core, 100);
            }
        });
    EXPECT_EQ(lines, (Lines{"init 9", "done"}));
    EXPECT_EQ(uncaught, 0);
}

// The loader's argument errors and refusals, from script without a network.
TEST(LoaderScript, ArgumentErrorsAndRefusals) {
    ScriptRun run = RunScripts({
        "import zorvel.display.Loader;\n"
        "import zorvel.display.MovieClip;\n"
        "import zorvel.display.Sprite;\n"
        "import zorvel.events.Event;\n"
        "import zorvel.net.URLRequest;\n"
        "import zorvel.system.LoaderContext;\n"
        "import zorvel.system.ApplicationDomain;\n"
        "import zorvel.utils.ByteArray;\n"
        "function attempt(name: String, f: Function): void {\n"
        "    try { f(); trace(name, \"ok\"); } catch (e) { trace(name, e.errorID); } }\n"
        "var loader: Loader = new Loader();\n"
        "attempt(\"addChild\", function(): void { loader.addChild(new Sprite()); });\n"
        "attempt(\"removeChildAt\", function(): void { loader.removeChildAt(0); });\n"
        "attempt(\"close\", function(): void { loader.close(); });\n"
        "attempt(\"null request\", function(): void { loader.load(null); });\n"
        "attempt(\"digest\", function(): void { var r: URLRequest = new URLRequest(\"http://127.0.0.1:9/\");\n"
        "    r.digest = \"abc\"; loader.load(r); });\n"
        "attempt(\"policy\", function(): void { var c: LoaderContext = new LoaderContext();\n"
        "    c.imageDecodingPolicy = \"never\"; loader.load(new URLRequest(\"http://127.0.0.1:9/\"), c); });\n"
        "attempt(\"atZero\", function(): void { var c: LoaderContext = new LoaderContext();\n"
        "    c.loadAtZero = true; loader.load(new URLRequest(\"http://127.0.0.1:9/\"), c); });\n"
        "attempt(\"empty bytes\", function(): void { loader.loadBytes(new ByteArray()); });\n"
        "attempt(\"null bytes\", function(): void { loader.loadBytes(null); });\n"
        "var one: ByteArray = new ByteArray(); one.writeByte(1);\n"
        "attempt(\"bytes policy\", function(): void { var c: LoaderContext = new LoaderContext(true);\n"
        "    loader.loadBytes(one, c); });\n"
        "attempt(\"bytes domain\", function(): void { var c: LoaderContext = new LoaderContext(false, null, {});\n"
        "    loader.loadBytes(one, c); });\n"
        "attempt(\"refused bytes free\", function(): void { one.shareable = true; trace(one.shareable); });\n"
        "attempt(\"shared bytes\", function(): void { loader.loadBytes(one); });\n"
        "attempt(\"dispatch\", function(): void { loader.contentLoaderInfo.dispatchEvent(new Event(\"x\")); });\n"
        "attempt(\"frameRate\", function(): void { trace(loader.contentLoaderInfo.frameRate); });\n"
        "var context: LoaderContext = new LoaderContext();\n"
        "trace(context.imageDecodingPolicy, context.applicationDomain, ApplicationDomain.MIN_DOMAIN_MEMORY_LENGTH,\n"
        "      ApplicationDomain.currentDomain.parentDomain, loader.content, loader.contentLoaderInfo.contentType);\n"
        "var clip: MovieClip = new MovieClip();\n"
        "attempt(\"frameScript\", function(): void { clip.addFrameScript(0); });\n"
        "attempt(\"frameScript3\", function(): void { clip.addFrameScript(0, null, 1); });\n"
        "clip.gotoAndStop(3); clip.play();\n"
        "trace(clip.currentFrame, clip.totalFrames, clip.isPlaying, clip.currentLabel, clip.scenes.length);\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"addChild 2069",
                                "removeChildAt 2069",
                                "close 2029",
                                "null request 2007",
                                "digest 2042",
                                "policy 2008",
                                "atZero 2004",
                                "empty bytes 2100",
                                "null bytes 2007",
                                "bytes policy 2115",
                                "bytes domain 2114",
                                "true",
                                "refused bytes free ok",
                                "shared bytes 3735",
                                "dispatch 2118",
                                "frameRate 2099",
                                "onDemand null 1024 null null null",
                                "frameScript 2001",
                                "frameScript3 2001",
                                "0 0 false null 0"}));
}

// Callers of version 9 and below may not reach a loader's content or the loader through its
// LoaderInfo before the init step; later callers may.
TEST(LoaderScript, LoaderAndContentOfAnInfoBeforeItsInitFollowTheCallersVersion) {
    const struct {
        int32_t version;
        Lines expected;
    } cases[] = {
        {9, {"loader 2099", "content 2099"}},
        {10, {"loader true", "content null"}},
    };
    for (const auto& c : cases) {
        ScriptRunOptions options;
        options.dwzVersion = c.version;
        options.remote = true;
        ScriptRun run =
            RunPrograms({"import zorvel.display.Loader;\n"
                         "function attempt(name: String, f: Function): void {\n"
                         "    try { trace(name, f()); } catch (e) { trace(name, e.errorID); } }\n"
                         "var loader: Loader = new Loader();\n"
                         "attempt(\"loader\", function(): Object {\n"
                         "    return loader.contentLoaderInfo.loader == loader; });\n"
                         "attempt(\"content\", function(): Object { return loader.contentLoaderInfo.content; });\n"},
                        options);
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.lines, c.expected) << "version " << c.version;
    }
}

// LoaderContext.parameters from a version 11 caller: only strings, kept as the content's
// parameters in place of its own.
TEST(LoaderScript, LoaderParametersHoldOnlyStrings) {
    ScriptRunOptions options;
    options.dwzVersion = 11;
    options.remote = true;
    options.collectBetween = false;
    ScriptRun run = RunPrograms({"import zorvel.display.Loader;\n"
                                 "import zorvel.system.LoaderContext;\n"
                                 "import zorvel.utils.ByteArray;\n"
                                 "var loader: Loader = new Loader();\n"
                                 "var context: LoaderContext = new LoaderContext();\n"
                                 "var given: Object = {n: 5};\n"
                                 "context.parameters = given;\n"
                                 "try { loader.loadBytes(new ByteArray(), context); } catch (e) { trace(e.errorID); }\n"
                                 "context.parameters = {n: \"5\", m: \"six\"};\n"
                                 "var original: Object = context.parameters;\n"
                                 "try { loader.loadBytes(new ByteArray(), context); } catch (e) { trace(e.errorID); }\n"
                                 "trace(context.parameters != original, loader.contentLoaderInfo.parameters.n,\n"
                                 "      loader.contentLoaderInfo.parameters.m);\n"},
                                options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"2196", "2100", "true 5 six"}));
}

// Definitions found by name in the running code's domain; handles that script made find none.
TEST(LoaderScript, ApplicationDomainDefinitions) {
    ScriptRun run = RunScripts({
        "package probe { public class Probe {} }\n",
        "import zorvel.display.Sprite;\n"
        "import zorvel.system.ApplicationDomain;\n"
        "class Local {}\n"
        "var current: ApplicationDomain = ApplicationDomain.currentDomain;\n"
        "trace(current.getDefinition(\"zorvel.display::Sprite\") == Sprite,\n"
        "      current.getDefinition(\"zorvel.display.Sprite\") == Sprite, current.getDefinition(\"Object\") == "
        "Object,\n"
        "      current.getDefinition(\"Local\") == Local);\n"
        "trace(new ApplicationDomain().getDefinition(\"Object\"), new "
        "ApplicationDomain(current).hasDefinition(\"Object\"));\n"
        "trace(current.hasDefinition(\"nowhere.Thing\"), current.hasDefinition(\"Sprite\"), "
        "current.hasDefinition(null),\n"
        "      current.hasDefinition(\"zorvel.display::Sprite\"));\n"
        "try { current.getDefinition(\"nowhere.Thing\"); } catch (e) { trace(e.errorID, e is ReferenceError); }\n"
        "try { current.getDefinition(null); } catch (e) { trace(e.errorID); }\n"
        "trace(ApplicationDomain.currentDomain == ApplicationDomain.currentDomain, current.parentDomain);\n"
        "trace(current.getDefinition(\"Vector.<String>\") == Vector.<String>,\n"
        "      current.getDefinition(\"Vector.<zorvel.display::Sprite>\") == Vector.<Sprite>,\n"
        "      current.hasDefinition(\"Vector.<Nowhere>\"), current.hasDefinition(\"Vector.<int>\"));\n"
        "try { current.getDefinition(\"Vector.<Nowhere>\"); } catch (e) { trace(e.errorID); }\n"
        "trace(current.getQualifiedDefinitionNames().join(\",\").split(\",\").sort().join(\",\"),\n"
        "      new ApplicationDomain().getQualifiedDefinitionNames());\n"
        // A script-made domain below another has it as its parent; the library's is no one's.
        "var child: ApplicationDomain = new ApplicationDomain(current);\n"
        "trace(child.parentDomain != null, child.parentDomain != current, new ApplicationDomain().parentDomain,\n"
        "      ApplicationDomain.MIN_DOMAIN_MEMORY_LENGTH);\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines,
              (Lines{"true true true true", "null false", "false false false true", "2131 true", "2007", "false null",
                     "true true false true", "2131", "Local,child,current,probe::Probe null", "true true null 1024"}));
}

// The objects each side of a load offers the other: kept as given for the side's own code and
// refused when not objects; without content there is no child side to offer from.
TEST(LoaderScript, SandboxBridgesKeepWhatEachSideOffers) {
    ScriptRun run = RunScripts({
        "import zorvel.display.Loader;\n"
        "import zorvel.display.LoaderInfo;\n"
        "import zorvel.utils.ByteArray;\n"
        "var info: LoaderInfo = new Loader().contentLoaderInfo;\n"
        "var parentSide: Object = {name: 'parent'};\n"
        "var childSide: Object = {name: 'child'};\n"
        "trace(info.parentSandboxBridge, info.childSandboxBridge);\n"
        "info.parentSandboxBridge = parentSide;\n"
        "try { info.childSandboxBridge = childSide; } catch (e: SecurityError) { trace('child', e.errorID); }\n"
        "trace(info.parentSandboxBridge == parentSide, info.childSandboxBridge);\n"
        "function refused(value: *): String {\n"
        "    try { info.parentSandboxBridge = value; } catch (e: ArgumentError) { return String(e.errorID); }\n"
        "    return 'kept';\n"
        "}\n"
        "trace(refused(5), refused('text'), refused(undefined), refused(true), info.parentSandboxBridge == "
        "parentSide);\n"
        "info.parentSandboxBridge = null;\n"
        "trace(info.parentSandboxBridge);\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"null null", "child 3206", "true null", "2004 2004 2004 2004 true", "null"}));
}

TEST(LoaderContent, FrameNumbersAndSizeLimits) {
    const struct {
        std::u16string text;
        bool number;
        int32_t value;
    } frames[] = {
        {u"7", true, 7},    {u" 5 ", true, 5}, {u"-2", true, -2}, {u"+3", true, 3},   {u"7x", false, 0},
        {u"3.5", false, 0}, {u"", false, 0},   {u" ", false, 0},  {u"end", false, 0}, {u"99999999999", true, INT32_MAX},
    };
    for (const auto& f : frames) {
        int32_t value = 0;
        EXPECT_EQ(zvmglue::ParseFrameNumber(f.text.data(), static_cast<int32_t>(f.text.size()), &value), f.number);
        if (f.number) EXPECT_EQ(value, f.value);
    }
    const std::vector<uint8_t> png = PngImage(4000, 4000);
    zvmglue::ContentExtent extent;
    ASSERT_TRUE(zvmglue::ReadContentExtent(png.data(), png.size(), &extent));
    EXPECT_EQ(extent.width, 4000);
    EXPECT_TRUE(zvmglue::ContentExtentAllowed(extent));
    // One pixel more than a bitmap may hold, and a header cut before its size.
    std::vector<uint8_t> wide = PngImage(1, 1);
    wide[16] = 0x01, wide[17] = wide[18] = wide[19] = 0;  // 16777216 x 1
    ASSERT_TRUE(zvmglue::ReadContentExtent(wide.data(), 33, &extent));
    EXPECT_FALSE(zvmglue::ContentExtentAllowed(extent));
    EXPECT_FALSE(zvmglue::ReadContentExtent(png.data(), 20, &extent));
    const std::vector<uint8_t> jpeg = JpegImage(640, 2);
    ASSERT_TRUE(zvmglue::ReadContentExtent(jpeg.data(), jpeg.size(), &extent));
    EXPECT_EQ(extent.width, 640);
    EXPECT_EQ(extent.height, 2);
}

// Inside loaded content, root is the content's main timeline and loaderInfo the Loader's own
// contentLoaderInfo; the loading movie's objects keep their own root and LoaderInfo.
TEST(LoaderBytes, LoadedContentHasItsOwnRootAndLoaderInfo) {
    const std::vector<uint8_t> child = ChildMovie(0, false);
    std::string values;
    for (uint8_t byte : child) values += (values.empty() ? "" : ",") + std::to_string(byte);
    const LoadRun run = RunLoadingMovie(
        std::string(kCodeImporting) +
        "import zorvel.display.DisplayObject;\n"
        "import zorvel.display.Loader;\n"
        "import zorvel.display.Sprite;\n"
        "import zorvel.utils.ByteArray;\n"
        "var values: Array = [" +
        values +
        "];\n"
        "var bytes: ByteArray = new ByteArray();\n"
        "for (var i: int = 0; i < values.length; i++) bytes.writeByte(values[i]);\n"
        "var loader: Loader = new Loader();\n"
        "loader.contentLoaderInfo.addEventListener(\"complete\", function(e): void {\n"
        "    var content: DisplayObject = loader.content;\n"
        "    var inner: Sprite = new Sprite();\n"
        "    Sprite(content).addChild(inner);\n"
        "    trace(\"content\", content.root == content, inner.root == content, loader.root == null);\n"
        "    trace(\"info\", content.loaderInfo == loader.contentLoaderInfo, inner.loaderInfo == content.loaderInfo,\n"
        "          loader.loaderInfo == null);\n"
        "    trace(\"done\");\n"
        "});\n"
        "loader.loadBytes(bytes, importing());\n");
    EXPECT_EQ(run.lines, (Lines{"child frame 1", "content true true true", "info true true true", "done"}));
    EXPECT_EQ(run.uncaught, 0);
}

// The content's own code may drop its movie while the movie's first frame runs (its "added"
// listener unloads the loader): the movie goes once its data is in, and the load ends there.
TEST(LoaderBytes, ContentThatDropsItsMovieAsItIsAddedLetsItGoAfterwards) {
    const std::string source =
        "package {\n"
        "import zorvel.display.Loader;\n"
        "import zorvel.display.MovieClip;\n"
        "public class Leaver extends MovieClip {\n"
        "    public function Leaver() {\n"
        "        super();\n"
        "        var self: MovieClip = this;\n"
        "        addEventListener(\"added\", function(e): void {\n"
        "            if (e.target != self) return;\n"
        "            var loader: Loader = Loader(self.parent);\n"
        "            trace(\"leaving\"); loader.unload();\n"
        "            trace(\"left\", loader.numChildren, loader.content == null); trace(\"done\"); });\n"
        "    }\n"
        "}\n"
        "}\n";
    const LoadRun run = RunLoadedDocument(
        source, "Leaver",
        "loader.contentLoaderInfo.addEventListener(\"unload\", function(e): void { trace(\"unload\"); });\n"
        "loader.contentLoaderInfo.addEventListener(\"complete\", function(e): void {\n"
        "    trace(\"complete\"); });\n",
        2);
    EXPECT_EQ(run.lines, (Lines{"leaving", "unload", "left 0 true", "done"}));
    EXPECT_EQ(run.uncaught, 0);
}

// A loaded movie whose document constructor throws still gives its object as the content, and
// the error is the movie's: its loader's listeners hear it.
TEST(LoaderBytes, ADocumentWhoseConstructorThrowsIsStillTheContent) {
    const std::string source = "package {\n"
                               "import zorvel.display.MovieClip;\n"
                               "public class Broken extends MovieClip {\n"
                               "    public function Broken() { super(); throw new Error(\"no start\"); }\n"
                               "    public function alive(): String { return \"alive\"; }\n"
                               "}\n"
                               "}\n";
    const LoadRun run = RunLoadedDocument(
        source, "Broken",
        std::string(kHearLoadedErrors) +
            "loader.contentLoaderInfo.addEventListener(\"complete\", function(e): void {\n"
            "    trace(\"content\", Object(loader.content).alive(), loader.content.parent == loader);\n"
            "    trace(\"done\"); });\n");
    EXPECT_EQ(run.lines, (Lines{"heard no start 0", "content alive true", "done"}));
}

// A loaded movie's button that is made its own state reports ArgumentError 2024 as an error of
// that movie: the loader's listeners hear it, not the loading movie's own.
TEST(LoaderBytes, AButtonsStateErrorsReachItsMoviesLoader) {
    const std::string source = "package {\n"
                               "import zorvel.display.MovieClip;\n"
                               "import zorvel.display.SimpleButton;\n"
                               "public class Buttons extends MovieClip {\n"
                               "    public var button: SimpleButton = new SimpleButton();\n"
                               "    public function Buttons() { super(); addChild(button); }\n"
                               "    public function breakIt(): void { button.upState = button; }\n"
                               "}\n"
                               "}\n";
    const LoadRun run = RunLoadedDocument(
        source, "Buttons",
        std::string(kHearLoadedErrors) + "loader.contentLoaderInfo.addEventListener(\"complete\", function(e): void {\n"
                                         "    Object(loader.content).breakIt();\n"
                                         "    trace(\"done\"); });\n");
    EXPECT_EQ(run.lines, (Lines{"heard Error #2024 2024", "done"}));
}

// An error thrown by a listener of loaded content reaches the Loader's capture listeners, the
// content's own LoaderInfo at target, then the Loader's other listeners as it bubbles; the last
// to hear it keeps it off the console.
TEST(LoaderBytes, ErrorsOfLoadedContentTravelThroughItsLoaders) {
    const std::vector<uint8_t> child = ChildMovie(0, false);
    std::string values;
    for (uint8_t byte : child) values += (values.empty() ? "" : ",") + std::to_string(byte);
    const LoadRun run = RunLoadingMovie(
        std::string(kCodeImporting) +
        "import zorvel.display.DisplayObject;\n"
        "import zorvel.display.Loader;\n"
        "import zorvel.events.Event;\n"
        "import zorvel.events.UncaughtErrorEvent;\n"
        "import zorvel.utils.ByteArray;\n"
        "var values: Array = [" +
        values +
        "];\n"
        "var bytes: ByteArray = new ByteArray();\n"
        "for (var i: int = 0; i < values.length; i++) bytes.writeByte(values[i]);\n"
        "var loader: Loader = new Loader();\n"
        "function hear(label: String, last: Boolean): Function {\n"
        "    return function(e: UncaughtErrorEvent): void {\n"
        "        trace(label, e.eventPhase, (e.error as Error).message, e.target == loader.contentLoaderInfo);\n"
        "        if (last) e.preventDefault();\n"
        "    };\n"
        "}\n"
        "loader.uncaughtErrorEvents.addEventListener(\"uncaughtError\", hear(\"loader capture\", false), true);\n"
        "loader.uncaughtErrorEvents.addEventListener(\"uncaughtError\", hear(\"loader bubble\", true));\n"
        "loader.contentLoaderInfo.uncaughtErrorEvents.addEventListener(\"uncaughtError\", hear(\"own\", false));\n"
        "loader.contentLoaderInfo.addEventListener(\"complete\", function(e): void {\n"
        "    var content: DisplayObject = loader.content;\n"
        "    content.addEventListener(\"poke\", function(e): void { throw new Error(\"from the child\"); });\n"
        "    content.dispatchEvent(new Event(\"poke\"));\n"
        "    trace(\"done\");\n"
        "});\n"
        "loader.loadBytes(bytes, importing());\n");
    EXPECT_EQ(run.lines, (Lines{"child frame 1", "loader capture 1 from the child true", "own 2 from the child true",
                                "loader bubble 3 from the child true", "done"}));
}

}  // namespace
