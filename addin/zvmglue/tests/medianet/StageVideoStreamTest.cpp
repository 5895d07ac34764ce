// A local file's stream attached to a StageVideo: its frames go to the plane, not into a bitmap of
// the plane's own video, the plane learns the decoded size, and its render state reaches the
// StageVideo's listeners.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "NetStreamFrames.h"
#include "ScriptRunner.h"
#include "core/Security/SecurityContext.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/display/VideoGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"

using namespace streamframes;
using namespace std::chrono_literals;

namespace {

bool HasLineStarting(const std::string& start) {
    const std::vector<std::string>& lines = CurrentLines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

TEST(StageVideoStream, FramesGoToThePlaneAndItsRenderStateToItsListeners) {
    const auto folder = std::filesystem::temp_directory_path() / ("stagevideo_file_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const MadeStream made = MakeStream(folder);
    ASSERT_EQ(made.frames, 30u);
    {
        std::ofstream out(folder / "movie.zlv", std::ios::binary);
        out.write(reinterpret_cast<const char*>(made.bytes.data()), std::streamsize(made.bytes.size()));
    }
    const std::string base = "file://" + folder.string() + "/";
    const std::string script =
        "import zorvel.net.NetConnection;\n"
        "import zorvel.net.NetStream;\n"
        "import zorvel.media.StageVideo;\n"
        "import zorvel.events.NetStatusEvent;\n"
        "import zorvel.events.StageVideoEvent;\n"
        "var connection: NetConnection = new NetConnection();\n"
        "connection.connect(null);\n"
        "var stream: NetStream = new NetStream(connection);\n"
        "stream.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
        "    trace('stream', e.info.code);\n"
        "});\n"
        "var plane: StageVideo = new StageVideo();\n"
        "plane.addEventListener(StageVideoEvent.RENDER_STATE, function(e: StageVideoEvent): void {\n"
        "    trace('render', e.status, e.colorSpace, e.codecInfo);\n"
        "});\n"
        "plane.attachNetStream(stream);\n"
        "stream.play('" +
        base + "movie.zlv');\n";

    std::vector<std::vector<uint8_t>> copied;
    g_frames = &copied;
    ShownVideo::SetFrameObserver(&KeepFrame);
    SecurityContext local;
    local.sandboxType = SecurityContext::kLocalWithFile;
    local.url = base + "movie.dwz";
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.before = [&](PlayerZvmCore* core) { core->SetContentSecurityContext(&local); };
    options.after = [&](PlayerZvmCore* core) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!HasLineStarting("stream NetStream.Play.Stop") || !HasLineStarting("render")) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << ::testing::PrintToString(CurrentLines());
                break;
            }
            const uint64_t seen = StreamActivityCount();
            DeliverStreamNotices(core);
            WaitForStreamActivityAfter(seen, kFrameStepMs);
        }
        const CompileResult sizes =
            compileSources({{"sizes.zs", "trace('sizes', plane.videoWidth, plane.videoHeight);\n"
                                         "plane.attachNetStream(null);\n"}});
        ASSERT_FALSE(sizes.abc.empty()) << sizes.errorText();
        core->RunActionBlock(sizes.abc.data(), static_cast<int32_t>(sizes.abc.size()));
        CloseStreamConnections(core);
    };
    ScriptRun run = RunPrograms({script}, options);
    ShownVideo::SetFrameObserver(nullptr);
    g_frames = nullptr;
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    const std::vector<std::string>& lines = run.lines;
    // Decoded in software, with no plane surface to show: the plane says it cannot show it.
    const auto render =
        std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("render", 0) == 0; });
    ASSERT_NE(render, lines.end()) << ::testing::PrintToString(lines);
    EXPECT_EQ(render->rfind("render unavailable BT.", 0), 0u) << *render;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "sizes 96 64"), lines.end()) << ::testing::PrintToString(lines);
    // No picture was copied into the plane's own video.
    EXPECT_TRUE(copied.empty()) << copied.size();
}

}  // namespace
