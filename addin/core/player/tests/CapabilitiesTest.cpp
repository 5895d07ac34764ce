// The capability record as the server string and as the capabilities object's properties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerCapabilities.h"
#include "core/player/testing/PlayerHooksEnvironment.h"

namespace {

class PlatformPlayer : public CorePlayer {
public:
    PlatformPlayer() : CorePlayer(nullptr, nullptr, nullptr) {}
    std::string PlatformServerStringPart() override {
        return "&M=Velnor Macintosh&R=1920x1080&COL=color&AR=1.0&OS=Mac OS 10.15.7&ARCH=x86&L=en&PR32=f&PR64=t";
    }
    bool LocalFileReadDisabled(SecurityContext*) override { return localFiles; }
    int32_t ScreenDPI() override { return 144; }
    bool localFiles = false;
};

class Recorder : public CapabilitiesSink {
public:
    void SetString(const char* name, const char* value) override { set.push_back(std::string(name) + "=" + value); }
    void SetBool(const char* name, bool value) override { set.push_back(std::string(name) + (value ? "=t" : "=f")); }
    void SetNumber(const char* name, double value) override {
        set.push_back(std::string(name) + "=" + std::to_string(static_cast<int>(value)));
    }
    std::vector<std::string> set;
};

TEST(CapabilitiesTest, ServerStringWithDefaults) {
    PlatformPlayer player;
    player.BuildServerString();
    EXPECT_EQ(player.serverString, "A=t&SA=t&SV=t&EV=t&MP3=t&AE=t&VE=t&ACC=f&PR=t&SP=f&SB=t&RP=t&PM=t&DEB=f"
                                   "&V=MAC%202020%2C10%2C3%2C64&M=Velnor%20Macintosh&R=1920x1080&COL=color&AR=1.0"
                                   "&OS=Mac%20OS%2010.15.7&ARCH=x86&L=en&PR32=f&PR64=t"
                                   "&PT=StandAlone&AVD=f&LFD=f&WD=t&TLS=t&ML=5.1&DP=144");
    player.localFiles = true;
    player.BuildServerString();
    EXPECT_NE(player.serverString.find("&LFD=t&"), std::string::npos);
}

TEST(CapabilitiesTest, ObjectPropertiesInOrder) {
    PlatformPlayer player;
    player.localFiles = true;
    PlayerCapabilities record;
    player.FormatServerString(&record, &player.serverString);
    Recorder object;
    player.FillCapabilities(record, &object);
    ASSERT_EQ(object.set.size(), 24u);
    EXPECT_EQ(object.set[0].rfind("serverString=A=t&", 0), 0u);
    EXPECT_EQ(object.set[1], "version=MAC 2020,10,3,64");
    EXPECT_EQ(object.set[2], "hasAudio=t");
    EXPECT_EQ(object.set[15], "isDebugger=f");
    EXPECT_EQ(object.set[16], "playerType=StandAlone");
    EXPECT_EQ(object.set[18], "localFileReadDisable=t");
    EXPECT_EQ(object.set[21], "maxLevelIDC=5.1");
    EXPECT_EQ(object.set[22], "isEmbeddedInQuiblet=f");
    EXPECT_EQ(object.set[23], "screenDPI=144");
    player.FillCapabilities(record, nullptr);
}

}  // namespace
