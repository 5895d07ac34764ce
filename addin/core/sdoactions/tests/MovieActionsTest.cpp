// A movie made with the movie writer: its DoAction blocks run through the interpreter after the
// timeline reaches their frames, and the timeline actions drive the timeline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MoviePlay.h"

namespace {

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
