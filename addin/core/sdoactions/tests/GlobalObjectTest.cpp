// The global object as the library movie leaves it, the binding functions the movie uses, the
// registered classes, a broken library movie, and the player's broadcasts to Key, Mouse, Stage and
// Selection listeners.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CollectedRounds.h"
#include "LegacyCode.h"
#include "MoviePlay.h"
#include "PlayerTraceLines.h"
#include "TwoDomains.h"
#include "core/Security/SecurityContext.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/sobject/testing/ScriptedView.h"
#include "core/splay/DwzTags.h"

namespace {

// A movie of one frame whose script is the given block.
std::vector<uint8_t> ScriptMovie(uint8_t version, const std::string& frameScript) {
    DwzWriter movie(version, SRECT{0, 4000, 0, 4000}, 12 << 8);
    movie.DoAction(Assemble(frameScript));
    movie.ShowFrame();
    return movie.Finish(false);
}

// Traces typeof of each dotted path.
std::string TraceTypes(const std::vector<std::string>& paths) {
    std::string code;
    for (const std::string& path : paths) {
        size_t at = 0;
        bool first = true;
        while (at <= path.size()) {
            size_t dot = path.find('.', at);
            if (dot == std::string::npos) dot = path.size();
            code += "push \"" + path.substr(at, dot - at) + "\"\n" + (first ? "getVariable\n" : "getMember\n");
            first = false;
            at = dot + 1;
        }
        code += "typeOf\ntrace\n";
    }
    return code;
}

// AsBroadcaster's own broadcastMessage serves any object with listeners; toLocaleString is the
// object's toString.
TEST(GlobalObjectTest, BroadcastMessageOfAsBroadcasterAndToLocaleString) {
    const std::string code = R"(
        push "l"
        push 0
        push "Object"
        newObject
        setVariable
        push "l"
        getVariable
        push "ping"
        defineFunction "" "x" pingEnd
        push "ping "
        push "x"
        getVariable
        add2
        trace
      pingEnd:
        setMember
        push "o"
        push 0
        push "Object"
        newObject
        setVariable
        push "o"
        getVariable
        push "_listeners"
        push "l"
        getVariable
        push 1
        initArray
        setMember
        push 5 "ping" "o"
        getVariable
        push 3
        push "AsBroadcaster"
        getVariable
        push "broadcastMessage"
        getMember
        push "call"
        callMethod
        trace
        push 0 "o"
        getVariable
        push "toLocaleString"
        callMethod
        trace
    )";
    EXPECT_EQ(ActionRun::Lines(8, code), (std::vector<std::string>{"ping 5", "true", "[object Object]"}));
}

TEST(GlobalObjectTest, TheLibraryBindsTheApiAndHidesWhatItMade) {
    const std::vector<std::string> types = {"ASnative",
                                            "ASSetPropFlags",
                                            "ASSetNative",
                                            "ASSetNativeAccessor",
                                            "Object.prototype.watch",
                                            "Object.registerClass",
                                            "Function.prototype.apply",
                                            "Array.prototype.sortOn",
                                            "String.fromCharCode",
                                            "XML.prototype.parseXML",
                                            "XML.prototype.appendChild",
                                            "LoadVars.prototype.decode",
                                            "AsBroadcaster.initialize",
                                            "Key.addListener",
                                            "Mouse.broadcastMessage",
                                            "Selection._listeners",
                                            "MovieClip",
                                            "System.privateBytes",
                                            "StageCapture",
                                            "ActionGenerator",
                                            "AsBroadcaster.broadcastMessage",
                                            "Object.prototype.toLocaleString",
                                            "Date",
                                            "Date.UTC",
                                            "Date.prototype.getUTCMilliseconds",
                                            "Date.prototype.valueOf"};
    std::vector<std::string> expected = {
        "function",  "function",  "function", "function", "function", "function", "function", "function", "function",
        "function",  "function",  "function", "function", "function", "function", "object",   "function", "number",
        "undefined", "undefined", "function", "function", "function", "function", "function", "function"};
    EXPECT_EQ(ActionRun::Lines(8, TraceTypes(types)), expected);

    // No global is enumerable, "_global" names the object without being one of its variables,
    // and NaN and Infinity are there.
    const std::string globals = R"(
        push "_global"
        getVariable
        enumerate2
      loop:
        pushDuplicate
        push null
        equals2
        if done
        trace
        jump loop
      done:
        pop
        push "_global"
        push 1
        push "_global"
        getVariable
        push "hasOwnProperty"
        callMethod
        trace
        push "Infinity"
        getVariable
        trace
        push "NaN"
        getVariable
        trace
        push "_global"
        getVariable
        push "Array"
        getMember
        push "_global"
        getVariable
        push "Array"
        getMember
        push "prototype"
        getMember
        push "constructor"
        getMember
        strictEquals
        trace
    )";
    EXPECT_EQ(ActionRun::Lines(8, globals), (std::vector<std::string>{"false", "Infinity", "NaN", "true"}));

    // Made by the library's prototypes: arrays and strings behave as before.
    const std::string natives = R"(
        push "-" 1 3 2 1 3
        initArray
        push "join"
        callMethod
        trace
        push 66
        push 1
        push "String"
        getVariable
        push "fromCharCode"
        callMethod
        trace
    )";
    EXPECT_EQ(ActionRun::Lines(8, natives), (std::vector<std::string>{"1-2-3", "B"}));
}

// The library's Error: the message given, else the prototype's "Error"; its name, and its text.
TEST(GlobalObjectTest, TheLibrarysErrorCarriesItsMessage) {
    using namespace legacycode;
    const std::string code = Trace(New("Error", {Str("m")}) + Str("message") + "getMember\n") +
                             Trace(New("Error") + Str("message") + "getMember\n") +
                             Trace(New("Error") + Str("name") + "getMember\n") +
                             Trace(Num(0) + New("Error", {Str("text")}) + Str("toString") + "callMethod\n") +
                             Trace(New("Error") + Get("Error") + "instanceOf\n");
    EXPECT_EQ(ActionRun::Lines(8, code), (std::vector<std::string>{"m", "Error", "Error", "text", "true"}));
}

TEST(GlobalObjectTest, NativeFunctionsComeOnlyFromKnownClassesAndTwoArguments) {
    const std::string source = R"(
        push 1 252 2 "ASnative"
        callFunction
        push 1 252 2 "ASnative"
        callFunction
        equals2
        trace
        push 1 1021 2 "ASnative"
        callFunction
        typeOf
        trace
        push 252 1 "ASnative"
        callFunction
        typeOf
        trace
        push "f"
        push 1 252 2 "ASnative"
        callFunction
        setVariable
        push "a"
        push 0
        initArray
        setVariable
        push 7 "a"
        getVariable
        push 2 "f"
        getVariable
        push "call"
        callMethod
        pop
        push "a"
        getVariable
        push "length"
        getMember
        trace
    )";
    // Two functions of the same member are distinct and both behave as the member.
    EXPECT_EQ(ActionRun::Lines(8, source), (std::vector<std::string>{"false", "undefined", "undefined", "1"}));
}

TEST(GlobalObjectTest, BoundNamesTakeTheirVersionDigit) {
    struct Case {
        const char* entry;
        const char* name;
        uint16_t bits;
    };
    const Case cases[] = {
        {"6watch", "watch", kVarVersion6},
        {"valueOf", "valueOf", 0},
        {"7a", "a", kVarVersion7},
        {"8attachBitmap", "attachBitmap", kVarVersion8},
        {"9b", "b", kVarVersion9},
        {"10wmodeGPU", "wmodeGPU", kVarVersion10},
        {"1x", "x", 0},
        {"2x", "2x", 0},
        {"5y", "5y", 0},
    };
    for (const Case& c : cases) {
        uint16_t bits = 0xFFFF;
        EXPECT_EQ(StripVersionPrefix(c.entry, &bits), c.name) << c.entry;
        EXPECT_EQ(bits, c.bits) << c.entry;
    }

    // ASSetNative numbers the names from the start; ASSetNativeAccessor gives each a getter and
    // a setter of consecutive ids.
    ActionInterpreter in;
    const std::string source = R"(
        push "o"
        push 0 "Object"
        newObject
        setVariable
        push 0 "6watch,valueOf" 101
        push "o"
        getVariable
        push 4 "ASSetNative"
        callFunction
        pop
        push 1 "scaleMode,align" 101
        push "o"
        getVariable
        push 4 "ASSetNativeAccessor"
        callFunction
        pop
        push 0 "gone" 1021
        push "o"
        getVariable
        push 4 "ASSetNative"
        callFunction
        pop
    )";
    ActionRun::Lines(8, source, &in);
    ScriptAtom o;
    ASSERT_TRUE(in.GetVariableAt(nullptr, "o", &o));
    ScriptObject* object = o.GetObject();
    auto var = [&](const char* name) { return object->FindOwn(in.Heap().Intern(name), true); };
    ASSERT_NE(var("watch"), nullptr);
    EXPECT_EQ(var("watch")->GetFlags(), kVarVersion6);
    EXPECT_EQ(var("watch")->Value().GetObject()->m_nativeId, kObjectWatch);
    EXPECT_EQ(var("valueOf")->Value().GetObject()->m_nativeId, kObjectUnwatch);
    EXPECT_EQ(var("scaleMode")->getter->m_nativeId, 1);
    EXPECT_EQ(var("scaleMode")->setter->m_nativeId, 2);
    EXPECT_EQ(var("align")->getter->m_nativeId, 3);
    EXPECT_EQ(var("align")->setter->m_nativeId, 4);
    // An unknown class still sets the member, to undefined.
    ASSERT_NE(var("gone"), nullptr);
    EXPECT_TRUE(var("gone")->Value().IsUndefined());
}

// Members bound with a version digit are not there for older content.
TEST(GlobalObjectTest, VersionedMembersAreHiddenFromOlderContent) {
    const std::string source =
        TraceTypes({"Object.prototype.watch", "Function.prototype.call", "Object.prototype.toString"});
    EXPECT_EQ(ActionRun::Lines(5, source), (std::vector<std::string>{"undefined", "undefined", "function"}));
    EXPECT_EQ(ActionRun::Lines(6, source), (std::vector<std::string>{"function", "function", "function"}));
    EXPECT_TRUE(ActionInterpreter::VisibleToVersion(kVarVersion10, 10));
    EXPECT_FALSE(ActionInterpreter::VisibleToVersion(kVarVersion10, 9));
    EXPECT_FALSE(ActionInterpreter::VisibleToVersion(kVarHiddenFrom6, 6));
    EXPECT_TRUE(ActionInterpreter::VisibleToVersion(kVarHiddenFrom6, 5));
}

// Number and Boolean: constructors, conversions, the radix form of toString, and primitives that
// reach their prototypes' members.
TEST(GlobalObjectTest, NumberAndBooleanWrapTheirValues) {
    // new Number(v).toString(radix) for (v, radix) pairs.
    std::string source;
    const std::pair<const char*, int32_t> radixes[] = {{"255", 16}, {"255", 37}, {"255", 1}, {"3.7", 2}, {"-10", 16}};
    for (auto [value, radix] : radixes)
        source += "push " + std::to_string(radix) + " 1 double:" + value +
                  " 1 \"Number\"\nnewObject\npush \"toString\"\ncallMethod\ntrace\n";
    source += R"(
        push 16 1 255
        push "toString"
        callMethod
        trace
        push "12" 1 "Number"
        callFunction
        push 1
        add2
        trace
        push 0 "Boolean"
        callFunction
        typeOf
        trace
        push 0 "Boolean"
        newObject
        pushDuplicate
        typeOf
        trace
        push 0
        stackSwap
        push "valueOf"
        callMethod
        trace
        push 0
        initObject
        push 1 "Number"
        getVariable
        push "prototype"
        getMember
        push "valueOf"
        getMember
        push "call"
        callMethod
        typeOf
        trace
        push "Number"
        getVariable
        push "NEGATIVE_INFINITY"
        getMember
        trace
        push "Number"
        getVariable
        push "MAX_VALUE"
        getMember
        trace
    )";
    EXPECT_EQ(ActionRun::Lines(8, source),
              (std::vector<std::string>{"ff", "255", "255", "11", "-a", "ff", "13", "undefined", "object", "false",
                                        "undefined", "-Infinity", "1.79769313486232e+308"}));
}

// The members of class 101 where content can tell them apart.
TEST(GlobalObjectTest, ObjectAndFunctionMembers) {
    const std::string source = R"(
        push 5 1 "Object"
        callFunction
        pushDuplicate
        typeOf
        trace
        push 0
        stackSwap
        push "valueOf"
        callMethod
        trace
        push "o" 0
        initObject
        setVariable
        push "o"
        getVariable
        push 1 "Object"
        newObject
        push "o"
        getVariable
        strictEquals
        trace
        push null
        defineFunction "" gEnd
        gEnd:
        push 5 3 "o"
        getVariable
        push "addProperty"
        callMethod
        trace
        push null
        defineFunction "" g2End
        g2End:
        push "p" 3 "o"
        getVariable
        push "addProperty"
        callMethod
        trace
        push "f"
        defineFunction "" "x" "y" fEnd
        push "x"
        getVariable
        push "y"
        getVariable
        add2
        trace
        fEnd:
        setVariable
        push "1" "b" "0" "a" "length" 2 3
        initObject
        push null 2 "f"
        getVariable
        push "apply"
        callMethod
        pop
        push 0 "Array"
        getVariable
        push "prototype"
        getMember
        push "push"
        getMember
        push "toString"
        callMethod
        trace
    )";
    EXPECT_EQ(ActionRun::Lines(8, source),
              (std::vector<std::string>{"object", "5", "true", "false", "true", "ab", "[type Function]"}));
}

// No screen reader is reported and no input method takes requests; without a view Accessibility
// answers nothing and leaves its assertion.
TEST(GlobalObjectTest, AccessibilityAndInputMethod) {
    TestHeap heap;
    ActionPlayer player;
    const std::string source = R"(
        push 0 "Accessibility"
        getVariable
        push "isActive"
        callMethod
        trace
        push 1 1 "System"
        getVariable
        push "IME"
        getMember
        push "setEnabled"
        callMethod
        trace
        push 0 "System"
        getVariable
        push "IME"
        getMember
        push "getConversionMode"
        callMethod
        trace
        push "System"
        getVariable
        push "IME"
        getMember
        push "KOREAN"
        getMember
        trace
    )";
    {
        PlayerTraceLines trace;
        EXPECT_EQ(ActionRun::Lines(8, source, &player.Interpreter()),
                  (std::vector<std::string>{"undefined", "false", "UNKNOWN", "KOREAN"}));
        EXPECT_TRUE(trace.Has("Assert failed: core/sdoactions/callbacks.cpp:9265\n"));
    }
    ScriptedViewOf<> shown(&player);
    player.SetView(&shown.view);
    EXPECT_EQ(ActionRun::Lines(8, source, &player.Interpreter())[0], "false");
    player.SetView(nullptr);
    // The input method's members are there from version 8.
    EXPECT_EQ(
        ActionRun::Lines(7, TraceTypes({"System.IME.getEnabled", "Accessibility.isActive"}), &player.Interpreter()),
        (std::vector<std::string>{"undefined", "function"}));
}

// An input method that keeps what it was told and answers as the test sets.
class RecordingIme : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    std::string GetIMEConversionMode() override { return mode; }
    bool SetIMEConversionMode(const std::string& to) override {
        if (to == "BAD") return false;
        mode = to;
        return true;
    }
    bool SetCompositionString(const std::u16string& text) override {
        composition = text;
        return true;
    }
    bool DoConversion() override { return true; }
    std::string mode = "ALPHANUMERIC_HALF";
    std::u16string composition;
};

// With a view the requests go to its input method; only values of the right kind are passed on.
TEST(GlobalObjectTest, TheInputMethodIsTheViews) {
    TestHeap heap;
    ActionPlayer player;
    ScriptedViewOf<RecordingIme> shown(&player);
    player.SetView(&shown.view);
    const auto ime = [](const std::string& method, const std::string& args, int32_t count) {
        return "push " + args + (args.empty() ? "" : " ") + std::to_string(count) +
               " \"System\"\ngetVariable\npush \"IME\"\ngetMember\npush \"" + method + "\"\ncallMethod\ntrace\n";
    };
    const std::string source = ime("setEnabled", "\"no\"", 1) + ime("getEnabled", "", 0) +
                               ime("setEnabled", "false", 1) + ime("getEnabled", "", 0) + ime("setEnabled", "true", 1) +
                               ime("getEnabled", "", 0) + ime("setConversionMode", "\"KOREAN\"", 1) +
                               ime("setConversionMode", "\"BAD\"", 1) + ime("getConversionMode", "", 0) +
                               ime("setCompositionString", "12", 1) +
                               ime("setCompositionString", "\"\u00e9t\u00e9\"", 1) + ime("doConversion", "", 0);
    EXPECT_EQ(ActionRun::Lines(8, source, &player.Interpreter()),
              (std::vector<std::string>{"false", "true", "false", "false", "true", "true", "true", "false", "KOREAN",
                                        "false", "true", "true"}));
    EXPECT_TRUE(shown.client.IsIMEEnabled());
    EXPECT_EQ(shown.client.composition, u"\u00e9t\u00e9");
    // A player that takes no composition from content refuses it.
    player.compositionInputAllowed = false;
    EXPECT_EQ(ActionRun::Lines(8, ime("setCompositionString", "\"x\"", 1), &player.Interpreter()),
              std::vector<std::string>{"false"});
    EXPECT_EQ(shown.client.composition, u"\u00e9t\u00e9");
    player.SetView(nullptr);
}

TEST(GlobalObjectTest, PropFlagsChangeBitsOrEmptyTheLength) {
    ActionInterpreter in;
    const std::string source = R"(
        push "o"
        push "b" 2 "a" 1 2
        initObject
        setVariable
        push 1 null
        push "o"
        getVariable
        push 3 "ASSetPropFlags"
        callFunction
        pop
        push 1 0 "a"
        push "o"
        getVariable
        push 4 "ASSetPropFlags"
        callFunction
        pop
        push "arr"
        push 3 2 1 3
        initArray
        setVariable
        push 0 0 null
        push "arr"
        getVariable
        push 4 "ASSetPropFlags"
        callFunction
        pop
        push "arr"
        getVariable
        push "length"
        getMember
        trace
        push "p"
        push 0
        initObject
        setVariable
        push 0 0 null
        push "p"
        getVariable
        push 4 "ASSetPropFlags"
        callFunction
        pop
        push "p"
        getVariable
        push "length"
        getMember
        trace
    )";
    EXPECT_EQ(ActionRun::Lines(8, source, &in), (std::vector<std::string>{"0", "0"}));
    ScriptAtom o;
    ASSERT_TRUE(in.GetVariableAt(nullptr, "o", &o));
    EXPECT_EQ(o.GetObject()->FindOwn(in.Heap().Intern("a"), true)->GetFlags(), 0);
    EXPECT_EQ(o.GetObject()->FindOwn(in.Heap().Intern("b"), true)->GetFlags(), kVarDontEnum);
}

// Bit 0x100 hides a variable from version 6 content until a value is stored into it again.
TEST(GlobalObjectTest, AHiddenVariableIsSeenAgainOnceWritten) {
    ActionInterpreter in;
    const std::string source = R"(
        push "o"
        push "a" 1 1
        initObject
        setVariable
        push 256 "a"
        push "o"
        getVariable
        push 3 "ASSetPropFlags"
        callFunction
        pop
        push "o"
        getVariable
        push "a"
        getMember
        trace
        push "o"
        getVariable
        push "a" 2
        setMember
        push "o"
        getVariable
        push "a"
        getMember
        trace
    )";
    EXPECT_EQ(ActionRun::Lines(8, source, &in), (std::vector<std::string>{"undefined", "2"}));
    ScriptAtom o;
    ASSERT_TRUE(in.GetVariableAt(nullptr, "o", &o));
    EXPECT_EQ(o.GetObject()->FindOwn(in.Heap().Intern("a"), true)->GetFlags() & kVarHiddenFrom6, 0);
}

TEST(GlobalObjectTest, RegisteredClassesAreKeptUntilUnregistered) {
    ActionInterpreter in;
    const std::string source = R"(
        push "C"
        defineFunction "" cEnd
      cEnd:
        setVariable
        push "C"
        getVariable
        push "sym" 2 "Object"
        getVariable
        push "registerClass"
        callMethod
        trace
        push 5 "sym" 2 "Object"
        getVariable
        push "registerClass"
        callMethod
        trace
    )";
    // A constructor that is neither a function nor null is refused.
    EXPECT_EQ(ActionRun::Lines(8, source, &in), (std::vector<std::string>{"true", "false"}));
    ScriptAtom c;
    ASSERT_TRUE(in.GetVariableAt(nullptr, "C", &c));
    EXPECT_EQ(in.RegisteredClass("sym"), c.GetObject());
    const std::string unregister = R"(
        push null "sym" 2 "Object"
        getVariable
        push "registerClass"
        callMethod
        trace
    )";
    EXPECT_EQ(ActionRun::Lines(8, unregister, &in), (std::vector<std::string>{"true"}));
    EXPECT_EQ(in.RegisteredClass("sym"), nullptr);
}

// Names compare ignoring case below version 7: unregistering "sym" removes "Sym" there only.
TEST(GlobalObjectTest, RegisteredNamesCompareByTheContentsCaseRule) {
    using namespace legacycode;
    for (const auto& [version, left] : {std::pair{6, 0u}, std::pair{8, 1u}}) {
        ActionInterpreter in;
        const std::string source = Var("C", Function("cEnd", {}, "")) +
                                   Trace(CallMethod("Object", "registerClass", {Str("Sym"), Get("C")})) +
                                   Trace(CallMethod("Object", "registerClass", {Str("sym"), "push null\n"}));
        EXPECT_EQ(ActionRun::Lines(version, source, &in), (std::vector<std::string>{"true", "true"}));
        ASSERT_NE(in.GetRegisteredClasses(), nullptr);
        EXPECT_EQ(in.GetRegisteredClasses()->LiveEntries(), left) << version;
    }
}

// The registry holds what it registers: constructors it replaced are collected, the one it holds
// is not.
TEST(GlobalObjectTest, ReplacedClassesAreCollectedAndTheRegisteredOneStays) {
    using namespace legacycode;
    ActionInterpreter in;
    // Enough rounds for several collections whatever the stack's stale words keep (about 130 KB
    // stay between collections, and 300 rounds made barely three).
    constexpr int kRounds = 900;
    const std::string body = CallMethod("Object", "registerClass", {Str("sym"), Function("cEnd", {}, "")}) + "pop\n";
    const size_t kept = ObjectsKeptBy(in.Heap(), [&] { ActionRun::Lines(8, Rounds(body, kRounds), &in); });
    // Each constructor comes with its prototype; every one was kept for good before.
    EXPECT_LT(kept, 20u);
    // Collections over other garbage, until no stale word names the registered one (the stack is
    // scanned: the test holds no pointer to it meanwhile).
    ObjectsKeptBy(in.Heap(),
                  [&] { ActionRun::Lines(8, Rounds(Function("gEnd", {}, "") + "pop\n", 4 * kRounds), &in); });
    ScriptObject* registered = in.RegisteredClass("sym");
    ASSERT_NE(registered, nullptr);
    EXPECT_TRUE(in.GetMember(ScriptAtom::FromObjectPtr(registered), "prototype").IsObject());
}

// The library movie's timeline is its own object: a plain variable stays there, and only what it
// writes to _global by name becomes global.
TEST(GlobalObjectTest, TheLibraryMoviesTimelineIsNotTheGlobalObject) {
    DwzWriter movie(8, SRECT{0, 0, 0, 0}, 12 << 8);
    movie.DoAction(Assemble(R"(
        push "own" 1
        setVariable
        push "_global"
        getVariable
        push "seen" "own"
        getVariable
        setMember
        push "_global"
        getVariable
        push "viaThis" "this"
        getVariable
        push "own"
        getMember
        setMember
    )"));
    movie.ShowFrame();
    std::vector<uint8_t> bytes = movie.Finish(false);
    ActionInterpreter in;
    in.RunLibraryActions(bytes.data(), static_cast<int32_t>(bytes.size()));
    ScriptObject* global = in.Global();
    EXPECT_EQ(global->FindOwn(in.Heap().Intern("own"), true), nullptr);
    for (const char* name : {"seen", "viaThis"}) {
        ScriptVariable* v = global->FindOwn(in.Heap().Intern(name), true);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->Value().GetNumber(), 1) << name;
    }
}

TEST(GlobalObjectTest, ABrokenLibraryMovieAbortsAfterTheBlocksBeforeTheBreak) {
    DwzWriter movie(8, SRECT{0, 0, 0, 0}, 12 << 8);
    movie.DoAction(Assemble("push \"_global\"\ngetVariable\npush \"early\" 1\nsetMember\n"));
    movie.ShowFrame();
    std::vector<uint8_t> bytes = movie.Finish(false);
    // A tag that claims more than the movie holds, in place of the end tag.
    bytes.pop_back();
    bytes.pop_back();
    for (uint8_t b : {0x3F, 0x03, 0xFF, 0xFF, 0x00, 0x00}) bytes.push_back(b);
    ActionInterpreter in;
    ActionRun trace;
    in.SetTraceSink(&ActionRun::Sink, &trace);
    in.RunLibraryActions(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(in.Aborted());
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"Warning: corrupted DWZ"}));
    ScriptObject* early = in.Global();
    ASSERT_NE(early->FindOwn(in.Heap().Intern("early"), true), nullptr);
}

// Listener objects of the broadcasters: o traces the key events, m the wheel with its arguments,
// s the stage and selection events.
const char* kListeners = R"(
    push "o" 0 "Object"
    newObject
    setVariable
    push "o"
    getVariable
    push "onKeyDown"
    defineFunction "" kEnd
    push "key down"
    trace
    kEnd:
    setMember
    push "o"
    getVariable
    push 1 "Key"
    getVariable
    push "addListener"
    callMethod
    pop
    push "m" 0 "Object"
    newObject
    setVariable
    push "m"
    getVariable
    push "onMouseWheel"
    defineFunction "" "delta" "over" mEnd
    push "wheel "
    push "delta"
    getVariable
    add2
    push " "
    add2
    push "over"
    getVariable
    add2
    trace
    mEnd:
    setMember
    push "m"
    getVariable
    push 1 "Mouse"
    getVariable
    push "addListener"
    callMethod
    pop
    push "s" 0 "Object"
    newObject
    setVariable
    push "s"
    getVariable
    push "onResize"
    defineFunction "" sEnd
    push "resize"
    trace
    sEnd:
    setMember
    push "s"
    getVariable
    push 1 "Stage"
    getVariable
    push "addListener"
    callMethod
    pop
)";

TEST(LegacyBroadcastTest, ListenersHearTheirBroadcastersEvents) {
    MoviePlay play(ScriptMovie(8, kListeners));
    ActionPlayer& p = play.player;
    play.trace.lines.clear();
    EXPECT_TRUE(p.BroadcastLegacyEvent("Key", "onKeyDown", nullptr, 0, true));
    // A listener without the method still counts as heard.
    EXPECT_TRUE(p.BroadcastLegacyEvent("Key", "onKeyUp", nullptr, 0, true));
    ScriptAtom wheel[] = {ScriptAtom::FromInlineInt(-3), play.in().NewString("clip")};
    EXPECT_TRUE(p.BroadcastLegacyEvent("Mouse", "onMouseWheel", wheel, 2, true));
    EXPECT_TRUE(p.BroadcastLegacyEvent("Stage", "onResize", nullptr, 0, false));
    EXPECT_EQ(play.trace.lines, (std::vector<std::string>{"key down", "wheel -3 clip", "resize"}));

    // While the settings dialog is open the pointer and the keys reach no content; the stage
    // still does.
    play.trace.lines.clear();
    p.settingsDialogOpen = true;
    EXPECT_FALSE(p.BroadcastLegacyEvent("Key", "onKeyDown", nullptr, 0, true));
    EXPECT_TRUE(p.BroadcastLegacyEvent("Stage", "onResize", nullptr, 0, false));
    p.settingsDialogOpen = false;
    EXPECT_EQ(play.trace.lines, (std::vector<std::string>{"resize"}));

    // A broadcaster replaced by a number, a missing one, and a dotted name that ends early are
    // skipped; a dotted name that reaches a broadcaster is followed.
    play.Run("", "push \"_global\"\ngetVariable\npush \"Mouse\" 5\nsetMember\n");
    play.Run("", R"(
        push "_global"
        getVariable
        push "pkg" 0 "Object"
        newObject
        setMember
        push "_global"
        getVariable
        push "pkg"
        getMember
        push "Key"
        push "Key"
        getVariable
        setMember
    )");
    play.trace.lines.clear();
    EXPECT_FALSE(p.BroadcastLegacyEvent("Mouse", "onMouseDown", nullptr, 0, true));
    EXPECT_FALSE(p.BroadcastLegacyEvent("Nothing", "onMouseDown", nullptr, 0, true));
    EXPECT_FALSE(p.BroadcastLegacyEvent("pkg.none.Key", "onKeyDown", nullptr, 0, true));
    EXPECT_TRUE(p.BroadcastLegacyEvent("pkg.Key", "onKeyDown", nullptr, 0, true));
    EXPECT_EQ(play.trace.lines, (std::vector<std::string>{"key down"}));
    EXPECT_EQ(play.in().StackCount(), 0u);
}

// Two listeners, the first of which removes itself while it is called: from version 7 the
// listeners are taken before the first call, so the second is still called; before 7 it is
// skipped.
TEST(LegacyBroadcastTest, AListenerRemovingItselfSkipsTheNextOnlyBeforeVersion7) {
    const std::string script = R"(
        push "a" 0 "Object"
        newObject
        setVariable
        push "a"
        getVariable
        push "onKeyDown"
        defineFunction "" aEnd
        push "a"
        trace
        push "a"
        getVariable
        push 1 "Key"
        getVariable
        push "removeListener"
        callMethod
        pop
        aEnd:
        setMember
        push "b" 0 "Object"
        newObject
        setVariable
        push "b"
        getVariable
        push "onKeyDown"
        defineFunction "" bEnd
        push "b"
        trace
        bEnd:
        setMember
        push "a"
        getVariable
        push 1 "Key"
        getVariable
        push "addListener"
        callMethod
        pop
        push "b"
        getVariable
        push 1 "Key"
        getVariable
        push "addListener"
        callMethod
        pop
    )";
    for (uint8_t version : {6, 7}) {
        MoviePlay play(ScriptMovie(version, script));
        play.trace.lines.clear();
        EXPECT_TRUE(play.player.BroadcastLegacyEvent("Key", "onKeyDown", nullptr, 0, true));
        std::vector<std::string> expected = {"a"};
        if (version >= 7) expected.push_back("b");
        EXPECT_EQ(play.trace.lines, expected) << int(version);
        // Once removed, a listener hears nothing more.
        play.trace.lines.clear();
        play.player.BroadcastLegacyEvent("Key", "onKeyDown", nullptr, 0, true);
        EXPECT_EQ(play.trace.lines, (std::vector<std::string>{"b"})) << int(version);
    }
}

// Clips are bound to MovieClip when their objects are made, the root movie's too.
TEST(GlobalObjectTest, ClipsAreMovieClips) {
    DwzWriter movie(8, SRECT{0, 4000, 0, 4000}, 12 << 8);
    DwzWriter clip(8, SRECT{}, 0);
    clip.ShowFrame();
    movie.DefineSprite(1, clip);
    const std::string name = "c";
    movie.PlaceObject2(1, 1, nullptr, nullptr, &name);
    movie.ShowFrame();
    MoviePlay play(movie.Finish(false));
    const std::string source = R"(
        push "c"
        getVariable
        push "MovieClip"
        getVariable
        instanceOf
        trace
        push "_root"
        getVariable
        push "MovieClip"
        getVariable
        instanceOf
        trace
        push "c"
        getVariable
        push "constructor"
        getMember
        push "MovieClip"
        getVariable
        strictEquals
        trace
    )";
    EXPECT_EQ(play.Run("", source), (std::vector<std::string>{"true", "true", "true"}));
}

// A symbol registered with Object.registerClass: instances placed afterwards are objects of the
// class and its constructor runs on them before their frame's actions; unregistered, the symbol's
// instances are movie clips again.
TEST(GlobalObjectTest, RegisteredSymbolsConstructTheirClassWhenPlaced) {
    DwzWriter movie(8, SRECT{0, 4000, 0, 4000}, 12 << 8);
    DwzWriter clip(8, SRECT{}, 0);
    clip.ShowFrame();
    movie.DefineSprite(1, clip);
    movie.Tag(kTagExportAssets, {1, 0, 1, 0, 's', 'y', 'm', 0});
    movie.DoAction(Assemble(R"(
        push "C"
        defineFunction "" cEnd
        push "constructed "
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
        push "hello"
        defineFunction "" hEnd
        push "hello"
        trace
        hEnd:
        setMember
        push "C"
        getVariable
        push "sym" 2 "Object"
        getVariable
        push "registerClass"
        callMethod
        pop
    )"));
    movie.ShowFrame();
    const std::string s = "s", t = "t";
    movie.PlaceObject2(1, 1, nullptr, nullptr, &s);
    movie.DoAction(Assemble(R"(
        push "frame 2"
        trace
        push 0 "s"
        getVariable
        push "hello"
        callMethod
        pop
        push "s"
        getVariable
        push "C"
        getVariable
        instanceOf
        trace
        push null "sym" 2 "Object"
        getVariable
        push "registerClass"
        callMethod
        pop
    )"));
    movie.ShowFrame();
    movie.PlaceObject2(2, 1, nullptr, nullptr, &t);
    movie.DoAction(Assemble(R"(
        push "t"
        getVariable
        push "C"
        getVariable
        instanceOf
        trace
        push "t"
        getVariable
        push "MovieClip"
        getVariable
        instanceOf
        trace
    )"));
    movie.ShowFrame();
    MoviePlay play(movie.Finish(false));
    play.trace.lines.clear();
    play.Advance();
    EXPECT_EQ(play.trace.lines, (std::vector<std::string>{"constructed s", "frame 2", "hello", "true"}));
    play.trace.lines.clear();
    play.Advance();
    EXPECT_EQ(play.trace.lines, (std::vector<std::string>{"false", "true"}));
}

// call and apply do not run a function on a clip of another domain's movie for code that may not
// script that movie; once the movie grants the caller's domain they do.
TEST(GlobalObjectTest, CallAndApplyRefuseAClipTheCallerMayNotScript) {
    using namespace legacycode;
    MoviePlay play(ScriptMovie(8, ""));
    const TwoDomains domains(play.player, 8);
    ASSERT_TRUE(domains.Ok());
    ActionInterpreter& in = play.in();
    // The guest's function: its body runs in the guest's context and calls f on its argument.
    const std::string ran = Function("ranEnd", {}, Trace(Str("ran")) + Trace(Get("this._name")));
    in.SetSecurityContext(domains.guest, nullptr);
    play.RunOutside(
        SetMember("_global", "f", ran) +
        SetMember("_global", "byCall",
                  Function("callEnd", {"target"}, CallMethod("f", "call", {Get("target")}) + "pop\n")) +
        SetMember("_global", "byApply",
                  Function("applyEnd", {"target"}, CallMethod("f", "apply", {Get("target"), New("Array")}) + "pop\n")));
    ASSERT_NE(domains.guest->GetGlobalObject(), nullptr);
    const ScriptAtom guestGlobal = ScriptAtom::FromObjectPtr(domains.guest->GetGlobalObject());
    in.SetSecurityContext(domains.own, nullptr);
    for (const char* caller : {"byCall", "byApply"}) {
        ScriptAtom root = in.ClipAtom(&play.movie());
        play.trace.lines.clear();
        EXPECT_TRUE(in.RunCallback(in.GetMember(guestGlobal, caller), ScriptAtom::Undefined(), &root, 1)) << caller;
        EXPECT_EQ(play.trace.lines, std::vector<std::string>{}) << caller;
    }
    domains.own->grants.push_back(DomainGrant::Named("http://www.guest.example", false));
    for (const char* caller : {"byCall", "byApply"}) {
        ScriptAtom root = in.ClipAtom(&play.movie());
        play.trace.lines.clear();
        EXPECT_TRUE(in.RunCallback(in.GetMember(guestGlobal, caller), ScriptAtom::Undefined(), &root, 1)) << caller;
        EXPECT_EQ(play.trace.lines, (std::vector<std::string>{"ran", ""})) << caller;
    }
}

}  // namespace
