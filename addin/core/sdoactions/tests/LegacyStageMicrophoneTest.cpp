// A legacy movie plays a 1 kHz tone through the process's mixer (the null device, rendering on its
// own thread) and publishes the stage's microphone, Microphone.get("stage"), on nginx's RTMP
// module (free loopback port): an outside ffmpeg viewer hears the tone the movie plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "LegacyCode.h"
#include "LegacyStreamService.h"
#include "MoviePlay.h"
#include "audiodevices/testing/ToneMeasure.h"
#include "core/capture/Microphone.h"
#include "core/capture/MicrophoneManager.h"
#include "core/sdoactions/NativeMicrophone.h"
#include "platform/osx/sound/testing/NullDeviceGlobals.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

using namespace quenth::testpeers;
using namespace legacycode;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr uint8_t kPcmStereo44 = 0x3F;
constexpr int kRate = 44100;
constexpr double kToneHz = 1000;
constexpr int kHeardSeconds = 2;

// One second of the tone, a whole number of periods, as little-endian stereo frames.
std::vector<uint8_t> ToneBytes() {
    std::vector<int16_t> frames(size_t(2 * kRate));
    for (int i = 0; i < kRate; ++i) {
        const auto v = int16_t(std::lround(16000 * std::sin(2 * std::numbers::pi * kToneHz * i / kRate)));
        frames[size_t(2 * i)] = frames[size_t(2 * i + 1)] = v;
    }
    std::vector<uint8_t> bytes(frames.size() * 2);
    std::memcpy(bytes.data(), frames.data(), bytes.size());
    return bytes;
}

std::string PublisherScript(const std::string& url) {
    std::string onConnection = Get("info.code") + Str("NetConnection.Connect.Success") + "equals2\nnot\nif ncDone\n";
    onConnection += SetMember("_root", "ns", New("NetStream", {Get("_root.nc")}));
    onConnection +=
        SetMember("_root.ns", "onStatus", Function("nsStatusEnd", {"info"}, TraceJoined("ns ", Get("info.code"))));
    onConnection += CallMethod("_root.ns", "attachAudio", {Get("_root.stage")}) + "pop\n";
    onConnection += CallMethod("_root.ns", "publish", {Str("stage")}) + "pop\n";
    onConnection += "ncDone:\n";
    std::string script = Var("stage", CallMethod("Microphone", "get", {Str("stage")}));
    script += Var("nc", New("NetConnection"));
    script += SetMember("nc", "onStatus", Function("ncStatusEnd", {"info"}, onConnection));
    script += Trace(CallMethod("nc", "connect", {Str(url)}));
    return script;
}

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(LegacyStageMicrophoneOverNginx, AnOutsideViewerHearsTheToneTheMoviePlays) {
    auto globals = std::make_unique<macsoundtesting::NullDeviceGlobals>();
    globals->Device()->CoreSoundMix::OpenDevice();
    struct Restore {
        ~Restore() { MicrophoneManager::Install(nullptr); }
    } restore;
    NginxRtmpOptions options;
    options.applications = {RtmpApplication("live")};
    NginxRtmpServer server(options);
    QUENTH_START_PEER(server.Start());
    TempDirectory folder("legacy-stage-microphone");
    const auto heard = folder.Path() / "heard.s16";

    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.DefineSound(1, kPcmStereo44, uint32_t(kRate), ToneBytes());
    DwzSoundInfo loop;
    loop.loops = 1000;
    writer.StartSound(1, loop);
    writer.DoAction(Assemble(PublisherScript(server.Url("live"))));
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    ASSERT_EQ(m.trace.lines, Lines{"true"});
    ASSERT_TRUE(ServiceStreamsUntil(m, [](const Lines& lines) { return Has(lines, "ns NetStream.Publish.Start"); }))
        << ::testing::PrintToString(m.trace.lines);
    ScriptAtom stage;
    ASSERT_TRUE(m.in().GetVariableAt(&m.movie(), "stage", &stage));
    ASSERT_TRUE(stage.IsObject());
    MicrophoneInstance* microphone = LegacyMicrophoneHost::InstanceOf(stage.GetObject());
    ASSERT_NE(microphone, nullptr);
    EXPECT_EQ(microphone->index(), Microphone::kStageIndex);

    ProgramResult viewer;
    std::atomic<bool> done{false};
    std::thread run([&] {
        viewer = RunProgram({kFfmpeg, "-hide_banner", "-loglevel", "info", "-nostats", "-y", "-i",
                             server.Url("live", "stage"), "-map", "0:a:0", "-t", std::to_string(kHeardSeconds), "-f",
                             "s16le", "-ac", "1", "-ar", std::to_string(kRate), heard.string()},
                            60s);
        done = true;
    });
    EXPECT_TRUE(ServiceStreamsUntil(
        m, [&](const Lines&) { return done.load(); }, 90s));
    run.join();
    ASSERT_EQ(viewer.exit_code, 0) << viewer.Describe();
    EXPECT_NE(viewer.errors.find("Audio: nellymoser"), std::string::npos) << viewer.errors;
    const std::vector<int16_t> samples = audiotesting::ReadS16(heard);
    ASSERT_GE(samples.size(), size_t(kRate) * kHeardSeconds * 9 / 10);
    const std::vector<int16_t> tail(samples.begin() + kRate / 2, samples.end());
    EXPECT_NEAR(audiotesting::DominantHz(tail, kRate, 500, 1500), kToneHz, kToneHz * 0.01);
    EXPECT_EQ(audiotesting::QuietWindows(tail, kRate, 1000), 0);
    EXPECT_GT(audiotesting::Rms(tail), 4000.0);

    m.Run("", CallMethod("_root.ns", "close", {}) + "pop\n" + CallMethod("_root.nc", "close", {}) + "pop\n");
    globals->Device()->StopAllSounds();
    globals->ShutDownMixer();
}

}  // namespace
