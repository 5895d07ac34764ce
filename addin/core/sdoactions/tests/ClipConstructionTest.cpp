// The order in which a placed clip comes to life, in movies made with the movie writer: the
// symbol's init actions, the clip's construct blocks, its registered class's constructor, its
// initialize blocks, then its load (the class's onLoad before the load blocks) ahead of the
// clip's and the parent's frame actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MoviePlay.h"
#include "core/sdoactions/NativeClipObject.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzRecords.h"

namespace {

constexpr uint16_t kSymbol = 1;
constexpr uint32_t kLoad = 0x1;
constexpr uint32_t kEnterFrame = 0x2;
constexpr uint32_t kInitialize = 0x200;
constexpr uint32_t kPress = 0x400;
constexpr uint32_t kRelease = 0x800;
constexpr uint32_t kConstruct = 0x40000;

std::vector<uint8_t> TraceCode(const std::string& text) { return Assemble("push \"" + text + "\"\ntrace\n"); }

// Registers C for the symbol: its constructor and its prototype's onLoad trace with the clip's name.
const char* const kRegisterClass = R"(
    push "C"
    defineFunction "" cEnd
    push "ctor "
    push "this"
    getVariable
    push "_name"
    getMember
    add2
    trace
    cEnd:
    setVariable
    push "C"
    getVariable
    push "prototype"
    getMember
    push "onLoad"
    defineFunction "" lEnd
    push "onLoad "
    push "this"
    getVariable
    push "_name"
    getMember
    add2
    trace
    lEnd:
    setMember
    push "C"
    getVariable
    push "sym" 2 "Object"
    getVariable
    push "registerClass"
    callMethod
    pop
)";

struct Scene {
    uint8_t version = 8;
    bool exported = true;    // the symbol has an export name
    bool registered = true;  // an init block registers a class for it
    std::vector<DwzClipEvent> events;
    std::string frameCode;  // the root's frame block after the placement
};

std::vector<uint8_t> SceneMovie(const Scene& scene) {
    DwzWriter movie(scene.version, SRECT{0, 4000, 0, 4000}, 12 << 8);
    DwzWriter clip(scene.version, SRECT{}, 0);
    clip.DoAction(TraceCode("clip frame 1"));
    clip.ShowFrame();
    movie.DefineSprite(kSymbol, clip);
    if (scene.exported) movie.Tag(kTagExportAssets, {1, 0, kSymbol, 0, 's', 'y', 'm', 0});
    if (scene.registered) movie.DoInitAction(kSymbol, Assemble(std::string("push \"init\"\ntrace\n") + kRegisterClass));
    DwzPlacement place;
    place.depth = 1;
    place.id = kSymbol;
    place.name = "a";
    place.clipActions = scene.events;
    movie.PlaceObject2(place);
    movie.DoAction(Assemble(scene.frameCode.empty() ? "push \"root frame 1\"\ntrace" : scene.frameCode));
    movie.ShowFrame();
    movie.DoAction(Assemble("stop"));
    movie.ShowFrame();
    return movie.Finish(false);
}

std::vector<DwzClipEvent> AllLifeEvents() {
    // Written in an order unlike the one they run in.
    return {DwzClipEvent{kLoad, 0, TraceCode("load block")},
            DwzClipEvent{kInitialize, 0, TraceCode("initialize block")},
            DwzClipEvent{kConstruct, 0, TraceCode("construct block")},
            DwzClipEvent{kEnterFrame, 0, TraceCode("enter frame block")}};
}

TEST(ClipConstructionTest, APlacedClipIsConstructedInitializedAndLoadedInOrder) {
    struct Case {
        const char* name;
        Scene scene;
        std::vector<std::string> lines;
    };
    std::vector<Case> cases = {
        {"class and every block",
         Scene{8, true, true, AllLifeEvents(), ""},
         {"init", "construct block", "ctor a", "initialize block", "onLoad a", "load block", "clip frame 1",
          "root frame 1"}},
        // An exported symbol without a class is a movie clip: nothing calls an onLoad.
        {"no class",
         Scene{8, true, false, AllLifeEvents(), ""},
         {"construct block", "initialize block", "load block", "clip frame 1", "root frame 1"}},
        {"no export name",
         Scene{8, false, true, AllLifeEvents(), ""},
         {"init", "construct block", "initialize block", "load block", "clip frame 1", "root frame 1"}},
        // Sixteen-bit masks have no construct bit.
        {"version 5",
         Scene{5,
               false,
               false,
               {DwzClipEvent{kLoad, 0, TraceCode("load block")},
                DwzClipEvent{kInitialize, 0, TraceCode("initialize block")}},
               ""},
         {"initialize block", "load block", "clip frame 1", "root frame 1"}},
        {"class without blocks",
         Scene{8, true, true, {}, ""},
         {"init", "ctor a", "onLoad a", "clip frame 1", "root frame 1"}},
    };
    for (const Case& c : cases) {
        MoviePlay play(SceneMovie(c.scene));
        EXPECT_EQ(play.trace.lines, c.lines) << c.name;
    }
}

// A clip made by running code is constructed when the block that made it ends, ahead of the
// frame's next block; its load waits behind what was queued before it.
TEST(ClipConstructionTest, AClipMadeByCodeIsConstructedBeforeTheNextBlock) {
    Scene scene;
    scene.events = AllLifeEvents();
    scene.frameCode = R"(
        push "a" "b" 5
        cloneSprite
        push "made b"
        trace
    )";
    std::vector<uint8_t> bytes = SceneMovie(scene);
    MoviePlay play(bytes);
    const std::vector<std::string> expected = {"init",     "construct block", "ctor a",       "initialize block",
                                               "onLoad a", "load block",      "clip frame 1", "CloneSprite",
                                               "made b",   "construct block", "ctor b",       "initialize block",
                                               "onLoad b", "load block",      "clip frame 1"};
    EXPECT_EQ(play.trace.lines, expected);
}

// A constructor that removes its clip (a script-made one) ends the clip's life there: no
// initialize or load runs for it, and nothing reads the clip that went.
TEST(ClipConstructionTest, AClipRemovedByItsConstructorHearsNothingMore) {
    Scene scene;
    scene.events = AllLifeEvents();
    scene.frameCode = R"(
        push "D"
        defineFunction "" dEnd
        push "ctor removes"
        trace
        push "this"
        getVariable
        removeSprite
        dEnd:
        setVariable
        push "D"
        getVariable
        push "sym" 2 "Object"
        getVariable
        push "registerClass"
        callMethod
        pop
        push "a" "b" 16384
        cloneSprite
    )";
    MoviePlay play(SceneMovie(scene));
    std::vector<std::string>& lines = play.trace.lines;
    const std::vector<std::string> expected = {
        "init",       "construct block", "ctor a",      "initialize block", "onLoad a",
        "load block", "clip frame 1",    "CloneSprite", "construct block",  "ctor removes"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(play.Object("b"), nullptr);
}

// An event's handler is called before the clip's own blocks for it run; a handler that removes
// its clip drops the blocks.
TEST(ClipConstructionTest, AnEventsHandlerRunsBeforeItsClipEventBlocks) {
    Scene scene;
    scene.exported = false;
    scene.registered = false;
    scene.events = {DwzClipEvent{kPress, 0, TraceCode("press block")},
                    DwzClipEvent{kRelease, 0, TraceCode("release block")}};
    scene.frameCode = R"(
        push "a"
        getVariable
        push "onPress"
        defineFunction "" pEnd
        push "onPress"
        trace
        pEnd:
        setMember
        push "a"
        getVariable
        push "onRelease"
        defineFunction "" rEnd
        push "onRelease"
        trace
        rEnd:
        setMember
        push "a" "c" 16385
        cloneSprite
        push "c"
        getVariable
        push "onPress"
        defineFunction "" qEnd
        push "c removes itself"
        trace
        push "this"
        getVariable
        removeSprite
        qEnd:
        setMember
    )";
    MoviePlay play(SceneMovie(scene));
    DisplayList& list = *play.player.GetDisplayList();
    std::vector<std::string>& lines = play.trace.lines;
    lines.clear();
    list.tabFocusObject = play.Object("a");
    EXPECT_TRUE(list.ActivateFocusedButton());
    EXPECT_EQ(lines, (std::vector<std::string>{"onPress", "press block", "onRelease", "release block"}));
    lines.clear();
    list.tabFocusObject = play.Object("c");
    EXPECT_TRUE(list.ActivateFocusedButton());
    EXPECT_EQ(lines, std::vector<std::string>{"c removes itself"});
    EXPECT_EQ(play.Object("c"), nullptr);
}

// Script of version 5 gets nothing back from attachMovie; native code outside any run gets the new
// clip whatever the movie's version.
TEST(ClipConstructionTest, AttachMovieAnswersNativeCallersAndNewerScript) {
    Scene scene;
    scene.version = 5;
    scene.registered = false;
    scene.frameCode = "stop";
    MoviePlay play(SceneMovie(scene));
    EXPECT_EQ(play.Run("", "push 3 \"x\" \"sym\" 3 \"_root\"\ngetVariable\npush \"attachMovie\"\ncallMethod\n"
                           "typeOf\ntrace\n"),
              std::vector<std::string>{"undefined"});
    ScriptAtom args[] = {play.in().NewString("sym"), play.in().NewString("y"), play.in().NewNumber(4)};
    NativeCallInfo call;
    call.player = &play.in();
    call.argc = 3;
    call.args = args;
    call.thisAtom = play.in().ClipAtom(&play.movie());
    MovieClipDispatchProc(&play.in(), &call);
    EXPECT_TRUE(call.result.IsClip());
}

}  // namespace
