// The events a clip's timeline sends in movies made with the movie writer: the enter frame of
// every frame step, playing or stopped, and the unload of a clip leaving the display list, each
// with the clip's handler ahead of its blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MoviePlay.h"
#include "dwz/DwzRecords.h"

namespace {

constexpr uint16_t kSymbol = 1;
constexpr uint32_t kEnterFrame = 0x2;
constexpr uint32_t kUnload = 0x4;

std::vector<uint8_t> TraceCode(const std::string& text) { return Assemble("push \"" + text + "\"\ntrace\n"); }

// Sets the handler on the clip at path (a variable path from the root) to trace text.
std::string SetHandler(const std::string& path, const std::string& handler, const std::string& text,
                       const std::string& extra = "") {
    static int label = 0;
    const std::string end = "h" + std::to_string(++label);
    return "push \"" + path + "\"\ngetVariable\npush \"" + handler + "\"\ndefineFunction \"\" " + end + "\npush \"" +
           text + "\"\ntrace\n" + extra + end + ":\nsetMember\n";
}

// Root: clip "a" (a stopped one-frame symbol with enter-frame and unload blocks) placed on
// frame 1 with the frame's code; frame 2 runs frame2Code; frame 3 removes "a" when asked; the
// root stops on its last frame.
std::vector<uint8_t> Movie(const std::string& frameCode, const std::string& frame2Code, bool removeOnFrame3) {
    DwzWriter movie(8, SRECT{0, 4000, 0, 4000}, 12 << 8);
    DwzWriter clip(8, SRECT{}, 0);
    clip.DoAction(Assemble("stop"));
    clip.ShowFrame();
    movie.DefineSprite(kSymbol, clip);
    DwzPlacement place;
    place.depth = 1;
    place.id = kSymbol;
    place.name = "a";
    place.clipActions = {DwzClipEvent{kEnterFrame, 0, TraceCode("a enter block")},
                         DwzClipEvent{kUnload, 0, TraceCode("a unload block")}};
    movie.PlaceObject2(place);
    movie.DoAction(Assemble(frameCode));
    movie.ShowFrame();
    movie.DoAction(Assemble(frame2Code.empty() ? "push \"root frame 2\"\ntrace\n" : frame2Code));
    movie.ShowFrame();
    if (removeOnFrame3) movie.RemoveObject2(1);
    movie.DoAction(Assemble("push \"root frame 3\"\ntrace\nstop\n"));
    movie.ShowFrame();
    return movie.Finish(false);
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(ClipTimelineEventsTest, EveryClipHearsEveryFrameHandlerFirstPlayingOrStopped) {
    const std::string code =
        SetHandler("a", "onEnterFrame", "a onEnterFrame") + SetHandler("_root", "onEnterFrame", "root onEnterFrame");
    MoviePlay play(Movie(code, "", false));
    Lines& lines = play.trace.lines;
    lines.clear();
    play.Advance();
    EXPECT_EQ(lines, (Lines{"root onEnterFrame", "a onEnterFrame", "a enter block", "root frame 2"}));
    lines.clear();
    play.Advance();
    play.Advance();  // the root stopped on frame 3: the frames still come
    EXPECT_EQ(lines, (Lines{"root onEnterFrame", "a onEnterFrame", "a enter block", "root frame 3", "root onEnterFrame",
                            "a onEnterFrame", "a enter block"}));
}

TEST(ClipTimelineEventsTest, ARemovedClipHearsItsUnloadBeforeItGoesAndNothingAfter) {
    struct Case {
        const char* name;
        std::string frame2;  // the code of root frame 2
        bool removeByTag;
        Lines lines;  // from the third frame step on
    };
    const std::string handlers =
        SetHandler("a", "onEnterFrame", "a onEnterFrame") +
        SetHandler("a", "onUnload", "a onUnload", "push \"this\"\ngetVariable\npush \"_name\"\ngetMember\ntrace\n");
    const Lines frame2 = {"a onEnterFrame", "a enter block"};
    // Frame 2 copies "a" (with its blocks) to "c", which code may remove.
    const std::string copy = "push \"a\" \"c\" 16385\ncloneSprite\n";
    const std::string removeC = "push \"c\"\ngetVariable\nremoveSprite\npush \"removed\"\ntrace\n";
    const Case cases[] = {
        // Its enter frame of that step was queued before the tag removed it: the clip is gone.
        {"by the timeline", "", true, {"root frame 2", "a onUnload", "a", "a unload block", "root frame 3"}},
        {"by code",
         copy + SetHandler("c", "onUnload", "c onUnload") + removeC,
         false,
         {"CloneSprite", "c onUnload", "a unload block", "removed", "a onEnterFrame", "a enter block", "root frame 3"}},
        // A handler that removes its own clip again: the clip's blocks went with it.
        {"removing itself",
         copy + SetHandler("c", "onUnload", "c onUnload", "push \"this\"\ngetVariable\nremoveSprite\n") + removeC,
         false,
         {"CloneSprite", "c onUnload", "removed", "a onEnterFrame", "a enter block", "root frame 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoviePlay play(Movie(handlers, c.frame2, c.removeByTag));
        Lines& lines = play.trace.lines;
        lines.clear();
        play.Advance();
        play.Advance();
        Lines expected = frame2;
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(play.Object("c"), nullptr);
        EXPECT_EQ(play.Object("a") == nullptr, c.removeByTag);
    }
}
