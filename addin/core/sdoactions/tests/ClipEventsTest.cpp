// Clip events sent by the player to every clip of a movie made with the movie writer (clip
// actions in 16-bit masks before version 6, 32-bit after), and the clip-event bit helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MoviePlay.h"
#include "core/CorePlayer/PlayerIdleClients.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityDomain.h"
#include "core/splay/ClipActions.h"
#include "dwz/DwzRecords.h"

namespace {

constexpr uint32_t kMouseDown = 0x10;
constexpr uint32_t kMouseUp = 0x20;
constexpr uint32_t kKeyDown = 0x40;

// Two clips with clip actions: "a" traces on mouse down and key down, "b" on mouse down.
std::vector<uint8_t> EventsMovie(uint8_t version) {
    DwzWriter movie(version, SRECT{0, 4000, 0, 4000}, 12 << 8);
    DwzWriter clip(version, SRECT{}, 0);
    clip.ShowFrame();
    movie.DefineSprite(1, clip);
    const auto trace = [](const std::string& text) { return Assemble("push \"" + text + "\"\ntrace\n"); };
    DwzPlacement a;
    a.depth = 1;
    a.id = 1;
    a.name = "a";
    a.clipActions = {DwzClipEvent{kMouseDown, 0, trace("a down")}, DwzClipEvent{kKeyDown, 0, trace("a key")}};
    movie.PlaceObject2(a);
    DwzPlacement b;
    b.depth = 2;
    b.id = 1;
    b.name = "b";
    b.clipActions = {DwzClipEvent{kMouseDown, 0, trace("b down")}};
    movie.PlaceObject2(b);
    movie.ShowFrame();
    return movie.Finish(false);
}

TEST(ClipEventsTest, ThePlayerSendsPointerAndKeyEventsToEveryClip) {
    for (uint8_t version : {5, 6}) {
        MoviePlay play(EventsMovie(version));
        CorePlayer& p = play.player;
        play.trace.lines.clear();
        EXPECT_TRUE(p.SendClipEventToAll(kMouseDown, 1)) << int(version);
        EXPECT_EQ(play.trace.lines, (std::vector<std::string>{"a down", "b down"})) << int(version);
        play.trace.lines.clear();
        EXPECT_FALSE(p.SendClipEventToAll(kMouseUp, 1));
        // Without runNow the blocks wait for the frame step.
        EXPECT_TRUE(p.SendClipEventToAll(kKeyDown, 0));
        EXPECT_TRUE(play.trace.lines.empty());
        p.DoActions(0);
        EXPECT_EQ(play.trace.lines, std::vector<std::string>{"a key"});
        // While the settings dialog is open no content clip takes the events.
        play.trace.lines.clear();
        p.settingsDialogOpen = true;
        EXPECT_FALSE(p.SendClipEventToAll(kMouseDown, 1));
        EXPECT_TRUE(play.trace.lines.empty());
        // The dialog's own clips, the system's, still take them.
        play.movie().SetURL("http://www.system.example/dialog.dwz");
        SecurityContext* context = p.MovieSecurityContext(&play.movie());
        ASSERT_TRUE(context != nullptr && context->exactDomain != nullptr);
        EXPECT_FALSE(p.SendClipEventToAll(kMouseDown, 1));
        context->exactDomain->isSystem = true;
        EXPECT_TRUE(p.SendClipEventToAll(kMouseDown, 1));
        EXPECT_EQ(play.trace.lines, (std::vector<std::string>{"a down", "b down"})) << int(version);
        context->exactDomain->isSystem = false;
        p.settingsDialogOpen = false;
    }
}

// Counts the player's idle rounds.
struct IdleCount : PlayerIdleClient {
    bool Service() override {
        ++rounds;
        return false;
    }
    int32_t rounds = 0;
};

// An event that ran blocks at once is followed by a tick of its own, so the screen need not wait
// for the frame timer; an event nothing heard, or one left for the frame step, has none.
TEST(ClipEventsTest, BlocksRunAtOnceAreFollowedByATick) {
    MoviePlay play(EventsMovie(6));
    CorePlayer& p = play.player;
    p.timelineStarted = true;  // as the platform player's first tick leaves it
    IdleCount idle;
    p.AddIdleClient(&idle);
    EXPECT_FALSE(p.SendClipEventToAll(kMouseUp, 1));
    EXPECT_TRUE(p.SendClipEventToAll(kKeyDown, 0));
    EXPECT_EQ(idle.rounds, 0);
    EXPECT_TRUE(p.SendClipEventToAll(kMouseDown, 1));
    EXPECT_EQ(idle.rounds, 1);
    p.RemoveIdleClient(&idle);
}

TEST(ClipEventsTest, EventBitsAndHandlerNames) {
    EXPECT_EQ(ClipEventIndex(0x1), 0);
    EXPECT_EQ(ClipEventIndex(0x20000), 17);
    EXPECT_EQ(ClipEventIndex(0x200000), 21);
    EXPECT_EQ(ClipEventIndex(0x3), -1);
    EXPECT_EQ(ClipEventIndex(0x400000), -1);
    const std::pair<const char*, int32_t> names[] = {
        {"onLoad", 0},     {"onRelease", 11},  {"onDragOut", 16}, {"onConstruct", 18},
        {"onChanged", -1}, {"onLoadInit", -1}, {"", -1},          {"onload", -1}};
    for (auto [name, index] : names) EXPECT_EQ(ClipEventForHandlerName(name), index) << name;
    EXPECT_TRUE(ClipEventInMask(0x3, 0x1));
    EXPECT_FALSE(ClipEventInMask(0x3, 0x4));
    EXPECT_FALSE(ClipEventInMask(0xFFFF, kMouseDown));  // the pointer events are not the clip's own
    EXPECT_TRUE(ClipEventInMask(0, 0x800000));          // outside the event bits
    uint32_t mask = 0;
    AddClipEvent(&mask, 0x40000);
    EXPECT_EQ(mask, 0x40000u);
}

}  // namespace
