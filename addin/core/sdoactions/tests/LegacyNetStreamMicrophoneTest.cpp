// A legacy movie publishes the player's microphone on nginx's RTMP module (free loopback port)
// through a NetStream it gave the microphone with attachAudio, and an outside ffmpeg viewer
// decodes the live stream: what it hears is the microphone's tone, and the microphone's
// onActivity hears it wake. Another object changes nothing, null lets the microphone go.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LegacyCode.h"
#include "LegacyStreamService.h"
#include "MoviePlay.h"
#include "audiodevices/SyntheticAudioDevices.h"
#include "audiodevices/testing/ToneMeasure.h"
#include "core/capture/MicrophoneManager.h"
#include "core/sdoactions/NativeMicrophone.h"
#include "core/sdoactions/NativeNetConnection.h"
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
// The synthetic microphone's messages are the speech codec's at 8 kHz.
constexpr int kHeardRate = 8000;
constexpr int kHeardSeconds = 2;

// The frame script: a connection whose success makes the stream, gives it the microphone and
// publishes it as "mic".
std::string PublisherScript(const std::string& url) {
    std::string onStream = TraceJoined("ns ", Get("info.code"));
    std::string onConnection = TraceJoined("nc ", Get("info.code"));
    onConnection += Get("info.code") + Str("NetConnection.Connect.Success") + "equals2\nnot\nif ncDone\n";
    onConnection += SetMember("_root", "ns", New("NetStream", {Get("_root.nc")}));
    onConnection += SetMember("_root.ns", "onStatus", Function("nsStatusEnd", {"info"}, onStream));
    onConnection += SetMember("_root", "mic", CallMethod("Microphone", "get", {}));
    onConnection += SetMember("_root.mic", "onActivity",
                              Function("micActivityEnd", {"active"}, TraceJoined("activity ", Get("active"))));
    onConnection += CallMethod("_root.ns", "attachAudio", {Get("_root.mic")}) + "pop\n";
    onConnection += CallMethod("_root.ns", "publish", {Str("mic")}) + "pop\n";
    onConnection += "ncDone:\n";
    std::string script = Var("nc", New("NetConnection"));
    script += SetMember("nc", "onStatus", Function("ncStatusEnd", {"info"}, onConnection));
    script += Trace(CallMethod("nc", "connect", {Str(url)}));
    return script;
}

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(LegacyNetStreamMicrophoneOverNginx, AnOutsideViewerHearsTheMicrophoneAStreamPublishes) {
    IAudioDeviceSystem::install(std::make_shared<CSyntheticAudioDevices>());
    struct Restore {
        ~Restore() {
            MicrophoneManager::Install(nullptr);
            IAudioDeviceSystem::install(nullptr);
        }
    } restore;
    NginxRtmpOptions options;
    options.applications = {RtmpApplication("live")};
    NginxRtmpServer server(options);
    QUENTH_START_PEER(server.Start());
    TempDirectory folder("legacy-microphone");
    const auto heard = folder.Path() / "heard.s16";

    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.DoAction(Assemble(PublisherScript(server.Url("live"))));
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    ASSERT_EQ(m.trace.lines, Lines{"true"});
    ASSERT_TRUE(ServiceStreamsUntil(m, [](const Lines& lines) { return Has(lines, "ns NetStream.Publish.Start"); }))
        << ::testing::PrintToString(m.trace.lines);

    ScriptAtom ns;
    ScriptAtom mic;
    ASSERT_TRUE(m.in().GetVariableAt(&m.movie(), "ns", &ns));
    ASSERT_TRUE(m.in().GetVariableAt(&m.movie(), "mic", &mic));
    LegacyStream* stream = LegacyStreamOf(ns);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(mic.IsObject());
    MicrophoneInstance* microphone = LegacyMicrophoneHost::InstanceOf(mic.GetObject());
    ASSERT_NE(microphone, nullptr);
    EXPECT_EQ(stream->microphoneLink, microphone);

    ProgramResult viewer;
    std::atomic<bool> done{false};
    std::thread run([&] {
        viewer = RunProgram({kFfmpeg, "-hide_banner", "-loglevel", "info", "-nostats", "-y", "-i",
                             server.Url("live", "mic"), "-map", "0:a:0", "-t", std::to_string(kHeardSeconds), "-f",
                             "s16le", "-ac", "1", "-ar", std::to_string(kHeardRate), heard.string()},
                            60s);
        done = true;
    });
    // The microphone sends from the stream's steps until the viewer has heard enough.
    EXPECT_TRUE(ServiceStreamsUntil(
        m, [&](const Lines&) { return done.load(); }, 90s));
    run.join();
    ASSERT_EQ(viewer.exit_code, 0) << viewer.Describe();
    // The tone woke the microphone: its object heard it once.
    EXPECT_EQ(std::count(m.trace.lines.begin(), m.trace.lines.end(), "activity true"), 1)
        << ::testing::PrintToString(m.trace.lines);
    EXPECT_NE(viewer.errors.find("Audio: nellymoser"), std::string::npos) << viewer.errors;
    const std::vector<int16_t> samples = audiotesting::ReadS16(heard);
    ASSERT_GE(samples.size(), size_t(kHeardRate) * kHeardSeconds * 9 / 10);
    EXPECT_NEAR(audiotesting::DominantHz(samples, kHeardRate, 100, 2000), CSyntheticAudioDevices::kToneHz,
                CSyntheticAudioDevices::kToneHz * 0.01);
    EXPECT_GT(audiotesting::Rms(samples), CSyntheticAudioDevices::kToneAmplitude * 32767 / 4);

    m.Run("", CallMethod("_root.ns", "attachAudio", {New("Object")}) + "pop\n");
    EXPECT_EQ(stream->microphoneLink, microphone);
    m.Run("", CallMethod("_root.ns", "attachAudio", {"push null\n"}) + "pop\n");
    EXPECT_EQ(stream->microphoneLink, nullptr);
    m.Run("", CallMethod("_root.ns", "close", {}) + "pop\n" + CallMethod("_root.nc", "close", {}) + "pop\n");
}

}  // namespace
