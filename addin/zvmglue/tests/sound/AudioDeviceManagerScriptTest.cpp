// AudioDeviceManager from compiled script over a private PulseAudio daemon's null sinks: one
// object for the player, the sinks as device names, a choice that moves the output device with
// its audioOutputChange event, and the range check of the choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "core/testing/InstanceGlobals.h"
#include "platform/osx/sound/MacAudioDeviceManager.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

const char* kChoice =
    "import zorvel.events.AudioOutputChangeEvent;\n"
    "import zorvel.media.AudioDeviceManager;\n"
    "var m: AudioDeviceManager = AudioDeviceManager.getInstance();\n"
    "trace('same', m == AudioDeviceManager.getInstance(), m == AudioDeviceManager.audioDeviceManager,\n"
    "      AudioDeviceManager.isSupported);\n"
    "var names: Array = m.deviceNames;\n"
    "trace('count', names.length, m.selectedDeviceIndex == 0 || m.selectedDeviceIndex == 1);\n"
    "m.addEventListener(AudioOutputChangeEvent.AUDIO_OUTPUT_CHANGE, function (e: AudioOutputChangeEvent): void {\n"
    "    trace('change', e.reason, m.selectedDeviceIndex == other);\n"
    "});\n"
    "var other: int = 1 - m.selectedDeviceIndex;\n"
    "m.selectedDeviceIndex = other;\n"
    "trace('chosen', m.selectedDeviceIndex == other);\n"
    "m.selectedDeviceIndex = other;\n"
    "try { m.selectedDeviceIndex = 2; } catch (e: RangeError) { trace('range', e.errorID); }\n"
    "try { m.selectedDeviceIndex = -1; } catch (e: RangeError) { trace('range', e.errorID); }\n"
    "trace('kept', m.selectedDeviceIndex == other);\n";

const char* kFollow =
    "import zorvel.events.AudioOutputChangeEvent;\n"
    "import zorvel.media.AudioDeviceManager;\n"
    "var m: AudioDeviceManager = AudioDeviceManager.getInstance();\n"
    "trace('count', m.deviceNames.length);\n"
    "m.addEventListener(AudioOutputChangeEvent.AUDIO_OUTPUT_CHANGE, function (e: AudioOutputChangeEvent): void {\n"
    "    trace('change', e.reason);\n"
    "});\n"
    "m.selectedDeviceIndex = 1 - m.selectedDeviceIndex;\n";

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

// The chosen sink goes: the idle step that compares the device list hears it change, announces
// it and moves the output back to the default sink. The comparison is paced by the manager's
// clock (once a second), which the test holds still and then moves on by one period.
TEST(AudioDeviceManagerScript, TheChosenSinkGoingMovesTheOutputToTheDefault) {
    CPulseDaemon daemon{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(daemon.start(&error)) << error;
    const quenth::testpeers::ProgramResult loaded =
        daemon.pactl({"load-module", "module-null-sink", "sink_name=headphones", "rate=44100", "channels=2"});
    ASSERT_EQ(loaded.exit_code, 0) << loaded.errors;
    const std::string module = loaded.output.substr(0, loaded.output.find_first_of("\r\n"));
    ASSERT_EQ(daemon.pactl({"set-default-sink", "speakers"}).exit_code, 0);
    int32_t ticks = 0;
    InstanceGlobals globals;
    AudioDeviceManager::Install(new MacAudioDeviceManager([&ticks] { return ticks; }));
    std::string chosen, afterwards;
    bool heardEarly = true, heard = false, notedEarly = true;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore* core) {
        chosen = MacAudioDeviceManager::GetOutputDevice();
        core->OnIdle();  // compares the list as the script left it
        notedEarly = globals.hardwareChangePending();
        const quenth::testpeers::ProgramResult unloaded = daemon.pactl({"unload-module", module});
        ASSERT_EQ(unloaded.exit_code, 0) << unloaded.errors;
        ASSERT_EQ(daemon.pactl({"list", "short", "sinks"}).output.find("headphones"), std::string::npos);
        // Within the period the list is not compared again.
        ticks += MacAudioDeviceManager::kListPollMs - 1;
        core->OnIdle();
        heardEarly = HasLine(CurrentLines(), "change deviceChange");
        ticks += 1;
        core->OnIdle();
        heard = HasLine(CurrentLines(), "change deviceChange");
        afterwards = MacAudioDeviceManager::GetOutputDevice();
    };
    ScriptRun result = RunPrograms({kFollow}, options);
    AudioDeviceManager::Install(nullptr);
    MacAudioDeviceManager::SelectOutputDevice("");
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    EXPECT_EQ(chosen, "headphones");
    EXPECT_FALSE(heardEarly);
    EXPECT_TRUE(heard);
    EXPECT_TRUE(HasLine(result.lines, "change userSelection"));
    EXPECT_EQ(afterwards, "speakers");
    // The sink that went is a hardware change for the players to tell their content.
    EXPECT_FALSE(notedEarly);
    EXPECT_TRUE(globals.hardwareChangePending());
}

TEST(AudioDeviceManagerScript, TheSinksAreListedAndAChoiceMovesTheOutputDevice) {
    CPulseDaemon daemon{{"module-null-sink sink_name=speakers rate=44100 channels=2",
                         "module-null-sink sink_name=headphones rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(daemon.start(&error)) << error;
    ASSERT_EQ(daemon.pactl({"set-default-sink", "speakers"}).exit_code, 0);
    AudioDeviceManager::Install(new MacAudioDeviceManager());
    std::string published;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore*) { published = MacAudioDeviceManager::GetOutputDevice(); };
    ScriptRun result = RunPrograms({kChoice}, options);
    AudioDeviceManager::Install(nullptr);
    MacAudioDeviceManager::SelectOutputDevice("");
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    // The default sink is selected first; the choice of the other one is announced once, and
    // choosing it again changes nothing.
    const std::vector<std::string> expected{
        "same true true true", "count 2 true", "change userSelection true", "chosen true", "range 1125",
        "range 1125",          "kept true"};
    EXPECT_EQ(result.lines, expected);
    EXPECT_EQ(published, "headphones");
}
