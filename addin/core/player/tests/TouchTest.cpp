// The touch input mode and the supported gestures, with and without platform touch support.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/player/testing/PlayerHooksEnvironment.h"

namespace {

class TouchPlayer : public CorePlayer {
public:
    explicit TouchPlayer(bool touch, uint32_t mask = 0)
        : CorePlayer(nullptr, nullptr, nullptr), m_touch(touch), m_mask(mask) {}
    bool PlatformSupportsTouch() override { return m_touch; }
    uint32_t SupportedInputMask() override { return m_mask; }
    void SetPlatformGestureFlag(bool on) override { gestureFlag = on; }

    bool gestureFlag = false;

private:
    bool m_touch;
    uint32_t m_mask;
};

TEST(TouchTest, InputModeFollowsPlatformSupportAndMask) {
    TouchPlayer none(false);
    EXPECT_FALSE(none.SetInputMode(1));
    EXPECT_EQ(none.inputMode, 0);
    EXPECT_TRUE(none.SetInputMode(0));
    EXPECT_EQ(none.GetMaxTouchPoints(), 0);
    TouchPlayer masked(false, 1);
    EXPECT_TRUE(masked.SetInputMode(1));
    EXPECT_EQ(masked.GetInputMode(), 0);  // no touch: reads 0
    TouchPlayer touch(true);
    EXPECT_TRUE(touch.SetInputMode(2));
    EXPECT_EQ(touch.GetInputMode(), 2);
    EXPECT_EQ(touch.GetMaxTouchPoints(), 5);
}

TEST(TouchTest, GesturesAreBuiltOnceAndReturnedAsCopies) {
    TouchPlayer player(true, 2);
    std::vector<std::string> gestures;
    ASSERT_TRUE(player.GetSupportedGestures(&gestures));
    EXPECT_EQ(gestures, (std::vector<std::string>{"gestureSwipe", "gestureZoom", "gesturePan", "gestureRotate",
                                                  "gestureTwoFingerTap", "gesturePressAndTap"}));
    gestures.clear();
    std::vector<std::string> again;
    ASSERT_TRUE(player.GetSupportedGestures(&again));
    EXPECT_EQ(again.size(), 6u);
    const std::vector<std::string> two{"gesturePan", "gestureZoom"};
    player.SetSupportedGestures(&two);
    ASSERT_TRUE(player.GetSupportedGestures(&again));
    EXPECT_EQ(again, two);
    EXPECT_TRUE(player.gestureFlag);
    player.SetSupportedGestures(nullptr);
    EXPECT_FALSE(player.GetSupportedGestures(&again));
    EXPECT_TRUE(player.gestureFlag);
    TouchPlayer noTouch(false, 2);
    EXPECT_FALSE(noTouch.GetSupportedGestures(&again));
}

}  // namespace
