// Microphone, Camera and Capabilities through the profiles a player's factory makes, from compiled
// script: the microphone of an index as one object, a refused enhanced microphone that leaves the
// enhanced mode alone, the touch-screen kinds' names, and a factory set on the host that the
// classes use.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "audiodevices/SyntheticAudioDevices.h"
#include "avcapture/SyntheticCamera.h"
#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/capture/EnhancedMicrophoneManager.h"
#include "core/capture/MicrophoneManager.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/profiles/DeviceProfiles.h"
#include "zvmglue/profiles/PlayerProfileFactory.h"

namespace {

class AdminGlobals : public CoreGlobals {
public:
    AdminGlobals() { SetInstance(this); }
    ~AdminGlobals() override { SetInstance(nullptr); }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

class TouchProfile final : public CapabilitiesProfile {
public:
    TouchProfile(PlayerZvmCore* host, int32_t kind) : CapabilitiesProfile(host), m_kind(kind) {}

protected:
    int32_t TouchscreenKind() override { return m_kind; }

private:
    int32_t m_kind;
};

// The player's profiles with a touch screen of the kind given.
class TouchFactory final : public PlayerProfileFactory {
public:
    explicit TouchFactory(int32_t kind) : m_kind(kind) {}
    std::unique_ptr<CapabilitiesProfile> CreateCapabilitiesProfile(PlayerZvmCore* host) override {
        return std::make_unique<TouchProfile>(host, m_kind);
    }

private:
    int32_t m_kind;
};

struct SyntheticDevices {
    SyntheticDevices() {
        IAudioDeviceSystem::install(std::make_shared<CSyntheticAudioDevices>());
        avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    }
    ~SyntheticDevices() {
        MicrophoneManager::Install(nullptr);
        IAudioDeviceSystem::install(nullptr);
    }
};

const char* kMicrophones =
    "import zorvel.media.Camera;\n"
    "import zorvel.media.Microphone;\n"
    "var first: Microphone = Microphone.getMicrophone();\n"
    "trace('supported', Microphone.isSupported, Camera.isSupported);\n"
    "trace('names', Microphone.names.length, Microphone.names[0] == first.name);\n"
    "trace('same', first == Microphone.getMicrophone(0), first == Microphone.getMicrophone(-7));\n"
    "trace('none', Microphone.getMicrophone(Microphone.names.length), Microphone.getMicrophone(int.MAX_VALUE));\n"
    "trace('cameras', Camera.getCamera() != Camera.getCamera(), Camera.getCamera('no such') == null);\n";

}  // namespace

// The default index is the first device; each index has one object while the player keeps its
// devices; an index past the list has none; each getCamera is a new object.
TEST(DeviceProfiles, AMicrophoneOfAnIndexIsOneObjectAndAnIndexPastTheListIsNull) {
    SyntheticDevices devices;
    ScriptRun result = RunPrograms({kMicrophones});
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    const std::vector<std::string> expected{"supported true true", "names 1 true", "same true true", "none null null",
                                            "cameras true true"};
    EXPECT_EQ(result.lines, expected);
}

// A refused enhanced microphone answers null before the mode is touched: the enhanced audio the
// first program switched on stays on.
TEST(DeviceProfiles, ARefusedEnhancedMicrophoneLeavesTheEnhancedModeAlone) {
    SyntheticDevices devices;
    AdminGlobals globals;
    globals.mutableSettings().useEnhancedAudio = true;
    bool enhancedAfter = false;
    ScriptRunOptions options;
    options.beforeEach = [&](PlayerZvmCore*, size_t index) {
        if (index == 1) globals.mutableSettings().useEnhancedAudio = false;
    };
    options.after = [&](PlayerZvmCore*) { enhancedAfter = EnhancedMicrophoneManager::Get().IsEnhanced(); };
    ScriptRun result = RunPrograms({"import zorvel.media.Microphone;\n"
                                    "trace('allowed', Microphone.getEnhancedMicrophone() != null);\n",
                                    "import zorvel.media.Microphone;\n"
                                    "trace('refused', Microphone.getEnhancedMicrophone());\n"},
                                   options);
    EnhancedMicrophoneManager::Get().SetUseEnhanced(false);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    EXPECT_EQ(result.lines, (std::vector<std::string>{"allowed true", "refused null"}));
    EXPECT_TRUE(enhancedAfter);
}

TEST(DeviceProfiles, TheTouchScreenKindNamesTheTouchscreenType) {
    const struct {
        int32_t kind;
        const char* expected;
    } cases[] = {{0, "none"}, {1, "finger"}, {2, "stylus"}, {3, "none"}, {-1, "none"}};
    for (const auto& c : cases) {
        TouchFactory factory(c.kind);
        ScriptRunOptions options;
        options.before = [&](PlayerZvmCore* core) { core->SetProfileFactory(&factory); };
        ScriptRun result = RunPrograms({"import zorvel.system.Capabilities;\n"
                                        "trace(Capabilities.touchscreenType);\n"},
                                       options);
        ASSERT_TRUE(result.booted);
        EXPECT_EQ(result.lines, std::vector<std::string>{c.expected}) << "kind " << c.kind;
    }
}

// A device's one script object outlives the script's last reference to it (made in a function,
// counted once in an Array and let go, then collections): the next getMicrophone is that object,
// with what script set on it, not a freed one.
TEST(DeviceProfiles, AMicrophoneNoScriptHoldsIsStillTheDevicesObject) {
    SyntheticDevices devices;
    const char* kLetGo = "import zorvel.media.Microphone;\n"
                         "function letGo(): void {\n"
                         "    var m: Microphone = Microphone.getMicrophone();\n"
                         "    m.gain = 33;\n"
                         "    var held: Array = [m];\n"
                         "    held.length = 0;\n"
                         "}\n"
                         "letGo();\n";
    const char* kAgain = "import zorvel.media.Microphone;\n"
                         "trace('again', Microphone.getMicrophone().gain);\n";
    ScriptRun result = RunPrograms({kLetGo, kAgain, kAgain});
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    EXPECT_EQ(result.lines, (std::vector<std::string>{"again 33", "again 33"}));
}
