// The Microphone script class's settings reach the device and read back as the device keeps them:
// codec names in any case, rates snapped, ranges clamped; an unknown codec is an error event and
// a null one a TypeError.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "audiodevices/SyntheticAudioDevices.h"
#include "core/capture/MicrophoneManager.h"

namespace {

const char* kSettings =
    "import zorvel.events.ErrorEvent;\n"
    "import zorvel.media.Microphone;\n"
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
    "var none: Microphone = new Microphone();\n"
    "none.gain = 70;\n"
    "trace('none', none.gain, none.codec, none.activityLevel);\n";

}  // namespace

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
                                            "none 0 null 0"};
    EXPECT_EQ(result.lines, expected);
}
