// A Stage3D layer without a hardware context falls back to the software back-end: a compiled movie
// asks for a context on a view, draws a shaded quad and reads it back with drawToBitmapData. The
// frame must hold the colours the test computes and match the OpenGL back-end's frame of the same
// movie; the requests the software back-end may not serve end with "error" 3702.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "StageMovieRun.h"
#include "core/Bitmap3D/testing/PixasmAssembler.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/View.h"
#include "core/sobject/testing/ScriptedView.h"
#include "platform/PlayerTrace.h"
#include "platform/generic/stage3dgl/Context3DSwift.h"
#include "platform/generic/stage3dgl/EGLStage3DGLContext.h"
#include "zvmglue/display3D/Context3DSource.h"
#include "zvmglue/display3D/TextureGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using Lines = std::vector<std::string>;
constexpr int32_t kSide = 32;

template <class Bytes>
std::string HexOf(const Bytes& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string hex;
    for (const auto byte : bytes) {
        const auto b = static_cast<uint8_t>(byte);
        hex += {kDigits[b >> 4], kDigits[b & 15]};
    }
    return hex;
}

std::string Hex(const char* text) { return HexOf(AssemblePixasm(text)); }

int g_hardwareAsks = 0;
Context3D* NoHardware(View*, int32_t, int32_t, int32_t, bool*) {
    ++g_hardwareAsks;
    return nullptr;
}
Context3D* HardwareOpenGL(View*, int32_t, int32_t profile, int32_t, bool*) {
    ++g_hardwareAsks;
    return NewHeadlessContext3DOpenGL(profile);
}

// The movie: layer 0 asks with the given call; once it has a context it reports it, draws the left
// half of its 32 x 32 back buffer as a quad whose red runs with x and green with y, over a clear of
// (0.25, 0.5, 0.75), and prints every pixel of the read-back as hex.
std::string Movie(const std::string& request) {
    const std::string vertex = Hex("vertex\nmov op, va0\nmov v0, va1");
    const std::string fragment = Hex("fragment\nmov oc, v0");
    return R"(
package {
import zorvel.display.BitmapData;
import zorvel.display.Sprite;
import zorvel.display.Stage3D;
import zorvel.display3D.Context3D;
import zorvel.display3D.IndexBuffer3D;
import zorvel.display3D.Program3D;
import zorvel.display3D.VertexBuffer3D;
import zorvel.events.ErrorEvent;
import zorvel.events.Event;
import zorvel.utils.ByteArray;
public class Main extends Sprite {
    private var tick: int = 0;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private static function code(hex: String): ByteArray {
        var bytes: ByteArray = new ByteArray();
        bytes.endian = "littleEndian";
        for (var i: int = 0; i < hex.length; i += 2) bytes.writeByte(parseInt(hex.substr(i, 2), 16));
        return bytes;
    }
    private function draw(c: Context3D): void {
        c.enableErrorChecking = true;
        c.configureBackBuffer(32, 32, 0, false);
        var p: Program3D = c.createProgram();
        p.upload(code(')" +
           vertex + R"('), code(')" + fragment + R"('));
        var vb: VertexBuffer3D = c.createVertexBuffer(4, 7);
        vb.uploadFromVector(Vector.<Number>([-1,1,0, 0,0,0.5,1,  0,1,0, 1,0,0.5,1,
                                             0,-1,0, 1,1,0.5,1,  -1,-1,0, 0,1,0.5,1]), 0, 4);
        var ib: IndexBuffer3D = c.createIndexBuffer(6);
        ib.uploadFromVector(Vector.<uint>([0, 1, 2, 0, 2, 3]), 0, 6);
        c.setProgram(p);
        c.setVertexBufferAt(0, vb, 0, "float3");
        c.setVertexBufferAt(1, vb, 3, "float4");
        c.setCulling("none");
        c.clear(0.25, 0.5, 0.75, 1);
        c.drawTriangles(ib);
        var out: BitmapData = new BitmapData(32, 32, true, 0);
        c.drawToBitmapData(out);
        c.present();
        var row: String = "";
        for (var y: int = 0; y < 32; ++y) for (var x: int = 0; x < 32; ++x) row += out.getPixel32(x, y).toString(16) + " ";
        trace("pixels", row);
    }
    private function frame(e: Event): void {
        ++tick;
        var s: Stage3D = stage.stage3Ds[0];
        if (tick != 1) return;
        s.addEventListener(Event.CONTEXT3D_CREATE, function(e: Event): void {
            trace("created", s.context3D.driverInfo, s.context3D.profile);
            draw(s.context3D);
        });
        s.addEventListener(ErrorEvent.ERROR, function(e: ErrorEvent): void { trace("error", e.errorID); });
        )" +
           request +
           R"(;
    }
}
}
)";
}

// The process's settings, without a platform.
class SettingsGlobals final : public CoreGlobals {
public:
    SettingsGlobals() { SetInstance(this); }
    ~SettingsGlobals() override { SetInstance(nullptr); }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

struct Outcome {
    Lines lines;  // without the pixels and the ticks
    std::vector<uint32_t> pixels;
};

// hardwareDisabled: the process settings disable hardware acceleration when the view makes its
// screen surface.
Outcome PlayRequest(const std::string& request, Stage3DContextFactory hardware, int32_t viewMode = View::kRenderDirect,
                    bool hardwareDisabled = false) {
    g_hardwareAsks = 0;
    SetStage3DContextFactory(hardware);
    SetStage3DSoftwareFactory(&NewContext3DSwift);
    ScriptedViewOf<ScriptedView> shown;
    shown.view.SetRenderMode(viewMode);
    SettingsGlobals settings;
    const auto run = stagemovie::Play(stagemovie::DocumentMovie(Movie(request), "Main", 1), 3,
                                      [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
                                          if (tick == 0) {
                                              player->SetView(&shown.view);
                                              settings.mutableSettings().disableHardwareAcceleration = hardwareDisabled;
                                              shown.view.CreateScreenSurface(SRECT{0, kSide, 0, kSide});
                                          }
                                          if (tick > 0) core->OnIdle();
                                          if (tick == 2) player->SetView(nullptr);
                                      });
    SetStage3DContextFactory(nullptr);
    SetStage3DSoftwareFactory(nullptr);
    EXPECT_EQ(run.uncaught, 0);
    Outcome outcome;
    for (const std::string& line : run.lines) {
        if (line == "-- tick") continue;
        if (line.rfind("pixels ", 0) != 0) {
            outcome.lines.push_back(line);
            continue;
        }
        const char* p = line.c_str() + 7;
        char* end = nullptr;
        for (uint32_t v = std::strtoul(p, &end, 16); end != p; v = std::strtoul(p, &end, 16)) {
            outcome.pixels.push_back(v);
            p = end;
        }
    }
    return outcome;
}

bool HaveEGL() {
    Context3D* probe = NewHeadlessContext3DOpenGL(1);
    delete probe;
    return probe != nullptr;
}

int32_t Channel(uint32_t p, int shift) { return int32_t((p >> shift) & 0xFF); }

// The colour at a pixel centre: the quad's linear red and green on the left half, the clear right.
uint32_t ExpectedPixel(int32_t x, int32_t y) {
    const auto level = [](double v) { return uint32_t(v * 255 + 0.5); };
    if (x >= kSide / 2) return 0xFF000000u | level(0.25) << 16 | level(0.5) << 8 | level(0.75);
    return 0xFF000000u | level((x + 0.5) / (kSide / 2)) << 16 | level((y + 0.5) / kSide) << 8 | level(0.5);
}

// Pixels whose channels differ by more than the tolerance, as "x,y got/want" texts (first few).
std::string Differences(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, int32_t tolerance) {
    std::string text;
    int32_t count = 0;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        bool off = false;
        for (int shift = 0; shift < 32; shift += 8)
            off |= std::abs(Channel(got[i], shift) - Channel(want[i], shift)) > tolerance;
        if (off && count++ < 6) {
            char line[64];
            std::snprintf(line, sizeof line, "%zu,%zu %08x/%08x ", i % kSide, i / kSide, got[i], want[i]);
            text += line;
        }
    }
    if (got.size() != want.size()) text += "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size());
    return count > 0 ? text + "(" + std::to_string(count) + " pixels)" : text;
}

TEST(SoftwareStage3D, WithoutHardwareTheLayerDrawsOnTheSoftwareBackEnd) {
    if (!HaveEGL()) GTEST_SKIP() << "no EGL context";
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    const Outcome software = PlayRequest("s.requestContext3D()", &NoHardware);
    EXPECT_EQ(g_hardwareAsks, 1);
    EXPECT_EQ(software.lines, (Lines{"created Software Hw_disabled=unavailable baseline"}));
    std::vector<uint32_t> computed;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) computed.push_back(ExpectedPixel(x, y));
    EXPECT_EQ(Differences(software.pixels, computed, 1), "");

    const Outcome hardware = PlayRequest("s.requestContext3D()", &HardwareOpenGL);
    ASSERT_EQ(hardware.lines, (Lines{"created OpenGL baseline"}));
    EXPECT_EQ(Differences(software.pixels, hardware.pixels, 1), "");
    // A layer's driver text names its profile in the direct and gpu modes (none for baseline).
    const Outcome standard = PlayRequest("s.requestContext3D('auto', 'standard')", &HardwareOpenGL);
    ASSERT_FALSE(standard.lines.empty());
    EXPECT_EQ(standard.lines[0], "created OpenGL (Standard) standard");
}

// Which requests the software back-end serves, and the reason its driver text gives.
TEST(SoftwareStage3D, TheFallbackServesOnlyTheBaselineProfiles) {
    if (!HaveEGL()) GTEST_SKIP() << "no EGL context";
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    struct Case {
        const char* request;
        int32_t viewMode;
        const char* first;  // the first line of the movie
        int hardwareAsks;
    };
    const Case cases[] = {
        {"s.requestContext3D('software')", View::kRenderDirect, "created Software Hw_disabled=explicit baseline", 0},
        {"s.requestContext3D('auto', 'baseline')", View::kRenderGpu,
         "created Software Hw_disabled=unavailable baseline", 1},
        {"s.requestContext3D('software', 'standard')", View::kRenderDirect, "error 3702", 0},
        {"s.requestContext3D('auto', 'baselineExtended')", View::kRenderDirect, "error 3702", 1},
        // Outside the gpu and direct modes the fallback is barred as well.
        {"s.requestContext3D()", View::kRenderCpu, "error 3702", 0},
        {"s.requestContext3DMatchingProfiles(Vector.<String>(['standard', 'baseline']))", View::kRenderDirect,
         "created Software Hw_disabled=unavailable null", 1},
        {"s.requestContext3DMatchingProfiles(Vector.<String>(['standard', 'baselineExtended']))", View::kRenderDirect,
         "error 3702", 1},
    };
    for (const Case& c : cases) {
        const Outcome outcome = PlayRequest(c.request, &NoHardware, c.viewMode);
        ASSERT_FALSE(outcome.lines.empty()) << c.request;
        EXPECT_EQ(outcome.lines[0], c.first) << c.request;
        EXPECT_EQ(g_hardwareAsks, c.hardwareAsks) << c.request;
        // A served request draws the same frame whatever its profile.
        if (outcome.lines[0].rfind("created", 0) == 0)
            EXPECT_EQ(outcome.pixels.size(), size_t(kSide * kSide)) << c.request;
    }
}

// With hardware acceleration disabled in the settings, no hardware context is asked for: a baseline
// request draws on the software back-end for the user's reason, one above baseline is refused.
TEST(SoftwareStage3D, HardwareDisabledInTheSettingsForcesTheSoftwareBackEnd) {
    if (!HaveEGL()) GTEST_SKIP() << "no EGL context";
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    std::vector<std::string> traces;
    SetPlayerTraceObserver([&](const char* line) {
        if (std::strstr(line, "Warning") != nullptr) traces.emplace_back(line);
    });
    const struct {
        const char* request;
        const char* first;
    } rows[] = {{"s.requestContext3D('auto', 'baseline')", "created Software Hw_disabled=userDisabled baseline"},
                {"s.requestContext3D('opengl', 'standard')", "error 3702"}};
    for (const auto& row : rows) {
        traces.clear();
        const Outcome outcome = PlayRequest(row.request, &HardwareOpenGL, View::kRenderDirect, true);
        ASSERT_FALSE(outcome.lines.empty()) << row.request;
        EXPECT_EQ(outcome.lines[0], row.first) << row.request;
        EXPECT_EQ(g_hardwareAsks, 0) << row.request;
        EXPECT_EQ(traces, (std::vector<std::string>{"Warning, HW disabled in settings manager. Forcing SW.\n"}))
            << row.request;
    }
    SetPlayerTraceObserver(nullptr);
    // The same view with the settings' default asks for hardware again.
    const Outcome hardware = PlayRequest("s.requestContext3D()", &HardwareOpenGL);
    ASSERT_FALSE(hardware.lines.empty());
    EXPECT_EQ(hardware.lines[0], "created OpenGL baseline");
}

TEST(SoftwareStage3D, DriverTextsByReason) {
    const struct {
        int32_t reason;
        const char* text;
    } rows[] = {{0, "Software Hw_disabled=unavailable"},  {1, "Software Hw_disabled=explicit"},
                {2, "Software Hw_disabled=userDisabled"}, {3, "Software Hw_disabled=oldDriver"},
                {4, "Software Hw_disabled=unavailable"},  {5, "Software Hw_disabled=domainMemory"},
                {6, "Software Hw_disabled=unavailable"}};
    for (const auto& row : rows) EXPECT_EQ(Context3DSwift::DriverInfoFor(row.reason), row.text) << row.reason;
}

// A Quartex container of raw DXT1 blocks, side x side, every block one colour (a 5-6-5 value), as
// hex digits for the movie's code().
std::string SolidContainerHex(int32_t log2Side, uint16_t colour565) {
    std::string body = {3, char(log2Side), char(log2Side), 1};
    const int32_t blocks = std::max(1, (1 << log2Side) / 4) * std::max(1, (1 << log2Side) / 4);
    std::string dxt;
    for (int32_t b = 0; b < blocks; ++b)
        dxt += {char(colour565), char(colour565 >> 8), char(colour565), char(colour565 >> 8), 0, 0, 0, 0};
    for (const std::string& chunk : {dxt, std::string(), std::string()}) {
        for (int i = 3; i >= 0; --i) body += char((chunk.size() >> (8 * i)) & 0xFF);
        body += chunk;
    }
    std::string file = std::string("QRX\0\0\0\xFF\x01", 8);
    for (int i = 3; i >= 0; --i) file += char((body.size() >> (8 * i)) & 0xFF);
    file += body;
    return HexOf(file);
}

// Asynchronous compressed uploads on the software back-end: each ends with one event at an idle
// step after its decode (a texture disposed meanwhile with "error" 3677, a container of another
// size with 3679), and the texture that became ready draws its colour.
TEST(SoftwareStage3D, AsynchronousUploadsEndWithOneEventEach) {
    if (!HaveEGL()) GTEST_SKIP() << "no EGL context";
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    const std::string green = SolidContainerHex(3, 0x07E0);
    const std::string vertex = Hex("vertex\nmov op, va0\nmov v0, va1");
    const std::string fragment = Hex("fragment\ntex ft0, v0, fs0 <2d,nearest,mipnone,clamp,format=1>\nmov oc, ft0");
    const std::string movie = R"(
package {
import zorvel.display.BitmapData;
import zorvel.display.Sprite;
import zorvel.display.Stage3D;
import zorvel.display3D.Context3D;
import zorvel.display3D.IndexBuffer3D;
import zorvel.display3D.Program3D;
import zorvel.display3D.VertexBuffer3D;
import zorvel.display3D.textures.Texture;
import zorvel.events.ErrorEvent;
import zorvel.events.Event;
import zorvel.utils.ByteArray;
public class Main extends Sprite {
    private var tick: int = 0;
    private var c: Context3D = null;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private static function code(hex: String): ByteArray {
        var bytes: ByteArray = new ByteArray();
        bytes.endian = "littleEndian";
        for (var i: int = 0; i < hex.length; i += 2) bytes.writeByte(parseInt(hex.substr(i, 2), 16));
        return bytes;
    }
    private function texture(name: String, side: int): Texture {
        var t: Texture = c.createTexture(side, side, "compressed", false);
        t.addEventListener("textureReady", function(e: Event): void {
            trace(name, "ready", e.bubbles, e.cancelable);
            if (name == "good") draw(t);
        });
        t.addEventListener(ErrorEvent.ERROR, function(e: ErrorEvent): void { trace(name, "error", e.errorID); });
        return t;
    }
    private function draw(t: Texture): void {
        c.configureBackBuffer(32, 32, 0, false);
        var p: Program3D = c.createProgram();
        p.upload(code(')" + vertex +
                              R"('), code(')" + fragment + R"('));
        var vb: VertexBuffer3D = c.createVertexBuffer(4, 5);
        vb.uploadFromVector(Vector.<Number>([-1,1,0, 0,0,  1,1,0, 1,0,  1,-1,0, 1,1,  -1,-1,0, 0,1]), 0, 4);
        var ib: IndexBuffer3D = c.createIndexBuffer(6);
        ib.uploadFromVector(Vector.<uint>([0, 1, 2, 0, 2, 3]), 0, 6);
        c.setProgram(p);
        c.setVertexBufferAt(0, vb, 0, "float3");
        c.setVertexBufferAt(1, vb, 3, "float2");
        c.setTextureAt(0, t);
        c.clear(1, 0, 1, 1);
        c.drawTriangles(ib);
        var out: BitmapData = new BitmapData(32, 32, true, 0);
        c.drawToBitmapData(out);
        trace("drawn", out.getPixel32(3, 3).toString(16), out.getPixel32(28, 28).toString(16));
    }
    private function frame(e: Event): void {
        ++tick;
        var s: Stage3D = stage.stage3Ds[0];
        if (tick == 1) {
            s.addEventListener(Event.CONTEXT3D_CREATE, function(e: Event): void {
                c = s.context3D;
                c.enableErrorChecking = true;
                texture("good", 8).uploadCompressedTextureFromByteArray(code(')" +
                              green + R"('), 0, true);
                var gone: Texture = texture("disposed", 8);
                gone.uploadCompressedTextureFromByteArray(code(')" +
                              green + R"('), 0, true);
                gone.dispose();
                texture("large", 16).uploadCompressedTextureFromByteArray(code(')" +
                              green + R"('), 0, true);
                trace("started");
            });
            s.requestContext3D("software");
        }
        // The last frame starts one that no idle step completes: it is still pending when the
        // player goes.
        if (tick == 4 && c != null) {
            texture("late", 8).uploadCompressedTextureFromByteArray(code(')" +
                              green + R"('), 0, true);
            trace("late started");
        }
    }
}
}
)";
    SetStage3DContextFactory(&NoHardware);
    SetStage3DSoftwareFactory(&NewContext3DSwift);
    ScriptedViewOf<ScriptedView> shown;
    shown.view.SetRenderMode(View::kRenderDirect);
    const auto run = stagemovie::Play(stagemovie::DocumentMovie(movie, "Main", 1), 4,
                                      [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
                                          if (tick == 0) player->SetView(&shown.view);
                                          // The decodes started at the last idle step end before this one.
                                          // The minute only turns a decode that never ends into a failure.
                                          EXPECT_TRUE(WaitForTextureDecodes(std::chrono::seconds(60)));
                                          if (tick > 0) core->OnIdle();
                                          if (tick == 3) player->SetView(nullptr);
                                      });
    SetStage3DContextFactory(nullptr);
    SetStage3DSoftwareFactory(nullptr);
    EXPECT_EQ(run.uncaught, 0);
    Lines events;
    for (const std::string& line : run.lines)
        if (line != "-- tick") events.push_back(line);
    // The clear is magenta; the texture's green covers the whole quad. The idle step that makes the
    // context also completes the decodes that already ended, so the three textures' events come in
    // the order their decodes end: each once, the draw right after its texture is ready.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events.front(), "started");
    EXPECT_EQ(events.back(), "late started");
    const auto ready = std::find(events.begin(), events.end(), "good ready false false");
    ASSERT_NE(ready, events.end());
    ASSERT_NE(ready + 1, events.end());
    EXPECT_EQ(*(ready + 1), "drawn ff00ff00 ff00ff00");
    Lines middle(events.begin() + 1, events.end() - 1);
    std::sort(middle.begin(), middle.end());
    EXPECT_EQ(middle,
              (Lines{"disposed error 3677", "drawn ff00ff00 ff00ff00", "good ready false false", "large error 3679"}));
}

// A context that script made itself, without a layer, completes its asynchronous uploads at the
// stage's idle steps just the same.
TEST(SoftwareStage3D, UploadsOfAContextMadeByScriptComplete) {
    if (!HaveEGL()) GTEST_SKIP() << "no EGL context";
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    const std::string green = SolidContainerHex(3, 0x07E0);
    const std::string movie = R"(
package {
import zorvel.display.Sprite;
import zorvel.display3D.Context3D;
import zorvel.display3D.textures.Texture;
import zorvel.events.ErrorEvent;
import zorvel.events.Event;
import zorvel.utils.ByteArray;
public class Main extends Sprite {
    private var tick: int = 0;
    private var c: Context3D = null;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private static function code(hex: String): ByteArray {
        var bytes: ByteArray = new ByteArray();
        bytes.endian = "littleEndian";
        for (var i: int = 0; i < hex.length; i += 2) bytes.writeByte(parseInt(hex.substr(i, 2), 16));
        return bytes;
    }
    private function texture(name: String): Texture {
        var t: Texture = c.createTexture(8, 8, "compressed", false);
        t.addEventListener("textureReady", function(e: Event): void { trace(name, "ready"); });
        t.addEventListener(ErrorEvent.ERROR, function(e: ErrorEvent): void { trace(name, "error", e.errorID); });
        return t;
    }
    private function frame(e: Event): void {
        if (++tick != 1) return;
        c = new Context3D();
        texture("good").uploadCompressedTextureFromByteArray(code(')" +
                              green + R"('), 0, true);
        var gone: Texture = texture("disposed");
        gone.uploadCompressedTextureFromByteArray(code(')" +
                              green + R"('), 0, true);
        gone.dispose();
        trace("started");
    }
}
}
)";
    // The software back-end serves the baseline profile.
    SetContext3DSource([](int32_t) { return NewContext3DSwift(0, 1); });
    const auto run = stagemovie::Play(stagemovie::DocumentMovie(movie, "Main", 1), 3,
                                      [&](CorePlayer*, PlayerZvmCore* core, int32_t tick) {
                                          // The minute only turns a decode that never ends into a failure.
                                          EXPECT_TRUE(WaitForTextureDecodes(std::chrono::seconds(60)));
                                          if (tick > 0) core->OnIdle();
                                      });
    SetContext3DSource(nullptr);
    EXPECT_EQ(run.uncaught, 0);
    Lines events;
    for (const std::string& line : run.lines)
        if (line != "-- tick") events.push_back(line);
    EXPECT_EQ(events, (Lines{"started", "good ready", "disposed error 3677"}));
}

}  // namespace
