// The capabilities text and the live-player registry of the common player services stand-in.

#include <gtest/gtest.h>

#include "platformplayer/CommonPlayerServices.h"

namespace {

TEST(CommonPlayerServices, CapabilitiesText) {
    CapabilitiesFacts facts;
    facts.displayWidth = 1440;
    facts.displayHeight = 900;
    facts.osMajor = 10;
    facts.osMinor = 15;
    facts.osPatch = 7;
    facts.language = "de";
    EXPECT_EQ(GetOSVersionText(facts, false), "Mac OS 10.15.7");
    EXPECT_EQ(FormatCapabilitiesString(facts),
              "&M=Velnor%20Macintosh&R=1440x900&COL=color&AR=1.0&OS=Mac%20OS%2010.15.7&ARCH=x86&L=de&PR32=t&PR64=t");
}

TEST(CommonPlayerServices, ADeadPlayerStaysDead) {
    int player = 0;
    EXPECT_FALSE(IsPlayerAlive(&player));
    SetPlayerAlive(&player, true);
    EXPECT_TRUE(IsPlayerAlive(&player));
    SetPlayerAlive(&player, false);
    EXPECT_FALSE(IsPlayerAlive(&player));
}

}  // namespace
