// A movie whose StageVideo shows a NetStream of a local file, played headless on the bit-buffer
// back-end: without compositor planes the view's software plane takes the decoded pictures, and
// the stage read back shows them in the plane's viewport beneath the display list's square,
// against ffmpeg's decode of the same file. On the GL compositor with GPU video allowed, the
// pictures' planes go to a GL plane and the screen read back shows the same.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "DocumentMovie.h"
#include "HeadlessMovie.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/GPUCompositor.h"
#include "core/PlayerHost/View.h"
#include "core/Security/SecurityContext.h"
#include "core/Stage3DOverlay.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/osx/opengl/OpenGLFlipChain.h"
#include "platformplayer/window/DisplayStageRenderer.h"
#include "platformplayer/window/MacViewClient.h"
#include "testpeers/runprogram.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define MESA_KEEPS_ITS_OWN 1
#endif
#endif

using namespace quenth::testpeers;
using namespace std::chrono_literals;

namespace {

constexpr int32_t kVideoWidth = 96, kVideoHeight = 64;
constexpr int32_t kFrameBytes = kVideoWidth * kVideoHeight * 4;
// The plane's viewport (stage pixels): the picture at half size.
constexpr int32_t kLeft = 20, kTop = 10, kWidth = 48, kHeight = 32;
// The display list's square over the plane's top-left corner.
constexpr int32_t kSquare = 30;
constexpr uint32_t kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;
constexpr int32_t kStageWidth = 80, kStageHeight = 60;  // pixels

// One frame whose document class is the program's Main.
std::vector<uint8_t> DocumentMovie(const std::string& source) {
    const CompileResult compiled = compileSources({{"main.zs", source}});
    EXPECT_FALSE(compiled.abc.empty()) << compiled.errorText();
    return addinrun::DocumentMovie(compiled.abc, View::kSoftwareStageVideoVersion, kStageWidth, kStageHeight, 10);
}

int32_t Difference(uint32_t a, uint32_t b) {
    int32_t largest = 0;
    for (int shift = 0; shift < 24; shift += 8)
        largest = std::max(largest, std::abs(int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF)));
    return largest;
}

// The plane's part of the stage (outside the square) against each of ffmpeg's frames at the
// nearest source pixel: the index of the first frame within 3 levels everywhere, or -1.
int32_t MatchingFrame(Canvas* shown, const std::vector<uint8_t>& reference) {
    const size_t frames = reference.size() / kFrameBytes;
    for (size_t f = 0; f < frames; ++f) {
        bool same = true;
        for (int32_t y = 0; y < kHeight && same; ++y) {
            for (int32_t x = 0; x < kWidth && same; ++x) {
                if (kLeft + x < kSquare && kTop + y < kSquare) continue;
                const int32_t sx = x * kVideoWidth / kWidth, sy = y * kVideoHeight / kHeight;
                uint32_t want;
                std::memcpy(&want, &reference[f * kFrameBytes + size_t(sy * kVideoWidth + sx) * 4], 4);
                same = Difference(HeadlessMovie::PixelAt(shown, kLeft + x, kTop + y), want) <= 3;
            }
        }
        if (same) return static_cast<int32_t>(f);
    }
    return -1;
}

// Like MatchingFrame, for a plane that samples its picture's planes with linear filtering and
// places chroma as the GPU does: only where ffmpeg's frame is flat (a 4 x 4 source neighbourhood
// within 2 levels) are the two compared, within the conversion's error. The index of the first
// frame that matches and has at least a fifth of the viewport flat, or -1.
int32_t MatchingFlatFrame(Canvas* shown, const std::vector<uint8_t>& reference, int32_t tolerance) {
    const size_t frames = reference.size() / kFrameBytes;
    const auto at = [&](size_t f, int32_t sx, int32_t sy) {
        uint32_t p;
        std::memcpy(&p, &reference[f * kFrameBytes + size_t(sy * kVideoWidth + sx) * 4], 4);
        return p;
    };
    for (size_t f = 0; f < frames; ++f) {
        bool same = true;
        int32_t compared = 0;
        for (int32_t y = 0; y < kHeight && same; ++y) {
            for (int32_t x = 0; x < kWidth && same; ++x) {
                if (kLeft + x < kSquare && kTop + y < kSquare) continue;
                const int32_t sx = x * kVideoWidth / kWidth, sy = y * kVideoHeight / kHeight;
                const uint32_t want = at(f, sx, sy);
                bool flat = true;
                for (int32_t dy = -1; dy <= 2 && flat; ++dy)
                    for (int32_t dx = -1; dx <= 2 && flat; ++dx) {
                        const int32_t nx = std::clamp(sx + dx, 0, kVideoWidth - 1);
                        const int32_t ny = std::clamp(sy + dy, 0, kVideoHeight - 1);
                        flat = Difference(at(f, nx, ny), want) <= 2;
                    }
                if (!flat) continue;
                ++compared;
                same = Difference(HeadlessMovie::PixelAt(shown, kLeft + x, kTop + y), want) <= tolerance;
            }
        }
        if (same && compared * 5 >= kWidth * kHeight) return static_cast<int32_t>(f);
    }
    return -1;
}

// Two seconds of ffmpeg's test pattern as the runtime's container in folder, and ffmpeg's own
// decode of it as BGRA frames (the BT.709 matrix when the stream is tagged so). The movie's URL.
std::string MakeStream(const std::filesystem::path& folder, bool bt709, std::vector<uint8_t>* reference) {
    const std::string flv = (folder / "made.flv").string();
    std::vector<std::string> encode = {"/usr/bin/ffmpeg",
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
                                       "-an"};
    if (bt709)
        encode.insert(encode.end(), {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
    encode.insert(encode.end(), {"-f", "flv", flv});
    const ProgramResult made = RunProgram(encode, 60s);
    EXPECT_EQ(made.exit_code, 0) << made.Describe();
    std::vector<std::string> decode = {"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", flv};
    if (bt709) decode.insert(decode.end(), {"-vf", "scale=in_color_matrix=bt709:flags=accurate_rnd"});
    decode.insert(decode.end(), {"-f", "rawvideo", "-pix_fmt", "bgra", (folder / "frames.bgra").string()});
    const ProgramResult decoded = RunProgram(decode, 60s);
    EXPECT_EQ(decoded.exit_code, 0) << decoded.Describe();
    *reference = ReadFile((folder / "frames.bgra").string());
    // The runtime's container is the one ffmpeg writes but for its signature.
    std::vector<uint8_t> bytes = ReadFile(flv);
    EXPECT_FALSE(bytes.empty());
    if (bytes.empty()) return {};
    bytes[0] = 'Z';
    std::ofstream out(folder / "movie.zlv", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return "file://" + folder.string() + "/movie.zlv";
}

// A screen surface with a compositor's Stage3D plane beneath the stage: the renderer draws into
// the bit buffer it is given.
class Stage3DBeneath final : public GPUCompositor {
public:
    explicit Stage3DBeneath(Canvas* stage) : GPUCompositor(nullptr), m_stage(stage) {}
    Canvas* GetStageBuffer() override { return m_stage; }
    int32_t IsGPUComposited() override { return 1; }
    bool Resize(const DisplaySize&, const DisplaySize&) override { return false; }
    void InvalidateRect(int32_t, int32_t, int32_t, int32_t) override {}
    void UpdateScreen() override {}
    Canvas* CreateOffscreenCanvas(int32_t, int32_t, uint32_t, uint32_t) override { return nullptr; }
    Stage3DOverlay* GetStage3DOverlay(int32_t index) override { return index == 0 ? &m_plane : nullptr; }

private:
    class Plane final : public Stage3DOverlay {
    public:
        void SetDestination(const SRECT&) override {}
        void SetSource(int32_t, int32_t) override {}
        void SetVisible(bool) override {}
    };
    Canvas* m_stage;
    Plane m_plane;
};

std::string Program(const std::string& url) {
    return R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.NetStatusEvent;
import zorvel.events.StageVideoEvent;
import zorvel.geom.Rectangle;
import zorvel.media.StageVideo;
import zorvel.net.NetConnection;
import zorvel.net.NetStream;
public class Main extends Sprite {
    private var connection: NetConnection;
    private var stream: NetStream;
    private var plane: StageVideo;
    public function Main() {
        super();
        graphics.beginFill(0x0000FF);
        graphics.drawRect(0, 0, )" +
           std::to_string(kSquare) + ", " + std::to_string(kSquare) + R"();
        graphics.endFill();
        addEventListener(Event.ENTER_FRAME, start);
    }
    private function start(e: Event): void {
        removeEventListener(Event.ENTER_FRAME, start);
        trace("planes", stage.stageVideos.length);
        plane = stage.stageVideos[0];
        plane.viewPort = new Rectangle()" +
           std::to_string(kLeft) + ", " + std::to_string(kTop) + ", " + std::to_string(kWidth) + ", " +
           std::to_string(kHeight) + R"();
        plane.addEventListener(StageVideoEvent.RENDER_STATE, function(r: StageVideoEvent): void {
            trace("render", r.status);
        });
        connection = new NetConnection();
        connection.connect(null);
        stream = new NetStream(connection);
        stream.addEventListener(NetStatusEvent.NET_STATUS, function(s: NetStatusEvent): void {
            trace("stream", s.info.code);
        });
        plane.attachNetStream(stream);
        stream.play(")" +
           url + R"(");
    }
}
}
)";
}

TEST(AddinStageVideo, ASoftwarePlaneShowsTheStreamBeneathTheStage) {
    const auto folder = std::filesystem::temp_directory_path() / ("addin_stagevideo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Two seconds of ffmpeg's test pattern, and ffmpeg's own decode of it.
    std::vector<uint8_t> reference;
    const std::string url = MakeStream(folder, false, &reference);
    ASSERT_FALSE(url.empty());
    ASSERT_EQ(reference.size(), size_t{30} * kFrameBytes);
    const std::string base = "file://" + folder.string() + "/";
    const std::vector<uint8_t> movieBytes = DocumentMovie(Program(url));
    ASSERT_FALSE(movieBytes.empty());

    std::vector<std::string> lines;
    int32_t matched = -1;
    uint32_t square = 0, outside = 0, belowPlane = 0, video = 0;
    // Drawn again over a Stage3D plane: the square, the video and the stage beside them.
    uint32_t squareOver3D = 0, videoOver3D = 0, besideOver3D = 0xFFFFFFFF;
    {
        SecurityContext local;
        local.sandboxType = SecurityContext::kLocalWithFile;
        local.url = base + "movie.dwz";
        HeadlessMovie run(movieBytes, kStageWidth, kStageHeight, &local);
        ASSERT_TRUE(run.loaded());
        auto* player = run.player;
        PlayerZvmCore* core = run.core;
        {
            View view(player, run.display);
            view.SetClient(new MacViewClient(&view, nullptr, kStageWidth, kStageHeight));
            view.SetAllowsGpu(false);
            DisplayStageRenderer renderer(run.display);
            view.SetStageRenderer(&renderer);
            player->SetView(&view);
            run.Start();
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (matched < 0 && std::chrono::steady_clock::now() < deadline) {
                const uint64_t seen = StreamActivityCount();
                DeliverStreamNotices(core);
                player->now += 100;
                player->DoPlay(true);
                core->OnIdle();
                view.UpdateScreen();
                GPUCompositor* screen = view.GetScreenSurface();
                ASSERT_NE(screen, nullptr);
                std::unique_ptr<Canvas> shown(screen->CaptureRect(SRECT{0, kStageWidth, 0, kStageHeight}, false));
                ASSERT_NE(shown, nullptr);
                ASSERT_TRUE(shown->LockBits());
                matched = MatchingFrame(shown.get(), reference);
                square = HeadlessMovie::PixelAt(shown.get(), kLeft + 2, kTop + 2);
                outside = HeadlessMovie::PixelAt(shown.get(), kLeft + kWidth + 2, kTop + kHeight / 2);
                belowPlane = HeadlessMovie::PixelAt(shown.get(), kLeft + kWidth / 2, kTop + kHeight + 2);
                video = HeadlessMovie::PixelAt(shown.get(), kLeft + kWidth - 4, kTop + kHeight - 4);
                shown->UnlockBits(true);
                shown.reset();
                if (matched < 0) WaitForStreamActivityAfter(seen, 10);
            }
            if (matched >= 0) {
                Canvas* buffer = view.GetScreenSurface()->GetStageBuffer();
                Stage3DBeneath over3D(buffer);
                run.display->InvalidateStage();
                renderer.PrepareDirtyRegion();
                renderer.Render(&over3D);
                ASSERT_TRUE(buffer->LockBits());
                squareOver3D = HeadlessMovie::PixelAt(buffer, kLeft + 2, kTop + 2);
                videoOver3D = HeadlessMovie::PixelAt(buffer, kLeft + kWidth - 4, kTop + kHeight - 4);
                besideOver3D = HeadlessMovie::PixelAt(buffer, kLeft + kWidth + 2, kTop + kHeight / 2);
                buffer->UnlockBits(true);
            }
            CloseStreamConnections(core);
            player->SetView(nullptr);
            view.ReleaseScreenSurface();
        }
        lines = run.lines;
    }
    std::filesystem::remove_all(folder);
    EXPECT_GE(matched, 0) << ::testing::PrintToString(lines);
    EXPECT_EQ(square, kBlue) << "the display list's square is drawn over the plane";
    EXPECT_EQ(outside, kWhite) << "the stage's colour beside the plane";
    EXPECT_EQ(belowPlane, kWhite) << "the stage's colour below the plane";
    EXPECT_EQ(squareOver3D, kBlue);
    EXPECT_EQ(videoOver3D, video) << "the software video stays over a compositor's Stage3D plane";
    EXPECT_EQ(besideOver3D >> 24, 0u) << "the Stage3D plane shows beside the video";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "planes 8");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "render software"), lines.end()) << ::testing::PrintToString(lines);
}

}  // namespace

namespace {

// On the GL compositor (headless EGL) with GPU video allowed, the stream's decoded planes go to a
// GL plane of the compositor, converted there with the stream's colour space: the screen read back
// shows ffmpeg's pictures in the viewport beneath the display list's square; the decode stays in
// software, and the plane reports so.
TEST(AddinStageVideo, AGlPlaneShowsTheStreamsPicturesBeneathTheStage) {
#ifdef MESA_KEEPS_ITS_OWN
    __lsan::ScopedDisabler mesaKeepsItsOwn;
#endif
    const auto folder = std::filesystem::temp_directory_path() / ("addin_glvideo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::vector<uint8_t> reference;
    const std::string url = MakeStream(folder, true, &reference);
    ASSERT_FALSE(url.empty());
    ASSERT_EQ(reference.size(), size_t{30} * kFrameBytes);
    const std::vector<uint8_t> movieBytes = DocumentMovie(Program(url));
    ASSERT_FALSE(movieBytes.empty());
    // The conversion's error: float matrices, the display primaries step (identity for BT.709 up
    // to rounding) and 8-bit textures.
    constexpr int32_t kTolerance = 3;
    std::vector<std::string> lines;
    int32_t matched = -1;
    uint32_t square = 0, outside = 0;
    bool glPlane = false;
    {
        SecurityContext local;
        local.sandboxType = SecurityContext::kLocalWithFile;
        local.url = "file://" + folder.string() + "/movie.dwz";
        HeadlessMovie run(movieBytes, kStageWidth, kStageHeight, &local);
        ASSERT_TRUE(run.loaded());
        auto* player = run.player;
        PlayerZvmCore* core = run.core;
        {
            View view(player, run.display);
            view.SetClient(new MacViewClient(&view, nullptr, kStageWidth, kStageHeight));
            view.SetAllowsGpu(true);
            view.SetAllowsGpuVideo(true);
            DisplayStageRenderer renderer(run.display);
            view.SetStageRenderer(&renderer);
            player->SetView(&view);
            ASSERT_TRUE(view.UpdateBuffer(true));
            ASSERT_NE(view.GetScreenSurface(), nullptr);
            if (view.GetScreenSurface()->IsGPUComposited() != 1) GTEST_SKIP() << "no GL compositor here";
            run.Start();
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (matched < 0 && std::chrono::steady_clock::now() < deadline) {
                const uint64_t seen = StreamActivityCount();
                DeliverStreamNotices(core);
                player->now += 100;
                player->DoPlay(true);
                core->OnIdle();
                view.UpdateScreen();
                glPlane = dynamic_cast<OpenGLFlipChain*>(view.StageVideoPlaneSurface(0)) != nullptr;
                std::unique_ptr<Canvas> shown(
                    view.GetScreenSurface()->CaptureRect(SRECT{0, kStageWidth, 0, kStageHeight}, true));
                ASSERT_NE(shown, nullptr);
                ASSERT_TRUE(shown->LockBits());
                matched = MatchingFlatFrame(shown.get(), reference, kTolerance);
                square = HeadlessMovie::PixelAt(shown.get(), kLeft + 2, kTop + 2) | 0xFF000000u;
                outside = HeadlessMovie::PixelAt(shown.get(), kLeft + kWidth + 2, kTop + kHeight / 2) | 0xFF000000u;
                shown->UnlockBits(true);
                shown.reset();
                if (matched < 0) WaitForStreamActivityAfter(seen, 10);
            }
            CloseStreamConnections(core);
            player->SetView(nullptr);
            view.ReleaseScreenSurface();
        }
        lines = run.lines;
    }
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(glPlane) << "the plane's chain is the compositor's";
    EXPECT_GE(matched, 0) << ::testing::PrintToString(lines);
    EXPECT_EQ(square, kBlue) << "the display list's square is drawn over the plane";
    EXPECT_EQ(outside, kWhite) << "the stage's colour beside the plane";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "planes 8");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "render software"), lines.end()) << ::testing::PrintToString(lines);
}

}  // namespace
