// Clip-event masks: the bit an object keeps for each "on..." handler variable of its own, the
// events a display object takes handlers for by its kind and its movie's version, and what a
// movie made with the movie writer sees of them (clips of version-5 movies hear no handlers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionRun.h"
#include "MoviePlay.h"
#include "core/ClipEvents.h"
#include "core/PlatformKeyEvent.h"
#include "dwz/DwzRecords.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t Bit(int32_t index) { return 1u << index; }

// An object's own handler variables set its bits, by the content's case rule; removing one clears
// its bit; names that are no clip event (a field's onChanged, a near miss) set none.
TEST(ClipEventMaskTest, HandlerVariablesOfAnObjectSetAndClearItsBits) {
    struct Case {
        int32_t version;
        std::string code;  // run on o = {}
        uint32_t mask;
        bool named;  // the player's clip-event flag
    };
    const Case cases[] = {
        {7, "push \"o\"\ngetVariable\npush \"onPress\" 1\nsetMember", Bit(kEventPress), true},
        {7, "push \"o\"\ngetVariable\npush \"onConstruct\" 1\nsetMember", Bit(kEventConstruct), true},
        {7, "push \"o\"\ngetVariable\npush \"onpress\" 1\nsetMember", 0, false},
        {6, "push \"o\"\ngetVariable\npush \"ONPRESS\" 1\nsetMember", Bit(kEventPress), true},
        {7, "push \"o\"\ngetVariable\npush \"onChanged\" 1\nsetMember", 0, false},
        {7, "push \"o\"\ngetVariable\npush \"on\" 1\nsetMember", 0, false},
        {7,
         "push \"o\"\ngetVariable\npush \"onLoad\" 1\nsetMember\npush \"o\"\ngetVariable\npush \"onUnload\" "
         "1\nsetMember\npush \"o\"\ngetVariable\npush \"onLoad\"\ndelete\npop",
         Bit(kEventUnload), true},
        // Through the scope: with o, delete2 and a setVariable of a with block's name.
        {7,
         "push \"o\"\ngetVariable\npush \"onData\" 1\nsetMember\npush \"o\"\ngetVariable\nwith w\npush "
         "\"onData\"\ndelete2\npop\nw:",
         0, true},
        // An accessor property names its handler too.
        {7,
         "defineFunction \"\" e\ne:\nstoreRegister 1\npop\npush null reg:1 \"onRelease\" 3 \"o\"\ngetVariable\npush "
         "\"addProperty\"\ncallMethod\npop",
         Bit(kEventRelease), true},
    };
    for (const Case& c : cases) {
        ActionInterpreter in;
        ActionRun::Lines(c.version, std::string("push \"o\" 0\ninitObject\nsetVariable\n") + c.code, &in);
        ScriptObject* o = in.GetMember(ScriptAtom::FromObjectPtr(in.Root()), "o").GetObject();
        ASSERT_NE(o, nullptr) << c.code;
        EXPECT_EQ(o->m_clipEventMask, c.mask) << c.code;
        EXPECT_EQ(in.ClipEventsNamed(), c.named) << c.code;
    }
}

// The mask joins the prototypes' bits; a version-5 movie's display object takes none; clips and
// movies take every event, buttons lose the clips' own events and other display objects the keys
// as well.
TEST(ClipEventMaskTest, TheMaskJoinsThePrototypesByKindAndVersion) {
    ScriptObject proto;
    proto.m_clipEventMask = Bit(kEventEnterFrame) | Bit(kEventKeyDown);
    ScriptObject o;
    o.SetProto(&proto);
    o.m_clipEventMask = Bit(kEventPress) | Bit(kEventLoad) | Bit(kEventConstruct);
    const uint32_t all = proto.m_clipEventMask | o.m_clipEventMask;
    struct Case {
        int32_t kind;
        int32_t version;
        uint32_t mask;
    };
    const Case cases[] = {
        {6, 6, all},
        {97, 8, all},
        {98, 7, all},
        {6, 5, 0},
        {2, 5, 0},
        {2, 6, Bit(kEventPress) | Bit(kEventKeyDown)},
        {9, 8, Bit(kEventPress)},
        {10, 9, Bit(kEventPress)},
    };
    for (const Case& c : cases) {
        const ClipEventShown shown{c.kind, c.version};
        EXPECT_EQ(o.ComputeClipEventMask(&shown, nullptr), c.mask) << c.kind << " " << c.version;
    }
    // An object that shows nothing takes its chain's bits whatever they are.
    EXPECT_EQ(o.ComputeClipEventMask(nullptr, nullptr), all);
    const ClipEventShown button{2, 8};
    o.UpdateClipEventMask(&button, nullptr);
    EXPECT_EQ(o.m_clipEventMask, Bit(kEventPress) | Bit(kEventKeyDown));
}

// A chain that loops is joined as far as the walk goes, and the walk tells the interpreter.
TEST(ClipEventMaskTest, ALoopingChainEndsTheWalkWithTheOverflowFlag) {
    ActionInterpreter in;
    ScriptObject a;
    ScriptObject b;
    a.SetProto(&b);
    b.SetProto(&a);
    b.m_clipEventMask = Bit(kEventRollOver);
    ScriptObject plain;
    plain.m_clipEventMask = Bit(kEventRollOut);
    EXPECT_EQ(plain.ComputeClipEventMask(nullptr, &in), Bit(kEventRollOut));
    EXPECT_FALSE(in.ProtoChainOverflowed());
    EXPECT_EQ(a.ComputeClipEventMask(nullptr, &in), Bit(kEventRollOver));
    EXPECT_TRUE(in.ProtoChainOverflowed());
}

// Root frame 1 places clips "a" (with a mouse-down block) and "b"; the root's code sets a's
// handlers and gives b a prototype that holds one; frame 2 traces.
std::vector<uint8_t> HandlersMovie(uint8_t version) {
    DwzWriter movie(version, SRECT{0, 4000, 0, 4000}, 12 << 8);
    DwzWriter clip(version, SRECT{}, 0);
    clip.DoAction(Assemble("stop"));
    clip.ShowFrame();
    movie.DefineSprite(1, clip);
    for (uint16_t depth : {1, 2}) {
        DwzPlacement place;
        place.depth = depth;
        place.id = 1;
        place.name = depth == 1 ? "a" : "b";
        if (depth == 1)
            place.clipActions = {DwzClipEvent{Bit(kEventMouseDown), 0, Assemble("push \"a block\"\ntrace\n")}};
        movie.PlaceObject2(place);
    }
    const auto handler = [](const std::string& text) {
        static int label = 0;
        const std::string end = "h" + std::to_string(++label);
        return "defineFunction \"\" " + end + "\npush \"" + text + "\"\ntrace\n" + end + ":\n";
    };
    movie.DoAction(Assemble("push \"a\"\ngetVariable\npush \"onEnterFrame\"\n" + handler("a frame") +
                            "setMember\npush \"a\"\ngetVariable\npush \"onPress\"\n" + handler("a press") +
                            "setMember\npush \"p\" 0\ninitObject\nsetVariable\npush \"p\"\ngetVariable\npush "
                            "\"onEnterFrame\"\n" +
                            handler("b frame") +
                            "setMember\npush \"b\"\ngetVariable\npush \"__proto__\" \"p\"\ngetVariable\nsetMember\n"));
    movie.ShowFrame();
    movie.DoAction(Assemble("push \"root frame 2\"\ntrace\nstop"));
    movie.ShowFrame();
    return movie.Finish(false);
}

// From version 6 on a clip hears the handlers it holds or inherits and takes the pointer through
// them; a version-5 movie's clips hear none and stay plain clips, whatever their variables hold.
TEST(ClipEventMaskTest, ClipsOfVersion5MoviesHearNoHandlers) {
    struct Case {
        uint8_t version;
        Lines frame;  // the lines of the second frame step
        bool pointer;
    };
    const Case cases[] = {
        {6, {"a frame", "b frame", "root frame 2"}, true},
        {8, {"a frame", "b frame", "root frame 2"}, true},
        {5, {"root frame 2"}, false},
    };
    for (const Case& c : cases) {
        MoviePlay play(HandlersMovie(c.version));
        play.trace.lines.clear();
        play.Advance();
        EXPECT_EQ(play.trace.lines, c.frame) << int{c.version};
        SObject* a = play.Object("a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(play.player.HasMouseHandlers(a), c.pointer) << int{c.version};
        // Removing the handler takes its bit and the pointer with it.
        play.Run("", "push \"a\"\ngetVariable\npush \"onPress\"\ndelete\npop");
        EXPECT_FALSE(play.player.HasMouseHandlers(a)) << int{c.version};
        EXPECT_EQ(play.in().ClipObject(a->m_thread)->m_clipEventMask, Bit(kEventEnterFrame)) << int{c.version};
    }
}

// The pointer's events reach every clip's handler of them (its own or its prototypes'), ahead of
// its blocks, from version 6 on; the keys are not sent to every clip's handlers.
TEST(ClipEventMaskTest, EveryClipHearsThePointerThroughItsHandlers) {
    for (uint8_t version : {5, 6, 8}) {
        MoviePlay play(HandlersMovie(version));
        const auto handler = [](const std::string& name, const std::string& text) {
            return "push \"" + name + "\"\ndefineFunction \"\" e" + text + "\npush \"" + text + "\"\ntrace\ne" + text +
                   ":\nsetMember\n";
        };
        play.Run("", "push \"a\"\ngetVariable\n" + handler("onMouseDown", "a_down") + "push \"a\"\ngetVariable\n" +
                         handler("onKeyDown", "a_key") + "push \"p\"\ngetVariable\n" + handler("onMouseUp", "b_up"));
        play.trace.lines.clear();
        play.player.HandlePointerEvent(CorePlayer::kMouseDown, 10, 10, 0);
        play.player.HandlePointerEvent(CorePlayer::kMouseUp, 10, 10, 1);
        play.player.HandleKeyEvent(PlatformKeyEvent(65, true, false, false, false, false, false, false, false, 0),
                                   true);
        EXPECT_EQ(play.trace.lines, (version >= 6 ? Lines{"a_down", "a block", "b_up"} : Lines{"a block"}))
            << int{version};
    }
}

// A key reaches the clips' own key handlers before the "Key" listeners, going down and up.
TEST(ClipEventMaskTest, ClipKeyEventsComeBeforeTheKeyBroadcast) {
    DwzWriter movie(8, SRECT{0, 4000, 0, 4000}, 12 << 8);
    DwzWriter clip(8, SRECT{}, 0);
    clip.DoAction(Assemble("stop"));
    clip.ShowFrame();
    movie.DefineSprite(1, clip);
    DwzPlacement place;
    place.depth = 1;
    place.id = 1;
    place.name = "a";
    place.clipActions = {DwzClipEvent{Bit(kEventKeyDown), 0, Assemble("push \"clip down\"\ntrace\n")},
                         DwzClipEvent{Bit(kEventKeyUp), 0, Assemble("push \"clip up\"\ntrace\n")}};
    movie.PlaceObject2(place);
    movie.DoAction(Assemble(
        "push \"o\" 0\ninitObject\nsetVariable\n"
        "push \"o\"\ngetVariable\npush \"onKeyDown\"\ndefineFunction \"\" d\npush \"listener "
        "down\"\ntrace\nd:\nsetMember\n"
        "push \"o\"\ngetVariable\npush \"onKeyUp\"\ndefineFunction \"\" u\npush \"listener up\"\ntrace\nu:\nsetMember\n"
        "push \"o\"\ngetVariable\npush 1 \"Key\"\ngetVariable\npush \"addListener\"\ncallMethod\npop\nstop"));
    movie.ShowFrame();
    MoviePlay play(movie.Finish(false));
    play.trace.lines.clear();
    const PlatformKeyEvent key(65, true, false, false, false, false, false, false, false, 0);
    play.player.HandleKeyEvent(key, true);
    play.player.HandleKeyEvent(key, false);
    EXPECT_EQ(play.trace.lines, (Lines{"clip down", "listener down", "clip up", "listener up"}));
}

}  // namespace
