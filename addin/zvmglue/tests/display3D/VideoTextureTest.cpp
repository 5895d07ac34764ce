// VideoTexture: a compiled movie attaches a stream of a local file that ffmpeg made to a video
// texture and draws it over its whole back buffer through the OpenGL back-end; the read-back must be
// one of ffmpeg's own decoded frames. The software back-end has no video textures: creating one
// throws.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "avcapture/SyntheticCamera.h"
#include "avcapture/testing/PatternReader.h"
#include "core/Bitmap3D/testing/PixasmAssembler.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/Security/SecurityContext.h"
#include "core/sobject/SObject.h"
#include "core/sobject/testing/ScriptedView.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "platform/generic/stage3dgl/Context3DSwift.h"
#include "platform/generic/stage3dgl/EGLStage3DGLContext.h"
#include "testpeers/runprogram.h"
#include "zvmglue/display3D/Context3DSource.h"
#include "zvmglue/display3D/VideoTextureGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"

namespace {

using namespace std::chrono_literals;
using quenth::testpeers::ProgramResult;
using quenth::testpeers::RunProgram;
using Lines = std::vector<std::string>;
constexpr int32_t kWidth = 96, kHeight = 64;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;

std::string Hex(const char* text) {
    static const char* const kDigits = "0123456789abcdef";
    std::string hex;
    for (const uint8_t b : AssemblePixasm(text)) hex += {kDigits[b >> 4], kDigits[b & 15]};
    return hex;
}

Context3D* HardwareOpenGL(View*, int32_t, int32_t profile, int32_t, bool*) {
    return NewHeadlessContext3DOpenGL(profile);
}
Context3D* NoHardware(View*, int32_t, int32_t, int32_t, bool*) { return nullptr; }

// The movie: once its layer has a context, a video texture shows the stream of `url`. At its first
// "textureReady" the texture is drawn over the whole back buffer with nearest sampling (each pixel
// centre reads one texel) and the read-back printed as hex; then the texture is disposed, and
// attaching to it again must fail.
// `attach` attaches the source to `video` (a stream `stream` exists); the back buffer is width x height.
std::string Movie(const std::string& attach, int32_t width, int32_t height) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    const std::string vertex = Hex("vertex\nmov op, va0\nmov v0, va1");
    const std::string fragment = Hex("fragment\ntex ft0, v0, fs0 <2d,nearest,mipnone,clamp>\nmov oc, ft0");
    return R"(
package {
import zorvel.display.BitmapData;
import zorvel.display.Sprite;
import zorvel.display.Stage3D;
import zorvel.display3D.Context3D;
import zorvel.display3D.IndexBuffer3D;
import zorvel.display3D.Program3D;
import zorvel.display3D.VertexBuffer3D;
import zorvel.display3D.textures.VideoTexture;
import zorvel.events.Event;
import zorvel.events.NetStatusEvent;
import zorvel.events.VideoTextureEvent;
import zorvel.media.Camera;
import zorvel.net.NetConnection;
import zorvel.net.NetStream;
import zorvel.utils.ByteArray;
public class Main extends Sprite {
    private var tick: int = 0;
    private var c: Context3D;
    private var ib: IndexBuffer3D;
    private var video: VideoTexture;
    private var stream: NetStream;
    private var drawn: Boolean = false;
    private var closeAfterDraw: Boolean = false;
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
    private function created(e: Event): void {
        c = stage.stage3Ds[0].context3D;
        trace("created", c.driverInfo.substr(0, 8));
        c.enableErrorChecking = true;
        c.configureBackBuffer()" +
           w + ", " + h + R"(, 0, false);
        var p: Program3D = c.createProgram();
        p.upload(code(')" +
           vertex + R"('), code(')" + fragment + R"('));
        var vb: VertexBuffer3D = c.createVertexBuffer(4, 4);
        vb.uploadFromVector(Vector.<Number>([-1,1, 0,0,  1,1, 1,0,  1,-1, 1,1,  -1,-1, 0,1]), 0, 4);
        ib = c.createIndexBuffer(6);
        ib.uploadFromVector(Vector.<uint>([0, 1, 2, 0, 2, 3]), 0, 6);
        c.setProgram(p);
        c.setVertexBufferAt(0, vb, 0, "float2");
        c.setVertexBufferAt(1, vb, 2, "float2");
        c.setCulling("none");
        try {
            video = c.createVideoTexture();
        } catch (error: Error) {
            trace("create", error.errorID);
            return;
        }
        trace("size before", video.videoWidth, video.videoHeight);
        video.addEventListener(VideoTextureEvent.RENDER_STATE, function(e: VideoTextureEvent): void {
            trace("render", e.status, e.colorSpace, e.codecInfo);
        });
        video.addEventListener("textureReady", ready);
        var connection: NetConnection = new NetConnection();
        connection.connect(null);
        stream = new NetStream(connection);
        stream.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {
            if (e.info.code == "NetStream.Play.StreamNotFound" || e.info.code == "NetStream.Play.Stop")
                trace("stream", e.info.code);
        });
        try {
            // No camera attached: nothing changes.
            video.attachCamera(null);
            )" +
           attach + R"(
        } catch (error: Error) {
            trace("attach", error.errorID);
        }
    }
    private function ready(e: Event): void {
        if (drawn) return;
        drawn = true;
        trace("size", video.videoWidth, video.videoHeight);
        c.clear(1, 0, 1, 1);
        c.setTextureAt(0, video);
        c.drawTriangles(ib);
        var out: BitmapData = new BitmapData()" +
           w + ", " + h + R"(, true, 0);
        c.drawToBitmapData(out);
        var row: String = "";
        for (var y: int = 0; y < out.height; ++y)
            for (var x: int = 0; x < out.width; ++x) row += out.getPixel32(x, y).toString(16) + " ";
        trace("pixels", row);
        c.setTextureAt(0, null);
        video.dispose();
        try {
            video.attachNetStream(stream);
        } catch (error: Error) {
            trace("after dispose", error.errorID);
        }
        trace("done");
        if (closeAfterDraw) stream.close();
    }
    private function frame(e: Event): void {
        if (++tick != 1) return;
        var s: Stage3D = stage.stage3Ds[0];
        s.addEventListener(Event.CONTEXT3D_CREATE, created);
        s.requestContext3D();
    }
}
}
)";
}

struct Outcome {
    Lines lines;  // without the pixels and the ticks
    std::vector<uint32_t> pixels;
};

bool Contains(const Lines& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// What the movie attaches, and the line after which it is over.
struct Source {
    std::string attach;
    const char* last;
    int32_t width = kWidth, height = kHeight;
};

// The stream of the folder's "movie.zlv", played to its end (closing a playing stream is not what
// these tests are about).
Source StreamSource(const std::filesystem::path& folder) {
    return {"video.attachNetStream(stream);\nstream.play('file://" + folder.string() + "/movie.zlv');",
            "stream NetStream.Play.Stop"};
}

Outcome PlayMovie(const std::filesystem::path& folder, Stage3DContextFactory hardware, const Source& source) {
    SetStage3DContextFactory(hardware);
    SetStage3DSoftwareFactory(&NewContext3DSwift);
    ScriptedViewOf<ScriptedView> shown;
    shown.view.SetRenderMode(View::kRenderDirect);
    const std::string base = "file://" + folder.string() + "/";
    SecurityContext local;
    local.sandboxType = SecurityContext::kLocalWithFile;
    local.url = base + "movie.dwz";
    Lines lines;
    const auto run = stagemovie::Play(
        stagemovie::DocumentMovie(Movie(source.attach, source.width, source.height), "Main", 1), 3,
        [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick == 0) {
                core->SetTraceSink([&lines](const std::string& line) { lines.push_back(line); });
                player->SetView(&shown.view);
                return;
            }
            core->OnIdle();
            if (tick != 2) return;
            // The frames come on the source's clock; the idle steps carry them to the texture.
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (!(Contains(lines, "done") && Contains(lines, source.last)) && !Contains(lines, "create 3684") &&
                   !Contains(lines, "stream NetStream.Play.StreamNotFound")) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << ::testing::PrintToString(lines);
                    break;
                }
                const uint64_t seen = StreamActivityCount();
                DeliverStreamNotices(core);
                core->OnIdle();
                WaitForStreamActivityAfter(seen, 10);
            }
            CloseStreamConnections(core);
            player->SetView(nullptr);
        },
        false, &local);
    SetStage3DContextFactory(nullptr);
    SetStage3DSoftwareFactory(nullptr);
    EXPECT_EQ(run.uncaught, 0);
    Outcome outcome;
    for (const std::string& line : lines) {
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

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two seconds of ffmpeg's test pattern as H.264 in the runtime's container (ffmpeg's FLV but for
// its signature), and ffmpeg's decode of it as bgra frames.
struct MadeStream {
    std::vector<uint8_t> reference;
    size_t frames = 0;
};

MadeStream MakeStream(const std::filesystem::path& folder) {
    const auto flv = folder / "made.flv";
    const ProgramResult make = RunProgram({"/usr/bin/ffmpeg",
                                           "-hide_banner",
                                           "-loglevel",
                                           "error",
                                           "-y",
                                           "-f",
                                           "lavfi",
                                           "-i",
                                           "testsrc=size=96x64:rate=15:duration=2",
                                           "-c:v",
                                           "libx264",
                                           "-profile:v",
                                           "baseline",
                                           "-pix_fmt",
                                           "yuv420p",
                                           "-g",
                                           "15",
                                           "-an",
                                           "-f",
                                           "flv",
                                           flv.string()},
                                          60s);
    EXPECT_EQ(make.exit_code, 0) << make.Describe();
    const auto raw = folder / "frames.bgra";
    const ProgramResult decode = RunProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                             flv.string(), "-f", "rawvideo", "-pix_fmt", "bgra", raw.string()},
                                            60s);
    EXPECT_EQ(decode.exit_code, 0) << decode.Describe();
    MadeStream made;
    made.reference = ReadAll(raw);
    made.frames = made.reference.size() / kFrameBytes;
    std::vector<uint8_t> bytes = ReadAll(flv);
    if (!bytes.empty()) bytes[0] = 'Z';
    std::ofstream out(folder / "movie.zlv", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return made;
}

// The largest channel difference between the drawn pixels and ffmpeg's frame.
int32_t LargestDifference(const std::vector<uint32_t>& drawn, const uint8_t* frame) {
    int32_t largest = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        for (int32_t c = 0; c < 3; ++c) {
            const int32_t got = int32_t(drawn[i] >> (8 * c) & 0xFF);
            largest = std::max(largest, std::abs(got - int32_t(frame[4 * i + size_t(c)])));
        }
        largest = std::max(largest, std::abs(int32_t(drawn[i] >> 24) - 255));
    }
    return largest;
}

bool HaveEGL() {
    Context3D* probe = NewHeadlessContext3DOpenGL(1);
    delete probe;
    return probe != nullptr;
}

class VideoTextureMovie : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("videotexture_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

// What a texture's video object is made of, seen as the texture is made.
struct HiddenVideoSeen {
    int32_t made = 0;
    bool boundToMovie = false;  // the timeline's movie is the player's movie, the node its root
    int16_t id = 0;
    int32_t type = -1, nodeType = -1, ratio = 0;
    SRECT bounds{};
    bool visible = true, hasPixels = false, onDisplayList = true;
};
HiddenVideoSeen* g_seen = nullptr;

void SeeHiddenVideo(TextureVideo3DObject* texture) {
    const VideoTextureHiddenObject* hidden = texture->hiddenVideo();
    HiddenVideoSeen& seen = *g_seen;
    ++seen.made;
    const SObject* node = hidden->node();
    const ScriptThread* timeline = hidden->timeline();
    seen.boundToMovie = timeline->GetScriptPlayer() != nullptr &&
                        timeline->GetScriptPlayer() == hidden->character().player && node->m_thread == timeline &&
                        timeline->RootObject() == node;
    seen.id = hidden->character().id;
    seen.type = hidden->character().type;
    seen.bounds = hidden->character().bounds;
    seen.nodeType = node->m_type;
    seen.ratio = node->m_ratio;
    seen.visible = (node->m_flags & SObject::kVisible) != 0;
    seen.hasPixels = hidden->pixels() != nullptr;
    seen.onDisplayList = node->GetDisplayList() != nullptr || node->m_parent != nullptr;
}

TEST_F(VideoTextureMovie, AStreamsFramesAreDrawnThroughTheTexture) {
    if (!HaveEGL()) GTEST_SKIP() << "no EGL context";
    const MadeStream made = MakeStream(folder);
    ASSERT_EQ(made.frames, 30u);
    HiddenVideoSeen seen;
    g_seen = &seen;
    TextureVideo3DObject::s_madeObserver = &SeeHiddenVideo;
    const Outcome outcome = PlayMovie(folder, &HardwareOpenGL, StreamSource(folder));
    TextureVideo3DObject::s_madeObserver = nullptr;
    // The texture shows the stream through a video object of its own, as a placed 320 by 240
    // video of the movie, that no display list holds and nothing draws.
    EXPECT_EQ(seen.made, 1);
    EXPECT_TRUE(seen.boundToMovie);
    EXPECT_EQ(uint16_t(seen.id), 0xFFF7);
    EXPECT_EQ(seen.type, SCharacter::kVideo);
    EXPECT_EQ(seen.nodeType, SCharacter::kVideo);
    EXPECT_EQ(seen.ratio, 0xFFFF);
    EXPECT_EQ(seen.bounds.xmin, 0);
    EXPECT_EQ(seen.bounds.xmax, 6400);
    EXPECT_EQ(seen.bounds.ymin, 0);
    EXPECT_EQ(seen.bounds.ymax, 4800);
    EXPECT_FALSE(seen.visible);
    EXPECT_TRUE(seen.hasPixels);
    EXPECT_FALSE(seen.onDisplayList);
    EXPECT_EQ(outcome.lines, (Lines{"created OpenGL", "size before 0 0", "render software BT.601 null", "size 96 64",
                                    "after dispose 3694", "done", "stream NetStream.Play.Stop"}));
    ASSERT_EQ(outcome.pixels.size(), size_t(kWidth * kHeight));
    // The frame drawn is one of ffmpeg's, converted by the player's colour converter.
    int32_t best = 256;
    for (size_t f = 0; f < made.frames; ++f)
        best = std::min(best, LargestDifference(outcome.pixels, &made.reference[f * kFrameBytes]));
    EXPECT_LE(best, 3);
}

// Closing the stream while its file still plays: the feeder thread stops reading the file the
// stream lets go of.
TEST_F(VideoTextureMovie, AStreamClosedWhileItsFilePlaysStopsCleanly) {
    if (!HaveEGL()) GTEST_SKIP() << "no EGL context";
    ASSERT_EQ(MakeStream(folder).frames, 30u);
    Source closing = StreamSource(folder);
    closing.attach = "closeAfterDraw = true;\n" + closing.attach;
    closing.last = "done";
    const Outcome outcome = PlayMovie(folder, &HardwareOpenGL, closing);
    EXPECT_EQ(outcome.lines, (Lines{"created OpenGL", "size before 0 0", "render software BT.601 null", "size 96 64",
                                    "after dispose 3694", "done"}));
}

// Attaching no camera lets go of the stream attached before: none of its frames reaches the texture.
TEST_F(VideoTextureMovie, NoCameraDetachesTheStream) {
    if (!HaveEGL()) GTEST_SKIP() << "no EGL context";
    ASSERT_EQ(MakeStream(folder).frames, 30u);
    Source detached = StreamSource(folder);
    detached.attach = "video.attachNetStream(stream);\nvideo.attachCamera(null);\n" +
                      detached.attach.substr(detached.attach.find('\n') + 1) + "\ntrace('done');";
    const Outcome outcome = PlayMovie(folder, &HardwareOpenGL, detached);
    EXPECT_EQ(outcome.lines, (Lines{"created OpenGL", "size before 0 0", "done", "stream NetStream.Play.Stop"}));
    EXPECT_TRUE(outcome.pixels.empty());
}

TEST_F(VideoTextureMovie, WithoutVideoTexturesNoneIsCreated) {
    if (!HaveEGL()) GTEST_SKIP() << "no EGL context";
    const Outcome outcome = PlayMovie(folder, &NoHardware, StreamSource(folder));
    EXPECT_EQ(outcome.lines, (Lines{"created Software", "create 3684"}));
    EXPECT_TRUE(outcome.pixels.empty());
}

// The synthetic camera's pictures: the drawn frame is one of its frames exactly (its counter reads
// back from the read-back).
TEST_F(VideoTextureMovie, ACamerasPicturesAreDrawnThroughTheTexture) {
    if (!HaveEGL()) GTEST_SKIP() << "no EGL context";
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    Source camera{"var camera: Camera = Camera.getCamera();\ncamera.setMode(160, 120, 30);\n"
                  "video.attachCamera(camera);\nvideo.attachCamera(camera);",
                  "done", 160, 120};
    const Outcome outcome = PlayMovie(folder, &HardwareOpenGL, camera);
    EXPECT_EQ(outcome.lines, (Lines{"created OpenGL", "size before 0 0", "render software BT.601 null", "size 160 120",
                                    "after dispose 3694", "done"}));
    ASSERT_EQ(outcome.pixels.size(), size_t(160 * 120));
    EXPECT_TRUE(avcapture::readFrameCounter(reinterpret_cast<const std::byte*>(outcome.pixels.data()), 160 * 4, 160)
                    .has_value());
}

TEST(VideoTextureObject, ColourSpaceNames) {
    const struct {
        int32_t index;
        const char* name;
    } rows[] = {{0, "BT.601"},
                {1, "BT.709"},
                {5, "Unknown"},
                {6, "RGB"},
                {7, "Unknown"},
                {16, "BT.601 full range"},
                {20, "Custom full range"},
                {21, "Unknown"},
                {99, "Unknown"},
                {-1, "Unknown"}};
    for (const auto& row : rows) EXPECT_STREQ(TextureVideo3DObject::ColorSpaceName(row.index), row.name) << row.index;
}

}  // namespace
