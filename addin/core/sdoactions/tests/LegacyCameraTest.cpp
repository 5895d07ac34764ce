// A legacy movie finds the process's camera (the synthetic one) through Camera.get and
// Camera.names, sets it up through its methods and reads it back through its accessors; a placed
// Video given it with attachVideo shows the camera's frames, one after another, until it lets it
// go, and the device then stops. A refusal in the player's privacy settings mutes the camera and
// the microphone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "audiodevices/SyntheticAudioDevices.h"
#include "avcapture/SyntheticCamera.h"
#include "avcapture/testing/PatternReader.h"
#include "core/camera/CoreCamera.h"
#include "core/capture/MicrophoneManager.h"
#include "core/privacyui/PrivacyManager.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdoactions/NativeCamera.h"
#include "core/sdoactions/NativeNetConnection.h"
#include "core/sdoactions/NativeSharedObject.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/sobject/SBitmap.h"
#include "core/videocodec/VideoCodec.h"
#include "platform/osx/Mac/camera/ProcessCameras.h"
#include "platform/osx/OSXFileSystem.h"
#include "testpeers/tempdirectory.h"

using namespace legacycode;
using Lines = std::vector<std::string>;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// The synthetic camera, whatever devices the machine has: the process's devices are listed at
// their first use, after this.
void UseSyntheticCamera() {
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
}

std::vector<uint8_t> Movie(bool placeVideo) {
    DwzWriter writer(8, SRECT{0, 4000, 0, 4000}, 12 << 8);
    if (placeVideo) {
        PlaceVideo(writer, "v", 64, 48);
    }
    writer.ShowFrame();
    return writer.Finish(false);
}

// Counts the frames the camera's core took in, for a test that waits for the next one.
class FrameWaiter final : public CoreCameraClient {
public:
    explicit FrameWaiter(CoreCamera* core) : m_core(core) { core->AddClient(this); }
    ~FrameWaiter() override { m_core->RemoveClient(this); }
    void WakePlayer() override {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_frames;
        m_changed.notify_all();
    }
    // A frame after the ones seen so far; the bound only turns a lost camera into a failure.
    bool WaitForNext() {
        std::unique_lock<std::mutex> hold(m_lock);
        const uint64_t seen = m_seen;
        const bool came = m_changed.wait_for(hold, std::chrono::seconds(20), [&] { return m_frames > seen; });
        m_seen = m_frames;
        return came;
    }

private:
    CoreCamera* m_core;
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_frames = 0;
    uint64_t m_seen = 0;
};

SObject* PlacedVideo(MoviePlay& m) {
    for (SObject* c = m.movie().RootObject()->m_bottomChild; c != nullptr; c = c->m_above)
        if (c->m_name != nullptr && std::string(c->m_name) == "v") return c;
    return nullptr;
}

// The synthetic camera's counter in the picture the video shows, none while it shows no picture
// of the camera's mode.
std::optional<uint32_t> ShownCounter(SObject* node) {
    VideoObject* display = SObjectAuxiliaryData::Read(node).videoDisplay;
    if (display == nullptr || !display->frameReady) return std::nullopt;
    SBitmap& bitmap = display->bitmap;
    if (bitmap.GetWidth() != kWidth || bitmap.GetHeight() != kHeight) return std::nullopt;
    return avcapture::readFrameCounter(reinterpret_cast<const std::byte*>(bitmap.GetBits()),
                                       size_t(bitmap.GetRowBytes()), kWidth);
}

TEST(LegacyCamera, GetNamesAndTheCamerasSettings) {
    UseSyntheticCamera();
    MoviePlay m(Movie(false));
    std::string script = Var("cam", CallMethod("Camera", "get", {}));
    script += Trace(Get("Camera.names.length")) + Trace(Get("Camera.names.0"));
    script += Trace(Get("cam.index")) + Trace(Get("cam.name")) + Trace(Get("cam.muted"));
    // The default's object again; a named instance is another; no such device gives null.
    script += Trace(CallMethod("Camera", "get", {}) + Get("cam") + "strictEquals\n");
    script += Trace(CallMethod("Camera", "get", {Str("0")}) + Get("cam") + "strictEquals\n");
    script += Trace(CallMethod("Camera", "get", {Str("7")}));
    // Two arguments change no mode; three do.
    script += CallMethod("cam", "setMode", {Num(320), Num(240)}) + "pop\n";
    script += CallMethod("cam", "setMode", {Num(kWidth), Num(kHeight), Num(15)}) + "pop\n";
    script += TraceJoined("mode ", Join({Get("cam.width"), Str("x"), Get("cam.height"), Str("@"), Get("cam.fps")}));
    script += CallMethod("cam", "setQuality", {Num(16384), Num(0)}) + "pop\n";
    // A negative option keeps the value.
    script += Var("o", New("Object")) + SetMember("o", "bandwidth", Num(-1)) + SetMember("o", "quality", Num(80));
    script += CallMethod("cam", "setQuality", {Get("o")}) + "pop\n";
    script += TraceJoined("quality ", Join({Get("cam.bandwidth"), Str(","), Get("cam.quality")}));
    script += CallMethod("cam", "setKeyFrameInterval", {Num(20)}) + "pop\n";
    script += CallMethod("cam", "setMotionLevel", {Num(30), Num(500)}) + "pop\n";
    script += CallMethod("cam", "setLoopback", {Bool(true)}) + "pop\n";
    script += TraceJoined("motion ", Join({Get("cam.keyFrameInterval"), Str(","), Get("cam.motionLevel"), Str(","),
                                           Get("cam.motionTimeout"), Str(","), Get("cam.loopback")}));
    // A read-only accessor keeps its value.
    script += SetMember("cam", "width", Num(5)) + Trace(Get("cam.width"));
    script += Trace(CallMethod("cam", "codecAvailable", {Str("H264")}));
    script += Trace(CallMethod("cam", "codecAvailable", {Str("VP6")}));
    script += Trace(Get("cam.nativeModes"));
    const Lines traced = m.Run("", script);
    EXPECT_EQ(traced,
              (Lines{"1", avcapture::CSyntheticCameraDevices::kName, "0", avcapture::CSyntheticCameraDevices::kName,
                     "false", "true", "false", "null", "mode 160x120@15", "quality 16384,80", "motion 20,30,500,true",
                     "160", "false", "true", "undefined"}));
}

TEST(LegacyCamera, APlacedVideoShowsTheCamerasFramesUntilItLetsGo) {
    UseSyntheticCamera();
    MoviePlay m(Movie(true));
    SObject* node = PlacedVideo(m);
    ASSERT_NE(node, nullptr);
    CoreCamera* core = ProcessCamera("0");
    ASSERT_NE(core, nullptr);
    FrameWaiter waiter(core);
    EXPECT_EQ(m.Run("", Var("cam", CallMethod("Camera", "get", {})) +
                            CallMethod("cam", "setMode", {Num(kWidth), Num(kHeight), Num(30)}) + "pop\n" +
                            CallMethod("v", "attachVideo", {Get("cam")}) + "pop\n"),
              Lines{});
    // The player's step starts the device; each frame the core took in is shown at the next step:
    // the counters follow one another.
    m.player.ServiceIdleClients();
    std::vector<uint32_t> counters;
    while (counters.size() < 5) {
        ASSERT_TRUE(waiter.WaitForNext()) << counters.size();
        m.player.ServiceIdleClients();
        const std::optional<uint32_t> counter = ShownCounter(node);
        if (counter && (counters.empty() || *counter != counters.back())) counters.push_back(*counter);
    }
    for (size_t i = 1; i < counters.size(); ++i) EXPECT_GT(counters[i], counters[i - 1]) << i;
    EXPECT_EQ(m.Run("", Trace(Get("v.width")) + Trace(Get("v.height")) +
                            CallMethod("v", "attachVideo", {"push null\n"}) + "pop\n"),
              (Lines{"160", "120"}));
    // Nothing else used the camera: it stops at the next step.
    m.player.ServiceIdleClients();
    EXPECT_FALSE(core->capturing());
}

}  // namespace

// Once the participant refused the camera and microphone, both objects read muted, twice alike,
// and the microphone's activity is -1; before, neither is muted. The camera's onStatus hears each
// change of the decision.
TEST(LegacyCamera, ARefusalMutesTheCameraAndTheMicrophone) {
    UseSyntheticCamera();
    IAudioDeviceSystem::install(std::make_shared<CSyntheticAudioDevices>());
    {
        quenth::testpeers::TempDirectory settings{"legacycamerasettings"};
        OSXFileSystem::SetRootForTesting(settings.Path().string());
        MoviePlay m(Movie(false));
        const std::string read = Trace(Join({Get("cam.muted"), Str(" "), Get("cam.muted"), Str(" "), Get("mic.muted"),
                                             Str(" "), Get("mic.activityLevel")}));
        EXPECT_EQ(m.Run("", Var("cam", CallMethod("Camera", "get", {})) +
                                Var("mic", CallMethod("Microphone", "get", {})) + read),
                  Lines{"false false false -1"});
        // The camera's and the microphone's onStatus hear the change at the next step.
        m.Run("", SetMember("cam", "onStatus",
                            Function("st", {"info"},
                                     TraceJoined("status ", Join({Get("info.code"), Str(" "), Get("info.level")})))) +
                      SetMember("mic", "onStatus",
                                Function("ms", {"info"},
                                         TraceJoined("mic ", Join({Get("info.code"), Str(" "), Get("info.level")})))));
        LegacySharedObjectHost::For(&m.player)->privacy()->SetMediaState(PrivacyManager::kDenied);
        EXPECT_EQ(m.Run("", read), Lines{"true true true -1"});
        m.player.ServiceIdleClients();
        m.player.ServiceIdleClients();
        LegacySharedObjectHost::For(&m.player)->privacy()->SetMediaState(PrivacyManager::kAllowed);
        m.player.ServiceIdleClients();
        Lines heard = m.trace.lines;
        // Each kind in its own order; the devices' steps may come in either.
        std::stable_partition(heard.begin() + 1, heard.end(),
                              [](const std::string& line) { return line.rfind("status ", 0) == 0; });
        EXPECT_EQ(heard, (Lines{"true true true -1", "status Camera.Muted status", "status Camera.Unmuted status",
                                "mic Microphone.Muted status", "mic Microphone.Unmuted status"}));
        OSXFileSystem::SetRootForTesting("");
    }
    MicrophoneManager::Install(nullptr);
    IAudioDeviceSystem::install(nullptr);
}

// A stream given the camera with attachVideo takes it as its camera; another object changes
// nothing, null lets it go.
TEST(LegacyCamera, AStreamTakesTheCameraAndLetsItGo) {
    UseSyntheticCamera();
    quenth::testpeers::TempDirectory settings{"legacycamerastream"};
    OSXFileSystem::SetRootForTesting(settings.Path().string());
    {
        MoviePlay m(Movie(false));
        m.Run("", Var("nc", New("NetConnection")) + CallMethod("nc", "connect", {"push null\n"}) + "pop\n" +
                      Var("ns", New("NetStream", {Get("nc")})) + Var("cam", CallMethod("Camera", "get", {})) +
                      CallMethod("ns", "attachVideo", {Get("cam")}) + "pop\n");
        ScriptAtom ns;
        ScriptAtom cam;
        ASSERT_TRUE(m.in().GetVariableAt(&m.movie(), "ns", &ns));
        ASSERT_TRUE(m.in().GetVariableAt(&m.movie(), "cam", &cam));
        LegacyStream* stream = LegacyStreamOf(ns);
        CameraInstance* camera = LegacyCameraHost::InstanceOf(&m.player, cam);
        ASSERT_NE(stream, nullptr);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(stream->cameraLink, camera);
        m.Run("", CallMethod("ns", "attachVideo", {New("Object")}) + "pop\n");
        EXPECT_EQ(stream->cameraLink, camera);
        m.Run("", CallMethod("ns", "attachVideo", {"push null\n"}) + "pop\n");
        EXPECT_EQ(stream->cameraLink, nullptr);
    }
    OSXFileSystem::SetRootForTesting("");
}
