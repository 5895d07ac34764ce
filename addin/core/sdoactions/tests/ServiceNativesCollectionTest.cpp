// What the engine's service natives (ASnative and ASconstructor, ASSetNative, the player's flags,
// the asset cache, the clipboard, the loopback channel, Security, the displacement filter, the XML
// tokenizer, the policy resolver) are given and make goes once nothing reaches it: each row calls
// them thousands of times with fresh objects, the last collection keeps a few objects at most, and
// what they made for script still works afterwards. What the player's conversions hand out stays
// collectable too.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "CollectedRounds.h"
#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "dwz/DwzWriter.h"

using namespace legacycode;
using Lines = std::vector<std::string>;

namespace {

constexpr uint8_t kVersion = 8;
constexpr int kRounds = 2000;
// A round that kept what it is given for good would leave an object or more every round.
constexpr size_t kKeptAtMost = kRounds / 4;

std::vector<uint8_t> OneFrameMovie() {
    DwzWriter movie(kVersion, SRECT{0, 4000, 0, 4000}, 12 << 8);
    movie.ShowFrame();
    return movie.Finish(false);
}

const std::string kFresh = "push 0\ninitObject\n";
const std::string kNoElements = "push 0\ninitArray\n";

std::string Do(const std::string& call) { return call + "pop\n"; }
std::string Native(const std::string& variable, int classId, int method) {
    return Var(variable, Call("ASnative", {Num(classId), Num(method)}));
}
std::string NewAt(const std::string& package, const std::string& klass, std::initializer_list<std::string> args) {
    return Args(args) + Get(package) + Str(klass) + "newMethod\n";
}

struct Churn {
    const char* name;
    std::string setup;
    std::string round;
    std::string readBack;
    Lines expected;
};

class ServiceNativesCollectionTest : public testing::TestWithParam<Churn> {};

TEST_P(ServiceNativesCollectionTest, WhatTheNativesAreGivenAndMakeIsCollected) {
    const Churn& c = GetParam();
    MoviePlay play(OneFrameMovie());
    EXPECT_EQ(play.Run("", c.setup), Lines{});
    const size_t kept =
        ObjectsKeptBy(play.in().Heap(), [&] { EXPECT_EQ(play.Run("", Rounds(c.round, kRounds)), Lines{}); });
    EXPECT_LT(kept, kKeptAtMost) << c.name << ": " << kept << " objects kept";
    EXPECT_FALSE(play.in().ScriptStopped());
    EXPECT_EQ(play.Run("", c.readBack), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Natives, ServiceNativesCollectionTest,
    testing::Values(
        // A constructor of its own each round, with its prototype, and natives made of objects.
        Churn{"Entries",
              "",
              Var("made", Call("ASconstructor", {Num(1111), Num(0)})) + Do(Call("ASnative", {kFresh, kFresh})) +
                  SetMember("made.prototype", "v", kFresh),
              Trace(Get("made.prototype") + "typeOf\n") + Trace(Get("made.prototype.constructor") + "typeOf\n"),
              {"object", "function"}},
        // Natives and accessors bound on a new object each round.
        Churn{"Binding",
              "",
              Var("o", kFresh) + Do(Call("ASSetNative", {Get("o"), Num(1066), Str("a,b"), Num(0)})) +
                  Do(Call("ASSetNativeAccessor", {Get("o"), Num(1111), Str("x"), Num(0)})),
              Trace(Get("o.a") + "typeOf\n") + Trace(Get("o.b") + "typeOf\n"),
              {"function", "function"}},
        // The player's flags, the asset cache, the page's URL, the clipboard, the loopback channel
        // and Security, each handed objects where it reads numbers and texts.
        Churn{"Services",
              Native("update", 9, 0) + Native("context", 2, 0) + Native("purge", 2401, 206) +
                  Native("usage", 2401, 207) + Native("page", 2198, 101) + Native("open", 2341, 5) +
                  Native("request", 2341, 19) + Native("close", 2341, 1),
              Do(Call("update", {kFresh})) + Do(Call("context", {kFresh})) + Do(Call("purge", {kFresh})) +
                  Do(Call("usage", {kFresh})) + Do(Call("page", {kFresh})) +
                  Do(CallMethod("System", "setClipboard", {kFresh})) + Do(Call("open", {kFresh})) +
                  Do(Call("request", {kFresh, kFresh})) + Do(Call("close", {kFresh})) +
                  Do(CallMethod("System.security", "allowDomain", {kFresh, kFresh})) +
                  Do(CallMethod("System.security", "allowInsecureDomain", {kFresh})) +
                  Do(CallMethod("System.security", "loadPolicyFile", {kFresh})),
              Trace(Call("context", {})) + Trace(Call("open", {Num(1)})),
              {"false", "false"}},
        // A displacement filter made of objects, its map point and bitmap read and set.
        Churn{"DisplacementFilter",
              Var("BD", Get("zorvel.display.BitmapData")),
              Var("d", NewAt("zorvel.filters", "DisplacementMapFilter",
                             {New("BD", {Num(2), Num(2)}), kFresh, kFresh, kFresh, kFresh})) +
                  Var("p", Get("d.mapPoint")) + Var("m", Get("d.mapBitmap")) + SetMember("d", "mapPoint", kFresh) +
                  SetMember("d", "mapBitmap", New("BD", {Num(3), Num(3)})) + SetMember("d", "scaleX", kFresh),
              Trace(Get("p.x")) + Trace(Get("d.mapBitmap.width")),
              {"0", "3"}},
        // Tokens of a small document into a new array each round.
        Churn{"XMLTokenizer",
              Native("tokenize", 300, 0) + Var("x", kFresh) + SetMember("x", "tokenize", Get("tokenize")),
              Var("t", kNoElements) +
                  Do(CallMethod("x", "tokenize", {Str("<a b='1' c='2'>x<d/></a>"), Get("t"), Bool(false)})),
              Trace(Get("t.0.attrs.c")) + Trace(Get("t.1.value")),
              {"2", "x"}},
        // Resolvers made and asked with what names no URL (their listeners are the prototype's).
        Churn{"PolicyFileResolver",
              "",
              Var("r", NewAt("System.security", "PolicyFileResolver", {})) + Do(CallMethod("r", "resolve", {kFresh})) +
                  SetMember("r", "v", kFresh),
              Trace(Get("r.resolve") + "typeOf\n"),
              {"function"}}),
    [](const testing::TestParamInfo<Churn>& info) { return std::string(info.param.name); });

// The player reads objects through each of its conversions and drops them, as its callers do:
// thousands of rounds leave almost nothing, and a value read once more is still whole.
TEST(ServiceNativesCollectionTest, WhatThePlayersConversionsHandOutIsCollected) {
    MoviePlay play(OneFrameMovie());
    ActionInterpreter& in = play.in();
    CorePlayer& player = play.player;
    EXPECT_EQ(play.Run("", Var("make", Function("me", {}, "push \"v\" 1 1\ninitObject\nreturn\n"))), Lines{});
    const std::string round = Var("o", "push \"in\" 0\ninitObject\npush 1\ninitObject\n");
    const auto read = [&] {
        ScriptObject* root = in.ClipObject(&play.movie());
        ScriptAtom value;
        ScriptObject* foundIn = nullptr;
        EXPECT_TRUE(in.GetVariableAt(nullptr, "o", &value));
        EXPECT_TRUE(player.GetVariableByName(root, "o", &value));
        EXPECT_TRUE(player.GetVariable(root, "o", &value, false, &foundIn));
        EXPECT_TRUE(player.GetVariableExact(root, "o", &value, false, &foundIn));
        EXPECT_NE(player.AtomToObject(value), nullptr);
        EXPECT_NE(player.AtomToObjectStrict(value), nullptr);
        EXPECT_NE(player.FindTarget(nullptr, "o.in", 0), nullptr);
        ScriptAtom made;
        EXPECT_TRUE(in.GetVariableAt(nullptr, "make", &value));
        EXPECT_TRUE(in.Call(value, ScriptAtom::Undefined(), nullptr, 0, &made));
        EXPECT_TRUE(made.IsObject());
        player.CallScriptFunction(nullptr, nullptr, "make", 0, false, nullptr);
        EXPECT_TRUE(in.PopStack().IsObject());
    };
    const size_t kept = ObjectsKeptBy(in.Heap(), [&] {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_EQ(play.Run("", round), Lines{});
            read();
        }
    });
    EXPECT_LT(kept, kKeptAtMost) << kept << " objects kept";
    ScriptAtom made;
    ScriptAtom make;
    ASSERT_TRUE(in.GetVariableAt(nullptr, "make", &make));
    ASSERT_TRUE(in.Call(make, ScriptAtom::Undefined(), nullptr, 0, &made));
    EXPECT_EQ(player.AtomToString(in.GetMember(made, "v")), "1");
}

}  // namespace
