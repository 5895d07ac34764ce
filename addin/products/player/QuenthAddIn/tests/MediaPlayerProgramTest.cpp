// The program headless plays a compiled movie whose SDK media player shows an ffmpeg-made HLS
// presentation from nginx in a MediaPlayerView on a StageVideo plane: the stage's PNG frames show
// ffmpeg's pictures on the software plane, and the presentation's 440 Hz tone reaches the null
// sink's monitor of a private PulseAudio daemon through the player's mixer, the pictures keeping
// the sound's pace from the second on, and the engine's diagnostic lines reach the runtime log.
// In its window on Xvfb the pictures show on the GL compositor's plane and on the software one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DocumentMovie.h"
#include "ProgramRun.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "desktop/testing/XvfbServer.h"
#include "mediasdk/playback/testing/PlaybackPeers.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/waitfor.h"
#include "zsc/codegen/ScriptCompiler.h"
// Last: Xlib's macros would rename words of the headers above.
#include <X11/Xlib.h>

#include "XTestKeys.h"

namespace {

namespace fs = std::filesystem;
using namespace addinrun;
using namespace std::chrono_literals;
using quenth::testpeers::PlaybackPeers;
using quenth::testpeers::RunProgram;

// The presentation's pictures are 160x90; the stage and the view show them at half size.
constexpr int32_t kVideoWidth = 160, kVideoHeight = 90;
constexpr int32_t kStageWidth = kVideoWidth / 2, kStageHeight = kVideoHeight / 2;
constexpr size_t kFrameBytes = size_t(kVideoWidth) * kVideoHeight * 4;
// How much later than the on-pace pictures most pictures may be drawn; a held picture shows as
// about a second and a half.
constexpr int64_t kHeldPictureMs = 800;
// How much longer than its place in the stream the first picture may stay up (a loaded machine's
// slow frame, well under the sound server's late start).
constexpr int64_t kFirstPictureHoldMs = 300;
// How long the program in a window may take to show a picture, and to end, on a loaded machine.
constexpr auto kWindowPatience = std::chrono::seconds(90);
// A picture in the window: this share of its pixels within the tolerance of one of ffmpeg's.
constexpr double kWindowShare = 0.9;
constexpr int32_t kWindowTolerance = 16;

const char* kMovie = R"(
package {
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.KSDKEventType;
import com.velnor.brandlo.mediacore.MediaPlayer;
import com.velnor.brandlo.mediacore.MediaPlayerStatus;
import com.velnor.brandlo.mediacore.MediaPlayerView;
import com.velnor.brandlo.mediacore.MediaResource;
import com.velnor.brandlo.mediacore.MediaResourceType;
import com.velnor.brandlo.mediacore.events.MediaPlayerStatusChangeEvent;
import zorvel.display.Sprite;
import zorvel.events.Event;
public class Main extends Sprite {
    private var player: MediaPlayer;
    private var view: MediaPlayerView;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, start);
    }
    private function start(e: Event): void {
        if (stage.stageVideos.length == 0) return;
        removeEventListener(Event.ENTER_FRAME, start);
        player = new MediaPlayer(KSDK.kSDK.createDispatcher());
        view = new MediaPlayerView(stage.stageVideos[0]);
        view.width = @WIDTH@;
        view.height = @HEIGHT@;
        addChild(view);
        player.view = view;
        var self: Main = this;
        player.addEventListener(KSDKEventType.STATUS_CHANGED, function(s: MediaPlayerStatusChangeEvent): void {
            trace("status", s.status);
            if (s.status == MediaPlayerStatus.INITIALIZED) self.player.prepareToPlay(0);
            if (s.status == MediaPlayerStatus.PREPARED) self.player.play();
        });
        player.replaceCurrentResource(new MediaResource("@URL@", MediaResourceType.HLS, null));
    }
}
}
)";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The movie for the URL, written where the program reads it.
bool WriteMovie(const std::string& url, const fs::path& path, std::string* error) {
    std::string source = Replace(kMovie, "@URL@", url);
    source = Replace(source, "@WIDTH@", std::to_string(kStageWidth));
    source = Replace(source, "@HEIGHT@", std::to_string(kStageHeight));
    const CompileResult compiled = compileSources({{"main.zs", source}});
    if (compiled.abc.empty()) {
        *error = compiled.errorText();
        return false;
    }
    // A local movie that reaches the server on loopback asks for the network.
    // The version from which a StageVideo plane draws in software without compositor planes.
    const std::vector<uint8_t> bytes =
        DocumentMovie(compiled.abc, 26, kStageWidth, kStageHeight, 25, kDwzAttrUseNetwork);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

int32_t Difference(uint32_t a, uint32_t b) {
    int32_t largest = 0;
    for (int shift = 0; shift < 24; shift += 8)
        largest = std::max(largest, std::abs(int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF)));
    return largest;
}

// The index of ffmpeg's frame that the stage shows at the nearest source pixel everywhere
// (within the two conversions' rounding), or -1.
int32_t MatchingFrame(const Image& shown, const std::vector<uint8_t>& reference, int32_t tolerance) {
    for (size_t f = 0; f < reference.size() / kFrameBytes; ++f) {
        bool same = true;
        for (int32_t y = 0; y < kStageHeight && same; ++y) {
            for (int32_t x = 0; x < kStageWidth && same; ++x) {
                const int32_t sx = x * kVideoWidth / kStageWidth, sy = y * kVideoHeight / kStageHeight;
                uint32_t want;
                std::memcpy(&want, &reference[f * kFrameBytes + size_t(sy * kVideoWidth + sx) * 4], 4);
                same = Difference(shown.At(x, y), want & 0xFFFFFF) <= tolerance;
            }
        }
        if (same) return int32_t(f);
    }
    return -1;
}

// ffmpeg's own pictures of the presentation, as B, G, R, A rows.
bool DecodeReference(const std::string& url, const fs::path& folder, std::vector<uint8_t>* reference,
                     std::string* error) {
    const fs::path decoded = folder / "frames.bgra";
    // clang-format off
    const auto decode = RunProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", url,
        "-f", "rawvideo", "-pix_fmt", "bgra", decoded.string()}, 120s);
    // clang-format on
    *reference = ReadBytes(decoded);
    if (decode.exit_code == 0 && reference->size() >= kFrameBytes) return true;
    *error = "ffmpeg decoded no pictures: " + decode.Describe();
    return false;
}

// The largest share of the stage's pixels within the tolerance of one of ffmpeg's frames, at
// the nearest source pixel: a plane that filters as it scales differs from it at the edges.
double BestFrameShare(const Image& shown, const std::vector<uint8_t>& reference, int32_t tolerance) {
    double best = 0;
    for (size_t f = 0; f < reference.size() / kFrameBytes; ++f) {
        int32_t near = 0;
        for (int32_t y = 0; y < kStageHeight; ++y) {
            for (int32_t x = 0; x < kStageWidth; ++x) {
                const int32_t sx = x * kVideoWidth / kStageWidth, sy = y * kVideoHeight / kStageHeight;
                uint32_t want;
                std::memcpy(&want, &reference[f * kFrameBytes + size_t(sy * kVideoWidth + sx) * 4], 4);
                near += Difference(shown.At(x, y), want & 0xFFFFFF) <= tolerance ? 1 : 0;
            }
        }
        best = std::max(best, double(near) / double(kStageWidth * kStageHeight));
    }
    return best;
}

// The window's stage-sized top-left corner, read back from the server.
Image WindowImage(Display* display, ::Window window) {
    Image image;
    XImage* read = XGetImage(display, window, 0, 0, kStageWidth, kStageHeight, AllPlanes, ZPixmap);
    if (read == nullptr) return image;
    image.width = kStageWidth, image.height = kStageHeight;
    for (int32_t y = 0; y < kStageHeight; ++y)
        for (int32_t x = 0; x < kStageWidth; ++x)
            image.pixels.push_back(static_cast<uint32_t>(XGetPixel(read, x, y)) & 0xFFFFFF);
    XDestroyImage(read);
    return image;
}

TEST(AddinMediaPlayerProgram, TheSdkPlayersPicturesShowOnThePlaneAndItsToneSounds) {
    CPulseDaemon pulse{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(pulse.start(&error)) << error;
    unsetenv("DISPLAY");
    PlaybackPeers peers;
    QUENTH_START_PEER(peers.Start());
    const std::string url = peers.Url(PlaybackPeers::kVodTs);
    const fs::path folder = pulse.directory();
    std::vector<uint8_t> reference;
    ASSERT_TRUE(DecodeReference(url, folder, &reference, &error)) << error;
    const fs::path movie = folder / "player.dwz";
    ASSERT_TRUE(WriteMovie(url, movie, &error)) << error;

    const fs::path recording = folder / "speakers.raw";
    const pid_t parec = pulse.startTool(
        {"parec", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "-d", "speakers.monitor"}, {}, recording);
    ASSERT_GE(parec, 0);
    const fs::path frames = folder / "frames";
    // With --verbose the runtime log's lines reach standard error too.
    const auto run =
        RunProgram({Program(), "--verbose", "--frames", frames.string(), "--seconds", "20", movie.string()}, 300s);
    pulse.endTool(parec);
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    for (const char* status : {"status 1\n", "status 2\n", "status 3\n", "status 4\n", "status 5\n"})
        EXPECT_NE(run.output.find(status), std::string::npos) << status << run.Describe();
    EXPECT_EQ(run.output.find("status 9\n"), std::string::npos) << "the player failed: " << run.Describe();
    // The engine's own lines reach the runtime log through the kernel's host hook.
    for (const char* line : {"\nStatus changed to playing with BufferControlParameters = (",
                             "KME audio decode=", "KME dimensions width=160, height=90"})
        EXPECT_NE(run.errors.find(line), std::string::npos) << line << run.Describe();

    // Pictures of the presentation on the stage, in order, and how late each was drawn: the
    // time its frame was written less its time in the presentation.
    std::vector<int32_t> shown;
    std::vector<int64_t> lateness;
    for (const FrameLine& line : FrameLines(run.output)) {
        const Image image = ReadPng(line.path);
        ASSERT_EQ(image.width, kStageWidth);
        ASSERT_EQ(image.height, kStageHeight);
        const int32_t index = MatchingFrame(image, reference, 12);
        if (index < 0) continue;
        shown.push_back(index);
        const auto written =
            std::chrono::duration_cast<std::chrono::milliseconds>(fs::last_write_time(line.path).time_since_epoch());
        lateness.push_back(written.count() - int64_t(index) * 1000 / PlaybackPeers::kFrameRate);
    }
    EXPECT_GE(shown.size(), 10u) << run.Describe();
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);
    // Once the second picture is up the pictures keep the pace of the sound: the first may wait
    // for the sound server's first request, none after it stops. A picture held while the sound
    // starts late shows as most of the run being drawn later than its start (a stalled frame
    // under load makes a few late pictures only).
    ASSERT_GE(lateness.size(), 10u);
    // Nor does the first picture wait for the sound server's first real request (it asks once
    // at connect and then not for a second or two): the next picture follows at the stream's rate.
    const auto second = std::find_if(shown.begin(), shown.end(), [&](int32_t index) { return index != shown[0]; });
    ASSERT_NE(second, shown.end());
    EXPECT_LT(lateness[size_t(second - shown.begin())] - lateness[0], kFirstPictureHoldMs)
        << "lateness (ms): " << ::testing::PrintToString(lateness);
    std::vector<int64_t> after(lateness.begin() + 1, lateness.end());
    std::vector<int64_t> sorted = after;
    std::sort(sorted.begin(), sorted.end());
    const int64_t onPace = sorted.front(), typical = sorted[sorted.size() * 3 / 4];
    for (int64_t& late : after) late -= onPace;
    EXPECT_LT(typical - onPace, kHeldPictureMs)
        << "lateness after the first picture (ms): " << ::testing::PrintToString(after);

    // A quarter second of the tone once it is heard.
    const std::vector<int16_t> samples = ReadLeftSamples(recording);
    size_t start = 0;
    while (start < samples.size() && std::abs(samples[start]) < 64) ++start;
    constexpr size_t kFrames = 11025;
    ASSERT_GE(samples.size(), start + 4096 + kFrames) << samples.size() << " frames recorded\n" << run.Describe();
    EXPECT_NEAR(Frequency(samples.data() + start + 4096, kFrames), 440, 5);
}

// In the program's window on a private Xvfb the SDK player's pictures show on the StageVideo
// plane of the GL compositor (Mesa's llvmpipe), which takes the pictures' planes and converts them
// itself, and on the bit buffer's software plane when the administrator turned hardware
// acceleration off: the window, read back, shows one of ffmpeg's pictures.
TEST(AddinMediaPlayerProgram, TheSdkPlayersPicturesShowInTheWindowOnTheGlAndTheSoftwarePlane) {
    CPulseDaemon pulse{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(pulse.start(&error)) << error;
    desktop::testing::CXvfbServer server{640, 480};
    ASSERT_TRUE(server.start(error)) << error;
    PlaybackPeers peers;
    QUENTH_START_PEER(peers.Start());
    const std::string url = peers.Url(PlaybackPeers::kVodTs);
    const fs::path folder = pulse.directory();
    std::vector<uint8_t> reference;
    ASSERT_TRUE(DecodeReference(url, folder, &reference, &error)) << error;
    const fs::path movie = folder / "player.dwz";
    ASSERT_TRUE(WriteMovie(url, movie, &error)) << error;
    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    // Mesa keeps allocations of its own until the process ends; the program's leaks are still found.
    const fs::path suppressions = folder / "mesa-leaks.txt";
    std::ofstream(suppressions)
        << "leak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:_dri.so\nleak:libLLVM\nleak:libglapi\n";
    for (const bool turnedOff : {false, true}) {
        SCOPED_TRACE(turnedOff ? "hardware acceleration turned off" : "on the GL compositor");
        const fs::path run = folder / (turnedOff ? "off" : "on");
        fs::create_directories(run / "config" / "VelnorQuenthAddin");
        if (turnedOff)
            std::ofstream(run / "config" / "VelnorQuenthAddin" / "velnorquenthaddin.cfg")
                << "DisableHardwareAcceleration=1\n";
        std::vector<std::string> environment = ProgramEnvironment(server.displayName());
        SetEnvironmentVariable(&environment, "GALLIUM_DRIVER", "llvmpipe");
        SetEnvironmentVariable(&environment, "LSAN_OPTIONS", "suppressions=" + suppressions.string());
        SetEnvironmentVariable(&environment, "XDG_CONFIG_HOME", (run / "config").string());
        SetEnvironmentVariable(&environment, "XDG_DATA_HOME", (run / "data").string());
        const fs::path output = run / "addin.out", errors = run / "addin.err";
        const pid_t program =
            quenth::testpeers::SpawnProcess({Program(), movie.string()}, run, {}, output, errors, &error, environment);
        ASSERT_GT(program, 0) << error;
        ::Window window = 0;
        while (window == 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify) window = event.xmap.window;
        }
        double share = 0;
        EXPECT_TRUE(quenth::testpeers::PollUntil(
            [&] {
                const Image image = WindowImage(display, window);
                share = image.pixels.empty() ? 0 : BestFrameShare(image, reference, kWindowTolerance);
                return share >= kWindowShare;
            },
            kWindowPatience))
            << "no picture of the presentation in the window: at best " << share * 100 << " % of a frame\n"
            << FileText(output) << FileText(errors);
        SendCloseRequest(display, window);
        EXPECT_TRUE(quenth::testpeers::WaitForExit(program, kWindowPatience));
        const int status = quenth::testpeers::ReapProcessGroup(program);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << FileText(errors);
    }
    XCloseDisplay(display);
}

}  // namespace
