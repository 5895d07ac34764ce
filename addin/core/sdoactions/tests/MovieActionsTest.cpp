// A movie made with the movie writer: its DoAction blocks run through the interpreter after the
// timeline reaches their frames, and the timeline actions drive the timeline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MoviePlay.h"

namespace {

std::vector<uint8_t> OneFrameMovie() {
    DwzWriter writer(7, SRECT{0, 2000, 0, 2000}, 12 << 8);
    writer.ShowFrame();
    return writer.Finish(false);
}

// toggleQuality goes from high to low and back to high from any other quality.
TEST(MovieActionsTest, ToggleQualityFlipsBetweenHighAndLow) {
    MoviePlay play(OneFrameMovie());
    ASSERT_EQ(play.player.quality, CorePlayer::kQualityHigh);
    play.Run("", "toggleQuality\n");
    EXPECT_EQ(play.player.quality, CorePlayer::kQualityLow);
    play.Run("", "toggleQuality\n");
    EXPECT_EQ(play.player.quality, CorePlayer::kQualityHigh);
}

// for-in over a clip names its named children and then its variables, each once.
TEST(MovieActionsTest, EnumeratingAClipNamesItsChildrenAndVariables) {
    MoviePlay play(OneFrameMovie());
    EXPECT_EQ(play.Run("", "push 1 \"a\" 2 \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
                           "push 2 \"b\" 2 \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
                           "push \"v\" 1\nsetVariable\npush \"_root\"\ngetVariable\nenumerate2\nloop:\n"
                           "storeRegister 0\npush null\nequals2\nif done\npush reg:0\ntrace\njump loop\ndone:\n"),
              (std::vector<std::string>{"v", "b", "a"}));
}

// getTimer counts from the engine's start, across runs: a later run never reads less.
TEST(MovieActionsTest, GetTimeCountsFromTheEnginesStartAcrossRuns) {
    MoviePlay play(OneFrameMovie());
    const double first = std::stod(play.Run("", "getTime\ntrace\n").at(0));
    const int64_t until = ActionInterpreter::ClockMs() + 20;
    while (ActionInterpreter::ClockMs() < until) {
    }
    const double second = std::stod(play.Run("", "getTime\ntrace\n").at(0));
    EXPECT_GE(second, first + 20);
}

TEST(MovieActionsTest, FrameScriptsRunAndStopTheTimeline) {
    DwzWriter writer(7, SRECT{0, 2000, 0, 2000}, 12 << 8);
    writer.DoAction(Assemble("push \"n\" 1\nsetVariable\npush \"frame 1\"\ntrace"));
    writer.ShowFrame();
    writer.DoAction(Assemble("push \"n\"\npush \"n\"\ngetVariable\nincrement\nsetVariable\npush \"frame 2, n=\" \"n\"\n"
                             "getVariable\nadd2\ntrace\nstop"));
    writer.ShowFrame();
    writer.DoAction(Assemble("push \"frame 3\"\ntrace"));
    writer.ShowFrame();
    std::vector<uint8_t> bytes = writer.Finish(false);

    MoviePlay played(bytes);
    ScriptPlayer& movie = played.movie();
    std::vector<std::string>& lines = played.trace.lines;
    EXPECT_EQ(lines, std::vector<std::string>{"frame 1"});
    for (int i = 0; i < 4; ++i) played.Advance();
    EXPECT_EQ(lines, (std::vector<std::string>{"frame 1", "frame 2, n=2"}));
    EXPECT_EQ(movie.CurrentFrame(), 1);
}

TEST(MovieActionsTest, GotoFrame2ToALabelStops) {
    DwzWriter writer(8, SRECT{0, 2000, 0, 2000}, 12 << 8);
    writer.DoAction(Assemble("push \"one\"\ntrace"));
    writer.ShowFrame();
    writer.DoAction(Assemble("push \"two\"\ntrace\npush \"_root:third\"\ngotoFrame2 0"));
    writer.ShowFrame();
    writer.DoAction(Assemble("push \"skipped\"\ntrace"));
    writer.ShowFrame();
    writer.FrameLabel("third");
    writer.DoAction(Assemble("push \"three\"\ntrace"));
    writer.ShowFrame();
    std::vector<uint8_t> bytes = writer.Finish(false);

    MoviePlay played(bytes);
    ScriptPlayer& movie = played.movie();
    std::vector<std::string>& lines = played.trace.lines;
    played.Advance();
    played.Advance();
    // Frame 2 jumps to the label of frame 4 and stops there.
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(movie.CurrentFrame(), 3);
}

TEST(MovieActionsTest, FramesThatGoToEachOtherMeetTheTimeout) {
    DwzWriter writer(8, SRECT{0, 2000, 0, 2000}, 12 << 8);
    writer.ShowFrame();
    writer.DoAction(Assemble("push 3\ngotoFrame2 0"));
    writer.ShowFrame();
    writer.DoAction(Assemble("push 2\ngotoFrame2 0"));
    writer.ShowFrame();
    std::vector<uint8_t> bytes = writer.Finish(false);

    MoviePlay played(bytes, 0);
    ActionInterpreter& in = played.in();
    std::vector<std::string>& lines = played.trace.lines;
    played.Advance();
    EXPECT_TRUE(in.ScriptStopped());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("actionOverflow ", 0), 0u);
}

}  // namespace

namespace {

TEST(MovieActionsTest, InitActionsRunOnceAheadOfFrameActions) {
    constexpr uint16_t kSprite = 5;
    DwzWriter writer(7, SRECT{0, 2000, 0, 2000}, 12 << 8);
    DwzWriter sprite(7, SRECT{}, 0);
    sprite.ShowFrame();
    writer.DefineSprite(kSprite, sprite);
    // The frame's own block comes first in the file; the sprite's init block still runs first.
    writer.DoAction(Assemble("push \"frame 1, k=\" \"k\"\ngetVariable\nadd2\ntrace"));
    writer.DoInitAction(kSprite, Assemble("push \"k\" 7\nsetVariable\npush \"init 5\"\ntrace"));
    writer.ShowFrame();
    // A second block for the same sprite, and a frame going back: neither runs init again.
    writer.DoInitAction(kSprite, Assemble("push \"init 5 again\"\ntrace"));
    writer.DoInitAction(6, Assemble("push \"init 6\"\ntrace"));
    writer.DoAction(Assemble("push \"frame 2\"\ntrace"));
    writer.ShowFrame();
    writer.DoAction(Assemble("push \"frame 3\"\ntrace\npush 1\ngotoFrame2 0"));
    writer.ShowFrame();
    // Reached only by a jump over frame 4: its init block still runs, its frame block does not.
    writer.DoInitAction(7, Assemble("push \"init 7\"\ntrace"));
    writer.DoAction(Assemble("push \"frame 4\"\ntrace"));
    writer.ShowFrame();
    writer.DoAction(Assemble("push \"frame 5\"\ntrace\nstop"));
    writer.ShowFrame();
    std::vector<uint8_t> bytes = writer.Finish(false);

    MoviePlay played(bytes);
    std::vector<std::string>& lines = played.trace.lines;
    EXPECT_EQ(lines, (std::vector<std::string>{"init 5", "frame 1, k=7"}));
    played.Advance();
    played.Advance();
    // Frame 3 goes back to frame 1 and stops: its frame block runs again, its init block does not.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"init 5", "frame 1, k=7", "init 6", "frame 2", "frame 3", "frame 1, k=7"}));
    EXPECT_EQ(played.movie().CurrentFrame(), 0);
    lines.clear();
    played.Run("", "push 5\ngotoFrame2 0");
    played.player.DoActions(0);
    EXPECT_EQ(lines, (std::vector<std::string>{"init 7", "frame 5"}));
}

}  // namespace
