// A legacy movie finds the player's microphone through Microphone.get and Microphone.names, and
// the device's one object stays while what script hands the natives is collected.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CollectedRounds.h"
#include "MoviePlay.h"
#include "NativeCalls.h"
#include "NullDeviceSound.h"
#include "audiodevices/SyntheticAudioDevices.h"
#include "core/Security/SecurityContext.h"
#include "core/capture/MicrophoneManager.h"

namespace {

using namespace NativeCalls;
using namespace nulldevicesound;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr int kRate = 44100;

std::string TraceAll(std::initializer_list<std::string> values) {
    std::string code;
    for (const std::string& v : values) code += Trace(v);
    return code;
}

struct Device {
    Device() : wav((fs::temp_directory_path() / ("sdoactions_mic_" + std::to_string(::getpid()) + ".wav")).string()) {
        // The player's microphone is the synthetic device.
        IAudioDeviceSystem::install(std::make_shared<CSyntheticAudioDevices>());
        globals = std::make_unique<NullDeviceGlobals>(wav);
        globals->Device()->CoreSoundMix::OpenDevice();
        EXPECT_EQ(globals->Device()->OpenOutput(), MacSoundMix::Output::Null);
    }
    // Waits until the device heard `frames` more frames.
    void Hear(uint64_t frames) {
        MacSoundMix* device = globals->Device();
        const uint64_t want = device->NullBytesRendered() + 4 * frames;
        while (device->NullBytesRendered() < want) device->WaitNullBytes(want, 1000);
    }
    // What it heard, once it is closed.
    Frames Close() {
        globals->ShutDownMixer();
        globals.reset();
        int rate = 0;
        Frames heard = Decode(wav, &rate);
        fs::remove(wav);
        EXPECT_EQ(rate, kRate);
        return heard;
    }
    ~Device() {
        MicrophoneManager::Install(nullptr);
        IAudioDeviceSystem::install(nullptr);
    }
    std::string wav;
    std::unique_ptr<NullDeviceGlobals> globals;
};

std::unique_ptr<MoviePlay> Movie(SecurityContext* context) {
    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.ShowFrame();
    auto m = std::make_unique<MoviePlay>(writer.Finish(false));
    context->url = "http://127.0.0.1/movie.dwz";
    m->in().SetSecurityContext(context, context);
    return m;
}

TEST(LegacyMicrophone, GetAndNamesGiveThePlayersMicrophone) {
    Device device;
    SecurityContext context;
    auto m = Movie(&context);
    const Lines traced = m->Run(
        "", Set("mic", Method("Microphone", "get", {})) +
                TraceAll({Get("mic.index"), Get("mic.name"), Get("mic.rate"), Get("mic.muted"), Get("mic.gain"),
                          Get("Microphone.names.length"), Get("Microphone.names.0"), Method("Microphone", "get", {"5"}),
                          Method("Microphone", "get", {"0"}) + Get("mic") + "strictEquals\n"}) +
                SetMember("mic", "rate", "push 44\n") + Trace(Get("mic.rate")));
    EXPECT_EQ(traced, (Lines{"0", CSyntheticAudioDevices::kMicrophoneName, "8", "false", "50", "1",
                             CSyntheticAudioDevices::kMicrophoneName, "null", "true", "8"}));
    device.Close();
}

// "stage" in any case, or -2, gives a new object of the stage's microphone at each lookup; any
// other name is the default device.
TEST(LegacyMicrophone, EachLookupOfTheStageIsANewObjectOfTheStagesMicrophone) {
    Device device;
    SecurityContext context;
    auto m = Movie(&context);
    const std::string index = "push \"index\"\ngetMember\n";
    const Lines traced =
        m->Run("", Set("stage", Method("Microphone", "get", {"\"Stage\""})) +
                       TraceAll({Get("stage.index"), Get("stage.name"), Get("stage.rate"), Get("stage.muted"),
                                 Method("Microphone", "get", {"\"STAGE\""}) + Get("stage") + "strictEquals\n",
                                 Method("Microphone", "get", {"-2"}) + index,
                                 Method("Microphone", "get", {"\"studio\""}) + index}));
    EXPECT_EQ(traced, (Lines{"-2", "StageMicrophone", "44", "false", "false", "-2", "0"}));
    device.Close();
}

}  // namespace

// The device's one object stays itself after script let go of it and many collections ran; what
// the rounds hand the natives and what they make (the names arrays) is collected.
TEST(LegacyMicrophone, TheDevicesObjectStaysWhileWhatTheNativesAreGivenAndMakeIsCollected) {
    constexpr int kRounds = 2000;
    Device device;
    SecurityContext context;
    auto m = Movie(&context);
    ScriptHeap& heap = m->in().Heap();
    const std::string round = Get("Microphone.names") + "pop\n" +
                              Method("Microphone", "get", {"@" + New("Object", {})}) +
                              "push \"name\"\ngetMember\npop\n";
    const size_t grown = legacycode::ObjectsKeptBy(heap, [&] {
        EXPECT_EQ(m->Run("", Set("mic", Method("Microphone", "get", {})) + SetMember("mic", "tag", "push \"mine\"\n") +
                                 Set("mic", "push undefined\n") + legacycode::Rounds(round, kRounds)),
                  Lines{});
    });
    // Kept for good, each round would leave two objects.
    EXPECT_LT(grown, static_cast<size_t>(kRounds / 2));
    EXPECT_EQ(m->Run("", Trace(Method("Microphone", "get", {}) + "push \"tag\"\ngetMember\n")), Lines{"mine"});
    device.Close();
}
