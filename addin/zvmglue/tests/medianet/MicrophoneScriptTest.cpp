// The Microphone script class's settings reach the device and read back as the device keeps them:
// codec names in any case, rates snapped, ranges clamped; an unknown codec is an error event and
// a null one a TypeError.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "audiodevices/SyntheticAudioDevices.h"
#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/capture/EchoCancellingEngine.h"
#include "core/capture/EnhancedMicrophoneManager.h"
#include "core/capture/MicrophoneManager.h"
#include "core/privacyui/PrivacyManager.h"
#include "zvmglue/medianet/CameraGlue.h"
#include "zvmglue/medianet/ScriptConnection.h"
#include "zvmglue/medianet/SharedObjectGlue.h"

namespace {

const char* kEnhanced = "import zorvel.media.Microphone;\n"
                        "import zorvel.media.MicrophoneEnhancedOptions;\n"
                        "var m: Microphone = Microphone.getMicrophone();\n"
                        "trace('plain', m.enhancedOptions);\n"
                        "m = Microphone.getEnhancedMicrophone();\n"
                        "var o: MicrophoneEnhancedOptions = m.enhancedOptions;\n"
                        "trace('enhanced', o.mode, o.echoPath, o.nonLinearProcessing);\n"
                        "o.mode = 'HALFduplex'; o.echoPath = 512; o.nonLinearProcessing = false;\n"
                        "m.enhancedOptions = o;\n"
                        "o = m.enhancedOptions;\n"
                        "trace('set', o.mode, o.echoPath, o.nonLinearProcessing);\n"
                        "o.mode = 'half';\n"
                        "try { m.enhancedOptions = o; } catch (e: ArgumentError) { trace('mode', e.errorID); }\n"
                        "m.noiseSuppressionLevel = 0;\n"
                        "m = Microphone.getMicrophone(0);\n"
                        "trace('off', m.enhancedOptions);\n";

// The process's globals for the time of one test, with the administrator's settings it sets.
class AdminGlobals : public CoreGlobals {
public:
    AdminGlobals() { SetInstance(this); }
    ~AdminGlobals() override { SetInstance(nullptr); }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

const char* kSettings =
    "import zorvel.events.ErrorEvent;\n"
    "import zorvel.media.Microphone;\n"
    "import zorvel.media.SoundTransform;\n"
    "var m: Microphone = Microphone.getMicrophone();\n"
    "trace('start', m.codec, m.rate, m.gain, m.framesPerPacket, m.encodeQuality, m.silenceLevel,\n"
    "      m.silenceTimeout, m.activityLevel, m.useEchoSuppression);\n"
    "m.codec = 'Speex';\n"
    "m.rate = 11;\n"
    "m.framesPerPacket = 12;\n"
    "m.encodeQuality = 0;\n"
    "m.noiseSuppressionLevel = 4;\n"
    "m.enableVAD = false;\n"
    "trace('speex', m.codec, m.rate, m.framesPerPacket, m.encodeQuality, m.noiseSuppressionLevel, m.enableVAD);\n"
    "m.addEventListener(ErrorEvent.ERROR, function (e: ErrorEvent): void { trace('error', e.text); });\n"
    "m.codec = 'opus';\n"
    "try { m.codec = null; } catch (e: TypeError) { trace('null', e.errorID); }\n"
    "m.gain = 250;\n"
    "m.setSilenceLevel(120, -5);\n"
    "m.setUseEchoSuppression(true);\n"
    "trace('settings', m.codec, m.gain, m.silenceLevel, m.silenceTimeout, m.useEchoSuppression);\n"
    "var t: SoundTransform = m.soundTransform;\n"
    "trace('transform', t.volume, t.leftToLeft, t.leftToRight, t.rightToLeft, t.rightToRight);\n"
    "t.volume = 0.5; t.leftToRight = 0.25;\n"
    "trace('unchanged', m.soundTransform.volume, m.soundTransform == m.soundTransform);\n"
    "m.soundTransform = t;\n"
    "trace('set', m.soundTransform.volume, m.soundTransform.leftToRight, m.soundTransform.rightToRight);\n"
    "try { m.soundTransform = null; } catch (e: TypeError) { trace('null transform', e.errorID); }\n"
    "var none: Microphone = new Microphone();\n"
    "none.gain = 70;\n"
    "none.soundTransform = t;\n"
    "trace('none', none.gain, none.codec, none.activityLevel, none.soundTransform.volume);\n";

const char* kSampleData = "import zorvel.events.SampleDataEvent;\n"
                          "import zorvel.media.Microphone;\n"
                          "var m: Microphone = Microphone.getMicrophone();\n"
                          "var n: int = 0;\n"
                          "var last: Number = -1;\n"
                          "function onSamples(e: SampleDataEvent): void {\n"
                          "    var count: int = e.data.length / 4;\n"
                          "    var peak: Number = 0;\n"
                          "    var from: uint = e.data.position;\n"
                          "    for (var i: int = 0; i < count; i++) { var v: Number = Math.abs(e.data.readFloat()); if "
                          "(v > peak) peak = v; }\n"
                          "    n++;\n"
                          "    trace('samples', count > 0, from, peak > 0.2 && peak < 0.3, e.position > last);\n"
                          "    last = e.position;\n"
                          "    if (n == 3) {\n"
                          "        m.removeEventListener(SampleDataEvent.SAMPLE_DATA, onSamples);\n"
                          "        trace('removed', m.activityLevel);\n"
                          "    }\n"
                          "}\n"
                          "trace('before', m.activityLevel);\n"
                          "m.addEventListener(SampleDataEvent.SAMPLE_DATA, onSamples);\n";

// The sample listener keeps the capture running; the first "activity" ends it.
const char* kActivity = "import zorvel.events.ActivityEvent;\n"
                        "import zorvel.events.SampleDataEvent;\n"
                        "import zorvel.media.Microphone;\n"
                        "var m: Microphone = Microphone.getMicrophone();\n"
                        "var samples: int = 0;\n"
                        "function onSamples(e: SampleDataEvent): void { samples++; }\n"
                        "function onActivity(e: ActivityEvent): void {\n"
                        "    trace('activity', e.target == m, e.activating, e.bubbles);\n"
                        "    m.removeEventListener(ActivityEvent.ACTIVITY, onActivity);\n"
                        "    m.removeEventListener(SampleDataEvent.SAMPLE_DATA, onSamples);\n"
                        "}\n"
                        "m.setSilenceLevel(1, 1000);\n"
                        "m.addEventListener(ActivityEvent.ACTIVITY, onActivity);\n"
                        "m.addEventListener(SampleDataEvent.SAMPLE_DATA, onSamples);\n";

// Runs the player's stream step until a line starting with that text was traced.
void StepUntilTraced(PlayerZvmCore* core, const std::string& start) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::none_of(CurrentLines().begin(), CurrentLines().end(),
                        [&](const std::string& line) { return line.rfind(start, 0) == 0; })) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << ::testing::PrintToString(CurrentLines());
        const uint64_t seen = StreamActivityCount();
        DeliverStreamNotices(core);
        WaitForStreamActivityAfter(seen, 10);
    }
}

}  // namespace

// The device's tone wakes the microphone: script hears "activity" with activating true, once,
// on the object it got.
TEST(MicrophoneScript, TheDevicesToneRaisesActivity) {
    IAudioDeviceSystem::install(std::make_shared<CSyntheticAudioDevices>());
    ScriptRunOptions options;
    options.after = [](PlayerZvmCore* core) { StepUntilTraced(core, "activity"); };
    ScriptRun result = RunPrograms({kActivity}, options);
    MicrophoneManager::Install(nullptr);
    IAudioDeviceSystem::install(nullptr);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    EXPECT_EQ(result.lines, std::vector<std::string>{"activity true true false"});
}

// A "sampleData" listener alone starts the capture: the device's tone arrives as floats from the
// array's start at rising positions; without the listener the capture stops.
TEST(MicrophoneScript, SampleDataListenersHearTheDevicesTone) {
    IAudioDeviceSystem::install(std::make_shared<CSyntheticAudioDevices>());
    ScriptRunOptions options;
    options.after = [](PlayerZvmCore* core) { StepUntilTraced(core, "removed"); };
    ScriptRun result = RunPrograms({kSampleData}, options);
    MicrophoneManager::Install(nullptr);
    IAudioDeviceSystem::install(nullptr);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    const std::vector<std::string> expected{"before -1", "samples true 0 true true", "samples true 0 true true",
                                            "samples true 0 true true", "removed -1"};
    EXPECT_EQ(result.lines, expected);
}

// getEnhancedMicrophone switches enhanced audio on when the administrator allows it, and
// getMicrophone off again; the options read back what was set, in the names the class gives them.
TEST(MicrophoneScript, EnhancedOptionsFollowTheEnhancedMicrophone) {
    IAudioDeviceSystem::install(std::make_shared<CSyntheticAudioDevices>());
    AdminGlobals globals;
    globals.mutableSettings().useEnhancedAudio = true;
    ScriptRunOptions options;
    ScriptRun allowed = RunPrograms({kEnhanced}, options);
    globals.mutableSettings().useEnhancedAudio = false;
    ScriptRun refused =
        RunPrograms({"import zorvel.media.Microphone;\ntrace(Microphone.getEnhancedMicrophone());\n"}, options);
    // What reached the engine: half duplex, the echo path kept, the denoiser off with level 0.
    const EchoCancellingEngine::Options engine = EnhancedMicrophoneManager::Get().EngineOptions();
    EnhancedMicrophoneManager::Get().SetEngineOptions(EchoCancellingEngine::Options{});
    MicrophoneManager::Install(nullptr);
    IAudioDeviceSystem::install(nullptr);
    ASSERT_TRUE(allowed.booted);
    EXPECT_EQ(allowed.uncaught, 0);
    const std::vector<std::string> expected{"plain null", "enhanced fullDuplex 128 true", "set halfDuplex 128 false",
                                            "mode 2008", "off null"};
    EXPECT_EQ(allowed.lines, expected);
    EXPECT_FALSE(EnhancedMicrophoneManager::Get().IsEngineRunning());
    EXPECT_EQ(refused.lines, std::vector<std::string>{"null"});
    EXPECT_EQ(engine.mode, 2);
    EXPECT_EQ(engine.echoPath, 128);
    EXPECT_FALSE(engine.nonLinearProcessing);
    EXPECT_FALSE(engine.noiseSuppression);
}

TEST(MicrophoneScript, SettingsReachTheDeviceAndAnUnknownCodecIsAnErrorEvent) {
    IAudioDeviceSystem::install(std::make_shared<CSyntheticAudioDevices>());
    ScriptRunOptions options;
    ScriptRun result = RunPrograms({kSettings}, options);
    MicrophoneManager::Install(nullptr);
    IAudioDeviceSystem::install(nullptr);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    const std::vector<std::string> expected{"start nellymoser 8 50 2 6 10 2000 -1 false",
                                            "speex speex 16 8 0 0 false",
                                            "error The codec string was unknown.",
                                            "null 2007",
                                            "settings speex 100 100 0 true",
                                            "transform 1 1 0 0 1",
                                            "unchanged 1 false",
                                            "set 0.5 0.25 1",
                                            "null transform 2007",
                                            "none 0 null 0 1"};
    EXPECT_EQ(result.lines, expected);
}

// Once the participant refused the camera and microphone, the microphone reads muted, twice
// alike, with activity -1; before, it is not muted.
TEST(MicrophoneScript, ARefusedMicrophoneIsMutedWithActivityMinusOne) {
    IAudioDeviceSystem::install(std::make_shared<CSyntheticAudioDevices>());
    const char* read = "import zorvel.media.Microphone;\n"
                       "var m: Microphone = Microphone.getMicrophone();\n"
                       "trace(m.muted, m.muted, m.activityLevel);\n";
    ScriptRunOptions options;
    // The player's own content is never refused.
    options.remote = true;
    options.beforeEach = [](PlayerZvmCore* core, size_t index) {
        if (index == 1) SharedObjectBinding::For(core)->privacy()->SetMediaState(PrivacyManager::kDenied);
    };
    ScriptRun result = RunPrograms({read, read}, options);
    MicrophoneManager::Install(nullptr);
    IAudioDeviceSystem::install(nullptr);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    EXPECT_EQ(result.lines, (std::vector<std::string>{"false false -1", "true true -1"}));
}

// Switching enhanced audio closes the device's instance: from version 12 the object that stood for
// it hears "Microphone.Unavailable" once at the next step, for each switch; older content hears
// nothing.
TEST(MicrophoneScript, SwitchingEnhancedAudioMakesTheMicrophoneUnavailableFromVersion12) {
    IAudioDeviceSystem::install(std::make_shared<CSyntheticAudioDevices>());
    AdminGlobals globals;
    globals.mutableSettings().useEnhancedAudio = true;
    const char* program = "import zorvel.events.StatusEvent;\n"
                          "import zorvel.media.Microphone;\n"
                          "var m: Microphone = Microphone.getMicrophone();\n"
                          "m.addEventListener(StatusEvent.STATUS, function (e: StatusEvent): void {\n"
                          "    trace('status', e.code, e.level, e.target == m);\n"
                          "});\n"
                          "trace('same', Microphone.getEnhancedMicrophone() == m);\n";
    std::vector<ScriptRun> runs;
    for (int32_t version : {11, 12}) {
        ScriptRunOptions options;
        options.dwzVersion = version;
        options.after = [](PlayerZvmCore* core) {
            TickCameras(core);
            TickCameras(core);
            EnhancedMicrophoneManager::Get().SetUseEnhanced(false);
            TickCameras(core);
        };
        runs.push_back(RunPrograms({program}, options));
    }
    MicrophoneManager::Install(nullptr);
    IAudioDeviceSystem::install(nullptr);
    for (const ScriptRun& run : runs) {
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.uncaught, 0);
    }
    EXPECT_EQ(runs[0].lines, std::vector<std::string>{"same true"});
    const std::vector<std::string> expected{"same true", "status Microphone.Unavailable status true",
                                            "status Microphone.Unavailable status true"};
    EXPECT_EQ(runs[1].lines, expected);
}

// A changed microphone decision reaches each microphone object as a status event at the next
// step, with the muted state as it now stands; nothing is heard without a change.
TEST(MicrophoneScript, ADecisionChangeIsHeardAsMutedOrUnmuted) {
    IAudioDeviceSystem::install(std::make_shared<CSyntheticAudioDevices>());
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [](PlayerZvmCore* core) {
        PrivacyManager* privacy = SharedObjectBinding::For(core)->privacy();
        TickCameras(core);
        privacy->SetMediaState(PrivacyManager::kDenied);
        TickCameras(core);
        TickCameras(core);
        privacy->SetMediaState(PrivacyManager::kAllowed);
        TickCameras(core);
    };
    ScriptRun result = RunPrograms({"import zorvel.media.Microphone;\n"
                                    "import zorvel.events.StatusEvent;\n"
                                    "var m: Microphone = Microphone.getMicrophone();\n"
                                    "m.addEventListener(StatusEvent.STATUS, function (e: StatusEvent): void {\n"
                                    "    trace(e.target == m, e.code, e.level, m.muted, e.bubbles);\n"
                                    "});\n"},
                                   options);
    MicrophoneManager::Install(nullptr);
    IAudioDeviceSystem::install(nullptr);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    EXPECT_EQ(result.lines, (std::vector<std::string>{"true Microphone.Muted status true false",
                                                      "true Microphone.Unmuted status false false"}));
}
