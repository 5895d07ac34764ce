// A Video shows the camera a compiled script attached: the pictures the player's steps bring are
// the synthetic camera's frames in order (their counters read back), at the camera's mode; a
// stream attached in its place, or null, stops it, and a later camera attach starts it again. While
// script's RecordingParams pauses the recording, the camera's frames are dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "avcapture/SyntheticCamera.h"
#include "avcapture/testing/PatternReader.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/sobject/SBitmap.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/display/VideoGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"

using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;

std::vector<std::vector<uint8_t>>* g_shown = nullptr;
// The video's picture store the camera last drew into.
SBitmap* g_lastBitmap = nullptr;

void RecordFrame(const SBitmap& bitmap) {
    if (g_shown == nullptr) return;
    SBitmap& b = const_cast<SBitmap&>(bitmap);
    g_lastBitmap = &b;
    if (b.GetWidth() != kWidth || b.GetHeight() != kHeight) {
        g_shown->emplace_back();  // a picture of another size is counted, and matches nothing
        return;
    }
    std::vector<uint8_t> pixels(kFrameBytes);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(&pixels[size_t(y) * kWidth * 4], b.GetBits() + y * b.GetRowBytes(), kWidth * 4);
    g_shown->push_back(std::move(pixels));
}

const char* kAttach = "import zorvel.media.Camera;\n"
                      "import zorvel.media.Video;\n"
                      "import zorvel.events.Event;\n"
                      "var camera: Camera = Camera.getCamera();\n"
                      "var frames: int = 0;\n"
                      "camera.addEventListener('videoFrame', function (e: Event): void { frames++; });\n"
                      "camera.setMode(160, 120, 30);\n"
                      "var video: Video = new Video(96, 64);\n"
                      "video.attachCamera(camera);\n"
                      "video.attachCamera(camera);\n"
                      "trace('attached', video.videoWidth);\n";

void RunBlock(PlayerZvmCore* core, const std::string& source) {
    const CompileResult block = compileSources({{"block.zs", source}});
    ASSERT_FALSE(block.abc.empty()) << block.errorText();
    core->RunActionBlock(block.abc.data(), static_cast<int32_t>(block.abc.size()));
}

// The player's steps until `count` pictures were shown; the bound only turns a lost picture into a
// failure.
bool StepUntilShown(PlayerZvmCore* core, const std::vector<std::vector<uint8_t>>& shown, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (shown.size() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        DeliverStreamNotices(core);
        WaitForStreamActivityAfter(StreamActivityCount(), 5);
    }
    return true;
}

TEST(VideoCamera, AVideoShowsTheCamerasPicturesUntilAnotherSourceTakesItsPlace) {
    std::vector<std::vector<uint8_t>> shown;
    g_shown = &shown;
    // The synthetic camera, whatever devices the machine has.
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    ShownVideo::SetFrameObserver(&RecordFrame);
    size_t stoppedAt = 0;
    size_t stoppedAfter = 0;
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_TRUE(StepUntilShown(core, shown, 6)) << shown.size();
        // Each picture shown was told to script once the video had it.
        RunBlock(core, "trace('showing', video.videoWidth, video.videoHeight, frames >= 6);\n"
                       "video.attachNetStream(null);\n");
        stoppedAt = shown.size();
        // Steps for longer than several of the camera's frames: nothing more is shown.
        const auto until = std::chrono::steady_clock::now() + 200ms;
        while (std::chrono::steady_clock::now() < until) {
            DeliverStreamNotices(core);
            WaitForStreamActivityAfter(StreamActivityCount(), 5);
        }
        stoppedAfter = shown.size();
        RunBlock(core, "video.attachCamera(camera);\n");
        ASSERT_TRUE(StepUntilShown(core, shown, stoppedAfter + 2)) << shown.size();
        ASSERT_NE(g_lastBitmap, nullptr);
        ASSERT_TRUE(g_lastBitmap->HasBits());
        // The camera's detach takes its last picture away.
        RunBlock(core, "video.attachCamera(null);\n");
        EXPECT_FALSE(g_lastBitmap->HasBits());
    };
    ScriptRun result = RunPrograms({kAttach}, options);
    ShownVideo::SetFrameObserver(nullptr);
    g_shown = nullptr;

    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    const std::vector<std::string> expected{"attached 0", "showing 160 120 true"};
    EXPECT_EQ(result.lines, expected);
    EXPECT_EQ(stoppedAfter, stoppedAt);
    // The pictures are the camera's frames one after another, exactly (no encoding on the way):
    // each counter reads back and follows the one before. The device stopped with the video's
    // detach, so its frames count from 0 again after the second attach.
    std::optional<uint32_t> last;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (i == stoppedAfter) last.reset();
        ASSERT_EQ(shown[i].size(), kFrameBytes) << "picture " << i;
        auto counter = avcapture::readFrameCounter(reinterpret_cast<const std::byte*>(shown[i].data()),
                                                   size_t(kWidth) * 4, kWidth);
        ASSERT_TRUE(counter.has_value()) << "picture " << i;
        if (last) EXPECT_GT(*counter, *last) << "picture " << i;
        last = counter;
    }
}

// The counter of a picture of the synthetic camera.
std::optional<uint32_t> CounterOf(const std::vector<uint8_t>& picture) {
    if (picture.size() != kFrameBytes) return std::nullopt;
    return avcapture::readFrameCounter(reinterpret_cast<const std::byte*>(picture.data()), size_t(kWidth) * 4, kWidth);
}

TEST(VideoCamera, WhileTheRecordingIsPausedTheCamerasFramesAreDropped) {
    std::vector<std::vector<uint8_t>> shown;
    g_shown = &shown;
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    ShownVideo::SetFrameObserver(&RecordFrame);
    size_t atPause = 0;
    size_t afterPause = 0;
    size_t resumedAt = 0;
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_TRUE(StepUntilShown(core, shown, 4)) << shown.size();
        RunBlock(core, "import zorvel.RecordingParams;\n"
                       "RecordingParams.pauseOfflineRecording();\n"
                       "trace('paused', RecordingParams.isPaused());\n");
        atPause = shown.size();
        // Longer than several of the camera's frames: at most the picture on its way shows.
        const auto until = std::chrono::steady_clock::now() + 300ms;
        while (std::chrono::steady_clock::now() < until) {
            DeliverStreamNotices(core);
            WaitForStreamActivityAfter(StreamActivityCount(), 5);
        }
        afterPause = shown.size();
        RunBlock(core, "import zorvel.RecordingParams;\n"
                       "RecordingParams.resumeOfflineRecording();\n"
                       "trace('resumed', RecordingParams.isPaused());\n");
        resumedAt = shown.size();
        ASSERT_TRUE(StepUntilShown(core, shown, resumedAt + 2)) << shown.size();
        RunBlock(core, "video.attachCamera(null);\n");
    };
    ScriptRun result = RunPrograms({kAttach}, options);
    ShownVideo::SetFrameObserver(nullptr);
    g_shown = nullptr;
    if (CoreGlobals::IsRecordingPaused()) CoreGlobals::ResumeRecording();
    CoreGlobals::RecordingPauseClock().Reset();

    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    EXPECT_EQ(result.lines, (std::vector<std::string>{"attached 0", "paused true", "resumed false"}));
    EXPECT_LE(afterPause, atPause + 1);
    ASSERT_GT(resumedAt, 0u);
    ASSERT_GT(shown.size(), resumedAt);
    // The device kept counting while its frames were dropped: the first picture after the resume
    // is several frames past the last before it.
    const std::optional<uint32_t> before = CounterOf(shown[resumedAt - 1]);
    const std::optional<uint32_t> after = CounterOf(shown[resumedAt]);
    ASSERT_TRUE(before.has_value() && after.has_value());
    EXPECT_GE(*after, *before + 3) << *before << " then " << *after;
}

}  // namespace
