// The program headless plays a compiled movie that shows the camera in a Video on its stage and
// publishes it through a NetStream to nginx's RTMP module (free loopback port); an outside ffmpeg
// viewer decodes the live stream. The machine's camera is the synthetic one here (no V4L2 device):
// its frame counters read back in order from the viewer's pictures, at nearly every frame the
// camera took, and from the stage's PNG frames. A movie that publishes its "Stage" camera shows
// the viewer its own stage, cropped by the camera's clip offsets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DocumentMovie.h"
#include "ProgramRun.h"
#include "avcapture/testing/PatternReader.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "zsc/codegen/ScriptCompiler.h"

namespace {

namespace fs = std::filesystem;
using namespace addinrun;
using namespace std::chrono_literals;
using namespace quenth::testpeers;

constexpr int32_t kWidth = 160, kHeight = 120;
constexpr int32_t kCameraFps = 15;
// VP6 codes whole 16-pixel blocks, uncropped: the viewer sees 160 x 128.
constexpr int32_t kViewedHeight = (kHeight + 15) / 16 * 16;
constexpr size_t kViewedBytes = size_t(kWidth) * kViewedHeight * 4;
constexpr int kViewedFrames = 30;
// Of the camera's frames between the first and the last viewed, the share the viewer saw at least.
constexpr double kLeastFrameShare = 0.9;

const char* kMovie = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.NetStatusEvent;
import zorvel.media.Camera;
import zorvel.media.Video;
import zorvel.net.NetConnection;
import zorvel.net.NetStream;
public class Main extends Sprite {
    private var camera: Camera;
    private var connection: NetConnection;
    private var publisher: NetStream;
    public function Main() {
        super();
        camera = Camera.getCamera();
        camera.setMode(@WIDTH@, @HEIGHT@, @FPS@);
        // At quality 80 the VP6 encoder codes a key frame at every interval, where a viewer
        // joining the live stream starts.
        camera.setQuality(0, 80);
        camera.setKeyFrameInterval(5);
        var video: Video = new Video(@WIDTH@, @HEIGHT@);
        video.attachCamera(camera);
        addChild(video);
        trace("camera", camera.name, camera.width, camera.height, camera.fps);
        connection = new NetConnection();
        connection.addEventListener(NetStatusEvent.NET_STATUS, onConnection);
        connection.connect("@URL@");
    }
    private function onConnection(e: NetStatusEvent): void {
        trace("connection", e.info.code);
        if (e.info.code != "NetConnection.Connect.Success") return;
        publisher = new NetStream(connection);
        publisher.addEventListener(NetStatusEvent.NET_STATUS, onPublisher);
        publisher.attachCamera(camera);
        publisher.publish("cam");
    }
    private function onPublisher(e: NetStatusEvent): void { trace("publisher", e.info.code); }
}
}
)";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool WriteMovie(const std::string& url, const fs::path& path, std::string* error) {
    std::string source = Replace(kMovie, "@URL@", url);
    source = Replace(source, "@WIDTH@", std::to_string(kWidth));
    source = Replace(source, "@HEIGHT@", std::to_string(kHeight));
    source = Replace(source, "@FPS@", std::to_string(kCameraFps));
    const CompileResult compiled = compileSources({{"main.zs", source}});
    if (compiled.abc.empty()) {
        *error = compiled.errorText();
        return false;
    }
    // A local movie that reaches the server on loopback asks for the network.
    const std::vector<uint8_t> bytes = DocumentMovie(compiled.abc, 26, kWidth, kHeight, 30, kDwzAttrUseNetwork);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

TEST(AddinCameraProgram, TheStageShowsTheCameraAndAViewerDecodesTheStreamItPublishes) {
    unsetenv("DISPLAY");
    NginxRtmpOptions options;
    RtmpApplication live("live");
    // A viewer waits for the stream's next key frame.
    live.extra_directives = {"wait_key on"};
    options.applications = {live};
    NginxRtmpServer server(options);
    QUENTH_START_PEER(server.Start());
    TempDirectory folder("camera-program");
    const fs::path movie = folder.Path() / "camera.dwz";
    std::string error;
    ASSERT_TRUE(WriteMovie(server.Url("live"), movie, &error)) << error;
    const fs::path raw = folder.Path() / "viewed.bgra";

    // The viewer waits on the idle stream until the program publishes it.
    ProgramResult viewer;
    std::thread view([&] {
        // clang-format off
        viewer = RunProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "info", "-nostats", "-y",
            "-i", server.Url("live", "cam"), "-map", "0:v:0", "-frames:v", std::to_string(kViewedFrames),
            "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra", raw.string()}, 120s);
        // clang-format on
    });
    const fs::path frames = folder.Path() / "frames";
    const auto run = RunProgram({Program(), "--frames", frames.string(), "--seconds", "10", movie.string()}, 120s);
    view.join();
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    for (const char* line : {"camera Quenth Synthetic Camera 160 120 15\n",
                             "connection NetConnection.Connect.Success\n", "publisher NetStream.Publish.Start\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << run.Describe();
    ASSERT_EQ(viewer.exit_code, 0) << viewer.Describe();
    EXPECT_NE(viewer.errors.find("Video: vp6f"), std::string::npos) << viewer.errors;

    // Each viewed picture is one of the camera's frames: in order, and nearly every frame the
    // device made (at the camera's rate) between the first and the last.
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> pictures((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(pictures.size(), kViewedBytes * kViewedFrames);
    std::vector<uint32_t> counters;
    for (int i = 0; i < kViewedFrames; ++i) {
        const auto counter = avcapture::readFrameCounter(
            reinterpret_cast<const std::byte*>(&pictures[size_t(i) * kViewedBytes]), size_t(kWidth) * 4, kWidth);
        ASSERT_TRUE(counter.has_value()) << "picture " << i;
        if (!counters.empty()) ASSERT_GT(*counter, counters.back()) << "picture " << i;
        counters.push_back(*counter);
    }
    const double share = double(kViewedFrames - 1) / double(counters.back() - counters.front());
    EXPECT_GE(share, kLeastFrameShare) << ::testing::PrintToString(counters);

    // The stage shows the camera: its frames carry the counters too, never going back.
    std::vector<uint32_t> shown;
    for (const FrameLine& line : FrameLines(run.output)) {
        const Image image = ReadPng(line.path);
        ASSERT_EQ(image.width, kWidth);
        ASSERT_EQ(image.height, kHeight);
        // The white stage before the camera's first picture.
        if (std::all_of(image.pixels.begin(), image.pixels.end(),
                        [](uint32_t p) { return (p & 0xFFFFFF) == 0xFFFFFF; }))
            continue;
        const auto counter = avcapture::readFrameCounter(reinterpret_cast<const std::byte*>(image.pixels.data()),
                                                         size_t(kWidth) * 4, kWidth);
        ASSERT_TRUE(counter.has_value()) << line.path;
        if (!shown.empty()) ASSERT_GE(*counter, shown.back()) << line.path;
        shown.push_back(*counter);
    }
    EXPECT_GE(shown.size(), 30u) << run.Describe();
}

// The stage (160 x 120): a green band over the top 8 rows and a yellow one down the left 16
// columns, both cropped away by the clip offsets (16, 8, 16, 16); inside the crop (128 x 96) red
// on the left half, blue on the right.
const char* kStageMovie = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.NetStatusEvent;
import zorvel.media.Camera;
import zorvel.net.NetConnection;
import zorvel.net.NetStream;
public class Main extends Sprite {
    private var camera: Camera;
    private var connection: NetConnection;
    private var publisher: NetStream;
    private function box(color: uint, x: int, y: int, w: int, h: int): void {
        graphics.beginFill(color);
        graphics.drawRect(x, y, w, h);
        graphics.endFill();
    }
    public function Main() {
        super();
        box(0x00FF00, 0, 0, 160, 8);
        box(0xFFFF00, 0, 0, 16, 120);
        box(0xFF0000, 16, 8, 64, 96);
        box(0x0000FF, 80, 8, 64, 96);
        camera = Camera.getCamera("Stage");
        camera.setMode(128, 96, 15);
        camera.setQuality(0, 90);
        camera.setKeyFrameInterval(5);
        camera.setClipOffsets(16, 8, 16, 16);
        trace("camera", camera.name);
        connection = new NetConnection();
        connection.addEventListener(NetStatusEvent.NET_STATUS, onConnection);
        connection.connect("@URL@");
    }
    private function onConnection(e: NetStatusEvent): void {
        if (e.info.code != "NetConnection.Connect.Success") return;
        publisher = new NetStream(connection);
        publisher.addEventListener(NetStatusEvent.NET_STATUS, onPublisher);
        publisher.attachCamera(camera);
        publisher.publish("stage");
    }
    private function onPublisher(e: NetStatusEvent): void { trace("publisher", e.info.code); }
}
}
)";

// Whether a BGRA pixel is within the tolerance of an RGB colour in each component.
bool Near(const uint8_t* bgra, uint32_t rgb) {
    constexpr int kTolerance = 48;
    const int want[3] = {int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)};
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(bgra[i]) - want[i]) > kTolerance) return false;
    return true;
}

TEST(AddinCameraProgram, AStageCameraShowsTheViewerTheStageCroppedByItsClipOffsets) {
    unsetenv("DISPLAY");
    constexpr int32_t kCropWidth = 128, kCropHeight = 96;
    constexpr int kFrames = 5;
    constexpr size_t kPictureBytes = size_t(kCropWidth) * kCropHeight * 4;
    NginxRtmpOptions options;
    RtmpApplication live("live");
    live.extra_directives = {"wait_key on"};
    options.applications = {live};
    NginxRtmpServer server(options);
    QUENTH_START_PEER(server.Start());
    TempDirectory folder("stage-camera");
    const fs::path movie = folder.Path() / "stage.dwz";
    const CompileResult compiled = compileSources({{"main.zs", Replace(kStageMovie, "@URL@", server.Url("live"))}});
    ASSERT_FALSE(compiled.abc.empty()) << compiled.errorText();
    {
        const std::vector<uint8_t> bytes = DocumentMovie(compiled.abc, 26, kWidth, kHeight, 30, kDwzAttrUseNetwork);
        std::ofstream out(movie, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_TRUE(out.good());
    }
    const fs::path raw = folder.Path() / "viewed.bgra";
    ProgramResult viewer;
    std::thread view([&] {
        // clang-format off
        viewer = RunProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "info", "-nostats", "-y",
            "-i", server.Url("live", "stage"), "-map", "0:v:0", "-frames:v", std::to_string(kFrames),
            "-f", "rawvideo", "-pix_fmt", "bgra", raw.string()}, 120s);
        // clang-format on
    });
    const fs::path frames = folder.Path() / "frames";
    const auto run = RunProgram({Program(), "--frames", frames.string(), "--seconds", "8", movie.string()}, 120s);
    view.join();
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_NE(run.output.find("camera Stage\n"), std::string::npos) << run.Describe();
    EXPECT_NE(run.output.find("publisher NetStream.Publish.Start\n"), std::string::npos) << run.Describe();
    ASSERT_EQ(viewer.exit_code, 0) << viewer.Describe();
    EXPECT_NE(viewer.errors.find(", 128x96"), std::string::npos) << viewer.errors;

    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> pictures((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(pictures.size(), kPictureBytes * kFrames);
    // The last picture: the crop's corners and both halves, none of the cropped bands.
    const uint8_t* last = &pictures[kPictureBytes * (kFrames - 1)];
    const auto at = [last](int x, int y) { return last + (size_t(y) * kCropWidth + size_t(x)) * 4; };
    struct Probe {
        int x, y;
        uint32_t rgb;
    };
    for (const Probe& probe : {Probe{2, 2, 0xFF0000}, Probe{32, 48, 0xFF0000}, Probe{96, 48, 0x0000FF},
                               Probe{125, 93, 0x0000FF}, Probe{2, 93, 0xFF0000}, Probe{125, 2, 0x0000FF}}) {
        const uint8_t* pixel = at(probe.x, probe.y);
        EXPECT_TRUE(Near(pixel, probe.rgb)) << "at " << probe.x << "," << probe.y << ": B G R " << int(pixel[0]) << " "
                                            << int(pixel[1]) << " " << int(pixel[2]);
    }
}

}  // namespace
