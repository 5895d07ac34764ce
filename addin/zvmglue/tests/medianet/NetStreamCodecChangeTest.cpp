// A stream whose video changes codec on the fly: a local file of the runtime's container holds a
// second of ffmpeg's test pattern in Sorenson Spark, then a second in H.264 (the tags of two
// files ffmpeg wrote, the second's moved a second on). Played from script into a Video, every
// shown frame is one of ffmpeg's decodes of the two halves, in order, through to the last of the
// H.264 half: the decoder was replaced where the codec changed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "NetStreamFrames.h"
#include "ScriptRunner.h"
#include "core/Security/SecurityContext.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/display/VideoGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"

namespace {

using namespace quenth::testpeers;
using namespace streamframes;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint32_t kHalfMs = 1000;
constexpr size_t kHeaderBytes = 9 + 4;  // the file header and the first previous-tag size
constexpr size_t kTagHeaderBytes = 11;
constexpr uint8_t kScriptDataTag = 18;

// One half: ffmpeg's file with the given encoder, and ffmpeg's decode of it.
struct Half {
    std::vector<uint8_t> file;
    std::vector<uint8_t> frames;
};
Half MakeHalf(const fs::path& folder, const std::string& name, const std::vector<std::string>& encoder) {
    const fs::path written = folder / (name + ".flv");
    std::vector<std::string> command = {kFfmpeg, "-hide_banner", "-loglevel",
                                        "error", "-y",           "-f",
                                        "lavfi", "-i",           "testsrc=size=96x64:rate=15:duration=1"};
    command.insert(command.end(), encoder.begin(), encoder.end());
    command.insert(command.end(), {"-an", "-f", "flv", written.string()});
    const ProgramResult make = RunProgram(command, 60s);
    EXPECT_EQ(make.exit_code, 0) << make.Describe();
    const fs::path raw = folder / (name + ".bgra");
    const ProgramResult decode = RunProgram({kFfmpeg, "-hide_banner", "-loglevel", "error", "-y", "-i",
                                             written.string(), "-f", "rawvideo", "-pix_fmt", "bgra", raw.string()},
                                            60s);
    EXPECT_EQ(decode.exit_code, 0) << decode.Describe();
    return Half{ReadAll(written), ReadAll(raw)};
}

// The first file's bytes, then the second's tags but its script data, each `shiftMs` later; the
// runtime's signature in place of ffmpeg's.
std::vector<uint8_t> Splice(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second, uint32_t shiftMs) {
    std::vector<uint8_t> out = first;
    for (size_t at = kHeaderBytes; at + kTagHeaderBytes <= second.size();) {
        const uint8_t* tag = &second[at];
        const size_t size = (size_t(tag[1]) << 16) | (size_t(tag[2]) << 8) | tag[3];
        const size_t whole = kTagHeaderBytes + size + 4;
        if (at + whole > second.size()) break;
        if ((tag[0] & 0x1F) != kScriptDataTag) {
            std::vector<uint8_t> moved(tag, tag + whole);
            const uint32_t time =
                ((uint32_t(tag[7]) << 24) | (uint32_t(tag[4]) << 16) | (uint32_t(tag[5]) << 8) | tag[6]) + shiftMs;
            moved[4] = uint8_t(time >> 16);
            moved[5] = uint8_t(time >> 8);
            moved[6] = uint8_t(time);
            moved[7] = uint8_t(time >> 24);
            out.insert(out.end(), moved.begin(), moved.end());
        }
        at += whole;
    }
    if (!out.empty()) out[0] = 'Z';
    return out;
}

TEST(NetStreamCodecChange, TheVideoGoesOnInTheNewCodecThroughToItsLastFrame) {
    TempDirectory folder("netstream-codec-change");
    const Half spark = MakeHalf(folder.Path(), "spark", {"-c:v", "flv1", "-g", "15"});
    const Half avc = MakeHalf(folder.Path(), "avc",
                              {"-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "15"});
    ASSERT_FALSE(HasFailure());
    const size_t sparkFrames = spark.frames.size() / kFrameBytes;
    MadeStream made;
    made.reference = spark.frames;
    made.reference.insert(made.reference.end(), avc.frames.begin(), avc.frames.end());
    made.frames = made.reference.size() / kFrameBytes;
    ASSERT_EQ(sparkFrames, 15u);
    ASSERT_EQ(made.frames, 30u);
    {
        const std::vector<uint8_t> spliced = Splice(spark.file, avc.file, kHalfMs);
        std::ofstream(folder.Path() / "changes.zlv", std::ios::binary)
            .write(reinterpret_cast<const char*>(spliced.data()), std::streamsize(spliced.size()));
    }
    const std::string base = "file://" + folder.Path().string() + "/";
    const std::string script = PlayIntoVideoScript(base + "changes.zlv");

    std::vector<std::vector<uint8_t>> shown;
    g_frames = &shown;
    ShownVideo::SetFrameObserver(&KeepFrame);
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    // Content of the file's own folder: remote content may not read it.
    SecurityContext local;
    local.sandboxType = SecurityContext::kLocalWithFile;
    local.url = base + "movie.dwz";
    options.before = [&](PlayerZvmCore* core) { core->SetContentSecurityContext(&local); };
    options.after = [&](PlayerZvmCore* core) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            const std::vector<std::string> lines = CurrentLines();
            if (std::find(lines.begin(), lines.end(), "NetStream.Play.Stop") != lines.end()) break;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << ::testing::PrintToString(lines);
                break;
            }
            const uint64_t seen = StreamActivityCount();
            DeliverStreamNotices(core);
            WaitForStreamActivityAfter(seen, kFrameStepMs);
        }
        const CompileResult report = compileSources({{"report.zs", "trace('codec', stream.videoCodec);\n"}});
        ASSERT_FALSE(report.abc.empty()) << report.errorText();
        core->RunActionBlock(report.abc.data(), static_cast<int32_t>(report.abc.size()));
        CloseStreamConnections(core);
    };
    ScriptRun run = RunPrograms({script}, options);
    ShownVideo::SetFrameObserver(nullptr);
    g_frames = nullptr;
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "codec 7"), run.lines.end())
        << ::testing::PrintToString(run.lines);

    // ffmpeg's frames in order, some of each half, ending on the last.
    ASSERT_FALSE(shown.empty());
    size_t next = 0, ofSpark = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const size_t found = FindFrame(made, shown[i], next);
        ASSERT_LT(found, made.frames) << "shown frame " << i << " is none of ffmpeg's after " << next;
        if (found < sparkFrames) ++ofSpark;
        next = found + 1;
    }
    EXPECT_GT(ofSpark, 0u);
    EXPECT_EQ(next, made.frames);
}

}  // namespace
