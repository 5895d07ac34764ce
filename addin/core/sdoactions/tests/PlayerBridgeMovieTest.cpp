// One movie made with the movie writer and the assembler, played through the player: frame
// scripts set properties by number and by name and call a function defined on another timeline,
// Key and Mouse listeners change clips when the player broadcasts, and Tab moves the focus in tab
// order; the display objects end where the scripts put them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MoviePlay.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/DwzTags.h"

namespace {

constexpr uint16_t kBox = 1;
constexpr uint16_t kClip = 2;

// Each clip's own frame script defines move(dx), which moves the clip that runs it.
const char* kClipScript = R"(
    defineFunction "move" "dx" moveEnd
    push "this"
    getVariable
    push "_x" "this"
    getVariable
    push "_x"
    getMember
    push "dx"
    getVariable
    add2
    setMember
    moveEnd:
)";

// Frame 1: _x of a by number (setProperty), _yscale and _alpha by name, a press handler on each
// clip (tab stops), and the listeners: a key press doubles a's width, a mouse press fades b.
const char* kFrame1 = R"(
    push "a" 0 15
    setProperty
    push "a"
    getVariable
    push "_yscale" 50
    setMember
    push "a"
    getVariable
    push "_alpha" 40
    setMember
    push "a"
    getVariable
    push "onPress"
    defineFunction "" pa
    pa:
    setMember
    push "b"
    getVariable
    push "onPress"
    defineFunction "" pb
    pb:
    setMember
    push "c"
    getVariable
    push "onPress"
    defineFunction "" pc
    pc:
    setMember
    push "keys" 0 "Object"
    newObject
    setVariable
    push "keys"
    getVariable
    push "onKeyDown"
    defineFunction "" kd
    push "a"
    getVariable
    push "_xscale" 200
    setMember
    kd:
    setMember
    push "keys"
    getVariable
    push 1 "Key"
    getVariable
    push "addListener"
    callMethod
    pop
    push "mouse" 0 "Object"
    newObject
    setVariable
    push "mouse"
    getVariable
    push "onMouseDown"
    defineFunction "" md
    push "b"
    push 6 25
    setProperty
    md:
    setMember
    push "mouse"
    getVariable
    push 1 "Mouse"
    getVariable
    push "addListener"
    callMethod
    pop
)";

// Frame 2: a function of a's timeline moves a by 5 pixels, and one of c's moves c.
const char* kFrame2 = R"(
    push 5 1 "a"
    getVariable
    push "move"
    callMethod
    pop
    push -2 1 "c"
    getVariable
    push "move"
    callMethod
    pop
)";

std::vector<uint8_t> BridgeMovie() {
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.DefineSolidBox(kBox, 200, 50, 0xFF2288AAu);
    DwzWriter clip(8, SRECT{}, 0);
    clip.PlaceObject2(1, kBox, nullptr, nullptr, nullptr);
    clip.DoAction(Assemble(kClipScript));
    clip.ShowFrame();
    movie.DefineSprite(kClip, clip);
    const std::pair<const char*, SPOINT> clips[] = {{"a", {0, 0}}, {"b", {300, 0}}, {"c", {0, 100}}};
    uint16_t depth = 1;
    for (const auto& [name, at] : clips) {
        GeomMatrix m;
        GeomMatrix::SetTranslation(at.x, at.y, &m, nullptr);
        const std::string n = name;
        movie.PlaceObject2(depth++, kClip, &m, nullptr, &n);
    }
    movie.DoAction(Assemble(kFrame1));
    movie.ShowFrame();
    movie.DoAction(Assemble(kFrame2));
    movie.ShowFrame();
    return movie.Finish(false);
}

TEST(PlayerBridgeMovieTest, FramesListenersAndTabLeaveTheClipsWhereScriptsPutThem) {
    MoviePlay play(BridgeMovie());
    CorePlayer& p = play.player;
    play.Advance();
    EXPECT_TRUE(p.BroadcastLegacyEvent("Key", "onKeyDown", nullptr, 0, true));
    EXPECT_TRUE(p.BroadcastLegacyEvent("Mouse", "onMouseDown", nullptr, 0, true));
    DisplayList& list = *p.GetDisplayList();
    list.TabToNext(false, nullptr);
    list.TabToNext(false, nullptr);
    ASSERT_NE(list.focusObject, nullptr);
    // Keys by position: b 100, a 400 / 3 = 133, c -40 / 3 + 200 = 187.
    EXPECT_STREQ(list.focusObject->m_name, "a");
    EXPECT_EQ(play.trace.lines, std::vector<std::string>{});

    struct Expected {
        const char* path;
        int32_t tx, ty;         // twips
        double xScale, yScale;  // of the matrix
        int32_t alpha;          // 8.8 multiplier
    };
    const Expected expected[] = {
        {"a", 400, 0, 2.0, 0.5, 102},  // 15 + 5 pixels; 200 % by key, 50 % by name; 40 % alpha
        {"b", 300, 0, 1.0, 1.0, 64},   // 25 % by the mouse listener
        {"c", -40, 100, 1.0, 1.0, 256},
    };
    for (const Expected& e : expected) {
        SObject* o = play.Object(e.path);
        ASSERT_NE(o, nullptr) << e.path;
        EXPECT_EQ(o->m_matrix.tx, e.tx) << e.path;
        EXPECT_EQ(o->m_matrix.ty, e.ty) << e.path;
        EXPECT_NEAR(std::hypot(o->m_matrix.GetA(), o->m_matrix.GetB()), e.xScale, 1e-4) << e.path;
        EXPECT_NEAR(std::hypot(o->m_matrix.GetC(), o->m_matrix.GetD()), e.yScale, 1e-4) << e.path;
        EXPECT_EQ(o->m_cxform.aMul, e.alpha) << e.path;
    }
}

}  // namespace
