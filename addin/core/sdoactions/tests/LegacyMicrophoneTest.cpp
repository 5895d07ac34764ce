// A legacy movie finds the player's microphone through Microphone.get and Microphone.names, and
// a clip given it with attachAudio plays its sound locally through the mixer, at the clip's
// volume: the mixer's null device hears the microphone's 440 Hz tone, until the clip lets it go
// or goes itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "CollectedRounds.h"
#include "MoviePlay.h"
#include "NativeCalls.h"
#include "NullDeviceSound.h"
#include "audiodevices/SyntheticAudioDevices.h"
#include "core/SecurityContext.h"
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

// The loopback's tone (it stands in for the microphone's own sound).
constexpr double kLoopbackToneHz = 440;
constexpr double kLoopbackToneAmplitude = 8000;

// The microphone's tone as the device would hear it at `volume` percent, frame `i` of 44.1 kHz
// after a start at `phase` (in frames).
double Tone(long i, double phase, int volume) {
    return kLoopbackToneAmplitude * volume / 100.0 *
           std::sin(2 * std::numbers::pi * kLoopbackToneHz * (double(i) + phase) / kRate);
}

// The largest difference of the left channel from the tone over [from, to), the tone's phase
// chosen (in tenths of a frame over one period) to fit best.
double Misfit(const Frames& heard, long from, long to, int volume) {
    double best = 1e9;
    const double period = kRate / kLoopbackToneHz;
    for (double phase = 0; phase < period; phase += 0.1) {
        double worst = 0;
        for (long i = from; i < to && worst < best; ++i)
            worst = std::max(worst, std::abs(heard[size_t(2 * i)] - Tone(i, phase, volume)));
        best = std::min(best, worst);
    }
    return best;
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

// The clip "a" at volume 40 plays the microphone; then the clip lets it go (attachAudio(null)) or
// is removed, and from then on nothing is heard.
TEST(LegacyMicrophone, AClipPlaysTheMicrophoneAtItsVolumeUntilItLetsGoOrGoes) {
    struct Case {
        const char* name;
        std::string end;
    };
    const Case cases[] = {
        {"let go", Method("_root.a", "attachAudio", {"null"}) + "pop\n"},
        {"removed", Method("_root.a", "removeMovieClip", {}) + "pop\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device device;
        {
            SecurityContext context;
            auto m = Movie(&context);
            m->Run("", Method("_root", "createEmptyMovieClip", {"\"a\"", "1"}) + "pop\n" +
                           Set("s", New("Sound", {"@" + Get("_root.a")})) + Method("s", "setVolume", {"40"}) + "pop\n" +
                           Method("_root.a", "attachAudio", {"@" + Method("Microphone", "get", {})}) + "pop\n");
            device.Hear(kRate);
            m->Run("", c.end);
            m->player.ServiceIdleClients();
            device.Hear(kRate / 2);
        }
        const Frames heard = device.Close();
        const long frames = long(heard.size() / 2);
        const long loud = Loud(heard);
        ASSERT_GE(loud, 0);
        // A tenth of a second after the start (the sound fades in) for half a second: the tone at
        // 40 %, within what interpolating the device's 8 kHz up to 44.1 kHz moves a sample.
        ASSERT_GT(frames, loud + kRate);
        EXPECT_LE(Misfit(heard, loud + kRate / 10, loud + kRate * 6 / 10, 40), 80);
        // The last fifth of a second is silent.
        long noisy = 0;
        for (long i = frames - kRate / 5; i < frames; ++i) noisy += std::abs(heard[size_t(2 * i)]) > 2;
        EXPECT_EQ(noisy, 0);
    }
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
