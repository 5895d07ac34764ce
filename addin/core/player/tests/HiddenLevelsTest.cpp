// The player's hidden levels: in the level table beside a content level of the same number, but
// out of every walk content reaches (finding and unloading a level by number, frame steps); a
// reset keeps the library levels and unloads the sound levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlayerFixture.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/testing/WholeMovie.h"
#include "core/splay/ScriptPlayer.h"

namespace {

using HiddenLevelsTest = PlayerTest;

void Push(ScriptPlayer* movie, const std::vector<uint8_t>& bytes) { ASSERT_TRUE(PushWholeMovie(movie, bytes)); }

std::string PathOf(CorePlayer& player, ScriptThread* timeline, char separator) {
    std::string path;
    EXPECT_TRUE(player.GetTargetPath(&path, timeline, separator, false));
    return path;
}

TEST_F(HiddenLevelsTest, HiddenLevelsStandBesideContentLevelsOfTheirNumberOutOfContentsWalks) {
    ClockPlayer player(gc());
    LoadAndStart(&player, MakeMovie(1, 12 << 8));
    const std::vector<uint8_t> threeFrames = MakeMovie(3, 12 << 8);
    ScriptPlayer* content = player.GetOrCreateLevel(player.GetDisplayList(), 1, false, false);
    Push(content, threeFrames);
    ScriptPlayer* sound = player.CreateHiddenLevel(ScriptPlayer::kSoundLevel, 1);
    ScriptPlayer* library = player.CreateHiddenLevel(ScriptPlayer::kLibraryLevel, CorePlayer::kGlobalLevel);
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(player.CreateHiddenLevel(ScriptPlayer::kVisibleLevel, 2), nullptr);
    Push(sound, threeFrames);

    EXPECT_EQ(player.FindLevel(1), content);
    EXPECT_EQ(player.FindLevel(CorePlayer::kGlobalLevel), nullptr);
    EXPECT_EQ(player.LevelOfMovie(sound), -1);
    EXPECT_EQ(player.FindHiddenLevel(ScriptPlayer::kSoundLevel, 1), sound);
    EXPECT_EQ(player.FindHiddenLevel(ScriptPlayer::kLibraryLevel, 1), nullptr);
    EXPECT_EQ(sound->RootObject(), nullptr);
    EXPECT_EQ(library->RootObject(), nullptr);
    for (const char separator : {'.', '/'}) {
        EXPECT_EQ(PathOf(player, sound, separator), "_level1");
        EXPECT_EQ(PathOf(player, library, separator), "_global");
    }

    // Frame steps pass a hidden level by, even a playing one.
    content->Play();
    sound->Play();
    const int32_t soundFrame = sound->CurrentFrame();
    const int32_t contentFrame = content->CurrentFrame();
    player.AdvanceLevels();
    EXPECT_EQ(sound->CurrentFrame(), soundFrame);
    EXPECT_EQ(content->CurrentFrame(), contentFrame + 1);

    // Level 1 by number is content's; a content level is not unloaded as a hidden one.
    player.UnloadHiddenLevel(content);
    EXPECT_EQ(player.FindLevel(1), content);
    EXPECT_TRUE(player.UnloadLevel(1));
    EXPECT_EQ(player.FindLevel(1), nullptr);
    EXPECT_FALSE(player.UnloadLevel(1));
    EXPECT_EQ(player.FindHiddenLevel(ScriptPlayer::kSoundLevel, 1), sound);

    // A reset unloads the sound levels and keeps the library levels with their global objects.
    ScriptPlayerHandle* soundHandle = sound->GetHandle();
    player.ResetPlayer(true);
    EXPECT_EQ(soundHandle->player, nullptr);
    soundHandle->Release();
    EXPECT_EQ(player.FindHiddenLevel(ScriptPlayer::kLibraryLevel, CorePlayer::kGlobalLevel), library);
    player.UnloadHiddenLevel(library);
    EXPECT_EQ(player.FindHiddenLevel(ScriptPlayer::kLibraryLevel, CorePlayer::kGlobalLevel), nullptr);
    // The player takes the hidden levels left with it.
    ASSERT_NE(player.CreateHiddenLevel(ScriptPlayer::kLibraryLevel, CorePlayer::kGlobalLevel), nullptr);
}

}  // namespace
