#include "NetStreamFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "MadeDisplayObjects.h"
#include "ScriptRunner.h"
#include "core/Security/SecurityContext.h"
#include "core/sobject/SBitmap.h"
#include "testpeers/runprogram.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/display/VideoGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"

using namespace quenth::testpeers;
using namespace std::chrono_literals;

namespace streamframes {

std::mutex g_framesLock;
std::vector<std::vector<uint8_t>>* g_frames = nullptr;

void KeepFrame(const SBitmap& bitmap) {
    SBitmap& b = const_cast<SBitmap&>(bitmap);
    if (g_frames == nullptr || b.GetWidth() != kWidth || b.GetHeight() != kHeight) return;
    std::vector<uint8_t> pixels(kFrameBytes);
    for (int y = 0; y < kHeight; ++y)
        std::copy_n(b.GetBits() + y * b.GetRowBytes(), kWidth * 4, &pixels[y * kWidth * 4]);
    std::lock_guard<std::mutex> hold(g_framesLock);
    g_frames->push_back(std::move(pixels));
}

int LargestDifference(const uint8_t* a, const uint8_t* b) {
    int largest = 0;
    for (int i = 0; i < kFrameBytes; ++i) {
        if (i % 4 != 3) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    }
    return largest;
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

MadeStream MakeStream(const std::filesystem::path& folder, Container container) {
    MadeStream made;
    const bool mp4 = container != Container::kZlv;
    const bool sound = container == Container::kMp4LongerSound;
    const auto written = folder / (mp4 ? "made.mp4" : "made.flv");
    std::vector<std::string> command = {kFfmpeg,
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
                                        "15"};
    if (sound) {
        command.insert(command.begin() + 9, {"-f", "lavfi", "-i", "sine=frequency=440:duration=4"});
        command.insert(command.end(), {"-c:a", "aac", "-b:a", "32k"});
    } else {
        command.push_back("-an");
    }
    if (mp4) command.insert(command.end(), {"-movflags", "+faststart"});
    command.insert(command.end(), {"-f", mp4 ? "mp4" : "flv", written.string()});
    const ProgramResult make = RunProgram(command, 60s);
    EXPECT_EQ(make.exit_code, 0) << make.Describe();
    const auto raw = folder / "frames.bgra";
    const ProgramResult decode = RunProgram({kFfmpeg, "-hide_banner", "-loglevel", "error", "-y", "-i",
                                             written.string(), "-f", "rawvideo", "-pix_fmt", "bgra", raw.string()},
                                            60s);
    EXPECT_EQ(decode.exit_code, 0) << decode.Describe();
    made.reference = ReadAll(raw);
    made.frames = made.reference.size() / kFrameBytes;
    made.bytes = ReadAll(written);
    if (!mp4 && !made.bytes.empty()) made.bytes[0] = 'Z';
    return made;
}

// The index of ffmpeg's frame a shown frame is, from `from` on; frames when none.
size_t FindFrame(const MadeStream& made, const std::vector<uint8_t>& shown, size_t from) {
    for (size_t r = from; r < made.frames; ++r) {
        if (LargestDifference(shown.data(), &made.reference[r * kFrameBytes]) <= 3) return r;
    }
    return made.frames;
}

std::string PlayIntoVideoScript(const std::string& url, const std::string& label) {
    return "import zorvel.net.NetConnection;\n"
           "import zorvel.net.NetStream;\n"
           "import zorvel.media.Video;\n"
           "import zorvel.events.NetStatusEvent;\n"
           "var connection: NetConnection = new NetConnection();\n"
           "connection.connect(null);\n"
           "var stream: NetStream = new NetStream(connection);\n"
           "stream.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
           "    trace(" +
           (label.empty() ? std::string() : "'" + label + "', ") +
           "e.info.code);\n"
           "});\n"
           "var video: Video = new Video(96, 64);\n"
           "video.attachNetStream(stream);\n"
           "stream.play('" +
           url + "');\n";
}

void PlayFilesIntoAVideoAndSeek(const std::filesystem::path& folder, const std::string& base, Container container) {
    const MadeStream made = MakeStream(folder, container);
    ASSERT_EQ(made.frames, 30u);
    const std::string movie = container != Container::kZlv ? "movie.mp4" : "movie.zlv";
    {
        std::ofstream out(folder / movie, std::ios::binary);
        out.write(reinterpret_cast<const char*>(made.bytes.data()), std::streamsize(made.bytes.size()));
        std::ofstream junk(folder / "junk.zlv", std::ios::binary);
        junk << "not a stream at all";
    }
    const std::string script = "import zorvel.net.NetConnection;\n"
                               "import zorvel.net.NetStream;\n"
                               "import zorvel.media.Video;\n"
                               "import zorvel.events.NetStatusEvent;\n"
                               "var connection: NetConnection = new NetConnection();\n"
                               "connection.connect(null);\n"
                               "function watched(label: String): NetStream {\n"
                               "    var s: NetStream = new NetStream(connection);\n"
                               "    s.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
                               "        trace(label, e.info.code, e.info.level);\n"
                               "    });\n"
                               "    return s;\n"
                               "}\n"
                               "var stream: NetStream = watched('stream');\n"
                               "var video: Video = new Video(96, 64);\n"
                               "video.attachNetStream(stream);\n"
                               "trace('policy', stream.checkPolicyFile);\n"
                               "stream.checkPolicyFile = true;\n"
                               "trace('policy', stream.checkPolicyFile);\n"
                               "stream.play('" +
                               base + movie + "');\n" +
                               // Held by variables: a stream script can no longer reach may be collected
                               // before its status arrives.
                               "var missing: NetStream = watched('missing');\n"
                               "missing.play('" +
                               base + "missing.zlv');\n" + "var junk: NetStream = watched('junk');\n" + "junk.play('" +
                               base + "junk.zlv');\n";

    std::vector<std::vector<uint8_t>> shown;
    MadeDisplayObjects madeObjects;
    g_frames = &shown;
    ShownVideo::SetFrameObserver(&KeepFrame);
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    // Content of the files' own folder when they are local: remote content may not read them.
    SecurityContext local;
    local.sandboxType = SecurityContext::kLocalWithFile;
    local.url = base + "movie.dwz";
    // Served content comes from the files' own site, so checkPolicyFile needs no policy file.
    SecurityContext site;
    site.sandboxType = SecurityContext::kRemote;
    site.url = base + "movie.dwz";
    const bool isLocal = base.rfind("file:", 0) == 0;
    options.before = [&](PlayerZvmCore* core) { core->SetContentSecurityContext(isLocal ? &local : &site); };
    size_t beforeSeek = 0;
    options.after = [&](PlayerZvmCore* core) {
        auto stepUntil = [&](const std::function<bool()>& done) {
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (!done()) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << ::testing::PrintToString(CurrentLines());
                    return false;
                }
                const uint64_t seen = StreamActivityCount();
                DeliverStreamNotices(core);
                WaitForStreamActivityAfter(seen, kFrameStepMs);
            }
            return true;
        };
        auto hasLine = [&](const std::string& line) {
            const std::vector<std::string> lines = CurrentLines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        if (!stepUntil([&] { return hasLine("stream NetStream.Play.Stop status"); })) return;
        {
            std::lock_guard<std::mutex> hold(g_framesLock);
            beforeSeek = shown.size();
        }
        const CompileResult control = compileSources(
            {{"control.zs", "trace('bytes', stream.bytesLoaded, stream.bytesTotal);\nstream.seek(1);\n"}});
        ASSERT_FALSE(control.abc.empty()) << control.errorText();
        core->RunActionBlock(control.abc.data(), static_cast<int32_t>(control.abc.size()));
        stepUntil([&] {
            std::lock_guard<std::mutex> hold(g_framesLock);
            return shown.size() > beforeSeek;
        });
        CloseStreamConnections(core);
    };
    ScriptRun run = RunPrograms({script}, options);
    ShownVideo::SetFrameObserver(nullptr);
    g_frames = nullptr;
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    const std::vector<std::string>& lines = run.lines;
    auto at = [&](const std::string& line) {
        return size_t(std::find(lines.begin(), lines.end(), line) - lines.begin());
    };
    EXPECT_LT(at("missing NetStream.Play.StreamNotFound error"), lines.size()) << ::testing::PrintToString(lines);
    // A file that is there but holds no stream is not playable, not missing.
    EXPECT_LT(at("junk NetStream.Play.FileStructureInvalid status"), lines.size());
    EXPECT_EQ(at("junk NetStream.Play.StreamNotFound error"), lines.size());
    EXPECT_EQ(at("missing NetStream.Play.Start status"), lines.size());
    EXPECT_LT(at("stream NetStream.Play.Start status"), at("stream NetStream.Buffer.Flush status"));
    EXPECT_LT(at("stream NetStream.Buffer.Flush status"), at("stream NetStream.Play.Stop status"));
    EXPECT_LT(at("stream NetStream.Play.Stop status"), lines.size());
    EXPECT_LT(at("stream NetStream.Seek.Notify status"), lines.size());
    EXPECT_LT(at("policy false"), at("policy true"));
    EXPECT_LT(at("policy true"), lines.size());
    const std::string size = std::to_string(made.bytes.size());
    EXPECT_LT(at("bytes " + size + " " + size), lines.size());

    // Up to the stop: ffmpeg's frames in order, ending on the last; after the seek, the key frame
    // at 1 s first.
    ASSERT_GT(beforeSeek, 0u);
    ASSERT_GT(shown.size(), beforeSeek);
    size_t next = 0;
    for (size_t i = 0; i < beforeSeek; ++i) {
        const size_t found = FindFrame(made, shown[i], next);
        ASSERT_LT(found, made.frames) << "shown frame " << i << " is none of ffmpeg's after " << next;
        next = found + 1;
    }
    EXPECT_EQ(next, made.frames);
    EXPECT_EQ(FindFrame(made, shown[beforeSeek], 0), 15u);
}

}  // namespace streamframes
