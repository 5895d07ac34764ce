// Quality names to antialiasing levels and bitmap switches, and the names read back.
#include <gtest/gtest.h>

#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/player/testing/PlayerHooksEnvironment.h"

namespace {

class ViewPlayer : public CorePlayer {
public:
    ViewPlayer() : CorePlayer(nullptr, nullptr, nullptr) {}
    void ResizeView(DisplayList*, int32_t redrawKind) override {
        ++resizes;
        lastRedrawKind = redrawKind;
    }
    int32_t resizes = 0;
    int32_t lastRedrawKind = 0;
};

TEST(QualityTest, NamesSetLevelAndSwitchesAndReadBackByLevel) {
    struct Case {
        const char* name;
        int32_t level;
        bool automatic, best, linear;
        const char* readBack;
    };
    const Case cases[] = {
        {"LOW", 0, false, false, false, "LOW"},          {"medium", 1, false, false, false, "MEDIUM"},
        {"High", 2, false, false, false, "HIGH"},        {"AUTOLOW", 0, true, false, false, "LOW"},
        {"autoMedium", 1, true, false, false, "MEDIUM"}, {"AUTOHIGH", 2, true, false, false, "HIGH"},
        {"best", 2, false, true, false, "BEST"},         {"8x8", 3, false, true, false, "8X8"},
        {"16X16", 4, false, true, false, "16X16"},       {"8X8LINEAR", 3, false, true, true, "8X8"},
        {"16x16linear", 4, false, true, true, "16X16"},
    };
    for (const Case& c : cases) {
        ViewPlayer player;
        player.SetQuality("AUTOLOW");
        const int32_t before = player.resizes;
        ASSERT_TRUE(player.SetQuality(c.name)) << c.name;
        EXPECT_EQ(player.quality, c.level) << c.name;
        EXPECT_EQ(player.autoQuality, c.automatic) << c.name;
        EXPECT_EQ(player.best, c.best) << c.name;
        EXPECT_EQ(player.linearQuality, c.linear) << c.name;
        EXPECT_STREQ(player.GetQualityName(), c.readBack) << c.name;
        EXPECT_EQ(player.resizes, before + 1) << c.name;
        EXPECT_EQ(player.lastRedrawKind, 2) << c.name;
    }
}

TEST(QualityTest, UnknownNamesChangeNothing) {
    const char* const names[] = {"", "HIGHEST", "HIG", "4X4", "\xC4\xB1GH", nullptr};
    for (const char* name : names) {
        ViewPlayer player;
        player.SetQuality("MEDIUM");
        EXPECT_FALSE(player.SetQuality(name));
        EXPECT_EQ(player.quality, 1);
        EXPECT_EQ(player.resizes, 1);
    }
    ViewPlayer player;
    player.quality = 7;
    EXPECT_EQ(player.GetQualityName(), nullptr);
}

// Automatic quality: frames that overrun their interval drop high quality to low once enough
// frames and calls have passed, and the stage is scaled again at the switch only.
TEST(QualityTest, SlowFramesDropAutomaticQualityAndTheStageIsScaledAgain) {
    constexpr int32_t kOverrunMs = 1000;
    class SlowPlayer final : public ViewPlayer {
    public:
        int32_t GetTime() override { return tickStartTime + kOverrunMs; }
    };
    SlowPlayer player;
    player.SetQuality("AUTOHIGH");
    const int32_t before = player.resizes;
    int32_t switchedAt = -1;
    for (int32_t call = 0; call < 30; ++call) {
        player.AutoAdjustQuality();
        if (switchedAt < 0 && player.quality != CorePlayer::kQualityHigh) switchedAt = call;
    }
    EXPECT_EQ(player.quality, CorePlayer::kQualityLow);
    EXPECT_EQ(switchedAt, 4);  // more than 3 frames counted before it
    EXPECT_EQ(player.resizes, before + 1);
    EXPECT_EQ(player.lastRedrawKind, CorePlayer::kRedrawAll);
}

TEST(QualityTest, ToggleGoesHighThenLowKeepingBest) {
    ViewPlayer player;
    player.SetQuality("MEDIUM");
    player.ToggleQuality(player.GetDisplayList());
    EXPECT_STREQ(player.GetQualityName(), "HIGH");
    player.ToggleQuality(player.GetDisplayList());
    EXPECT_STREQ(player.GetQualityName(), "LOW");
    player.SetQuality("16X16LINEAR");
    player.ToggleQuality(player.GetDisplayList());
    EXPECT_EQ(player.quality, 2);
    EXPECT_TRUE(player.best);
    EXPECT_FALSE(player.linearQuality);
    EXPECT_FALSE(player.autoQuality);
    EXPECT_EQ(player.resizes, 5);
}

}  // namespace
