// Strings, numbers and the objects a call makes for itself (activation, arguments, super, a catch
// scope) that nothing reaches any more are freed while scripts run, so a movie that makes new
// values or calls functions in a loop keeps a small heap; what a root still reaches survives:
// variables, elements and values of objects, the value stack, registers, arguments, closures, a
// value thrown or returned while a finally block runs, a watch's data, and values held by natives
// while they call back.
#include <cstdint>
#include <string>
#include <vector>

#include "ActionRun.h"
#include "MoviePlay.h"
#include "SymbolAndButton.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzWriter.h"

namespace {

using Lines = std::vector<std::string>;

// Rounds that each make a new string ("s" and the count) and a new non-integer number, dropped at
// once; register reg counts.
std::string Churn(const std::string& label, int32_t rounds, int32_t reg = 3) {
    const std::string r = "reg:" + std::to_string(reg);
    return "push 0\nstoreRegister " + std::to_string(reg) + "\npop\n" + label + ":\npush \"s\" " + r +
           "\nadd2\npop\npush " + r + " double:0.5\nadd2\npop\npush " + r + "\nincrement\nstoreRegister " +
           std::to_string(reg) + "\npush " + std::to_string(rounds) + "\nless2\nif " + label + "\n";
}

struct Kept {
    const char* name;
    std::string source;
    Lines expected;
};

class ValueCollectionKeepTest : public testing::TestWithParam<Kept> {};

// Each program puts a value made at run time where one root holds it, makes garbage enough for
// many collections, then reads the value back.
TEST_P(ValueCollectionKeepTest, WhatARootReachesSurvivesCollections) {
    const Kept& c = GetParam();
    ActionInterpreter in;
    in.Heap().SetMinCollectBytes(2048);
    const size_t before = in.Heap().Collections();
    EXPECT_EQ(ActionRun::Lines(7, c.source, &in), c.expected) << c.name;
    EXPECT_GE(in.Heap().Collections() - before, 3u) << c.name;
    EXPECT_FALSE(in.ScriptStopped()) << c.name;
}

const std::string kChurn = Churn("churn", 5000);

// Calls of a function defined for the purpose, each making its activation, arguments and super.
const std::string kCallChurn =
    "defineFunction \"zz\" \"q\" zzEnd\npush \"q\"\ngetVariable\nreturn\nzzEnd:\npush 0\nstoreRegister 3\npop\n"
    "calls:\npush reg:3 1 \"zz\"\ncallFunction\npop\npush reg:3\nincrement\nstoreRegister 3\npush 3000\nless2\n"
    "if calls\n";

INSTANTIATE_TEST_SUITE_P(
    Roots, ValueCollectionKeepTest,
    testing::Values(
        Kept{"TimelineVariable",
             "push \"v\" \"a\" \"b\"\nadd2\nsetVariable\n" + kChurn + "push \"v\"\ngetVariable\ntrace",
             {"ab"}},
        Kept{"ObjectMembersAndElements",
             "push \"o\" 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\npush \"n\" double:1.5 double:0.25\n"
             "add2\nsetMember\npush \"x\" \"y\"\nadd2\npush 1\ninitArray\npush \"a\"\nstackSwap\nsetVariable\n" +
                 kChurn +
                 "push \"o\"\ngetVariable\npush \"n\"\ngetMember\ntrace\npush \"a\"\ngetVariable\npush 0\ngetMember\n"
                 "trace",
             {"1.75", "xy"}},
        Kept{"ValueStackAndRegister",
             "push \"st\" \"ack\"\nadd2\npush \"re\" \"g\"\nadd2\nstoreRegister 2\npop\n" + kChurn +
                 "trace\npush reg:2\ntrace",
             {"stack", "reg"}},
        Kept{"ArgumentsLocalsAndRegistersOfAFunction",
             "defineFunction2 \"f\" 4 0 1 \"a\" fe\npush \"lo\" \"cal\"\nadd2\nstoreRegister 2\npop\npush \"l\" \"v\" "
             "\"ar\"\nadd2\ndefineLocal\n" +
                 Churn("inner", 5000) +
                 "push reg:1\ntrace\npush reg:2\ntrace\npush \"l\"\ngetVariable\ntrace\npush \"arguments\"\n"
                 "getVariable\npush 0\ngetMember\ntrace\nfe:\npush \"ar\" \"g\"\nadd2\npush 1 \"f\"\ncallFunction\npop",
             {"arg", "local", "var", "arg"}},
        Kept{
            "Closure",
            "defineFunction \"mk\" \"a\" me\ndefineFunction \"\" ie\npush \"a\"\ngetVariable\ntrace\nie:\nreturn\nme:\n"
            "push \"g\" \"cl\" \"o\"\nadd2\npush 1 \"mk\"\ncallFunction\nsetVariable\n" +
                kChurn + "push 0 \"g\"\ncallFunction\npop",
            {"clo"}},
        Kept{"ThrownWhileFinallyRuns",
             "try reg:1 c2 f2 end2\ntry \"x\" f f end\npush \"th\" \"rown\"\nadd2\nthrow\nf:\n" + kChurn +
                 "end:\njump f2\nc2:\npush reg:1\ntrace\nf2:\nend2:",
             {"thrown"}},
        // A called body's frame is no native frame: what its finally block goes on with, and what
        // its caller holds while it runs, are seen through the interpreter's frames.
        Kept{"ReturnedWhileAFunctionsFinallyRuns",
             "defineFunction \"f\" fe\ntry \"x\" f f end\npush \"re\" \"turned\"\nadd2\nreturn\nf:\n" + kChurn +
                 "end:\npush \"no\"\nreturn\nfe:\npush 0 \"f\"\ncallFunction\ntrace",
             {"returned"}},
        Kept{"ThrownOutOfAFunctionWhileItsFinallyRuns",
             "defineFunction \"f\" fe\ntry \"x\" f f end\npush \"th\" \"rown\"\nadd2\nthrow\nf:\n" + kChurn +
                 "end:\nfe:\ntry reg:1 c2 f2 end2\npush 0 \"f\"\ncallFunction\npop\njump f2\nc2:\npush reg:1\n"
                 "trace\nf2:\nend2:",
             {"thrown"}},
        Kept{"ACallersRegistersAndStackWhileItsCalleeRuns",
             "defineFunction \"ch\" ce\n" + kChurn +
                 "ce:\ndefineFunction2 \"g\" 3 0 ge\npush \"ke\" \"pt\"\nadd2\nstoreRegister 2\npop\npush "
                 "\"st\" \"ack\"\nadd2\npush 0 \"ch\"\ncallFunction\npop\ntrace\npush reg:2\ntrace\nge:\npush 0 "
                 "\"g\"\ncallFunction\npop",
             {"stack", "kept"}},
        Kept{"StringObjectAndWatchData",
             "push \"w\" \"bo\" \"x\"\nadd2\npush 1 \"String\"\nnewObject\nsetVariable\npush \"o\" 0\ninitObject\n"
             "setVariable\ndefineFunction \"cb\" \"p\" \"old\" \"new\" \"d\" ce\npush \"d\"\ngetVariable\ntrace\npush "
             "\"new\"\ngetVariable\nreturn\nce:\npush \"da\" \"ta\"\nadd2\npush \"cb\"\ngetVariable\npush \"p\" 3 "
             "\"o\"\ngetVariable\npush \"watch\"\ncallMethod\npop\n" +
                 kChurn +
                 "push \"o\"\ngetVariable\npush \"p\" 1\nsetMember\npush 0 \"w\"\ngetVariable\npush \"toString\"\n"
                 "callMethod\ntrace",
             {"data", "box"}},
        // The sort's callback makes garbage while the native holds the elements in a list of its own.
        Kept{
            "ValuesANativeHoldsWhileItCallsBack",
            "push \"b\" \"1\"\nadd2\npush \"c\" \"1\"\nadd2\npush \"a\" \"1\"\nadd2\npush 3\ninitArray\npush \"a\"\n"
            "stackSwap\nsetVariable\ndefineFunction \"cmp\" \"x\" \"y\" cmpEnd\n" +
                Churn("sorting", 2000, 3) +
                "push \"x\"\ngetVariable\npush \"y\"\ngetVariable\nless2\nif lessThan\npush 1\nreturn\nlessThan:\npush "
                "-1\nreturn\ncmpEnd:\n" +
                kChurn +
                "push \"cmp\"\ngetVariable\npush 1 \"a\"\ngetVariable\npush \"sort\"\ncallMethod\npop\npush 0 \"a\"\n"
                "getVariable\npush \"join\"\ncallMethod\ntrace",
            {"a1,b1,c1"}},
        // The objects a call made for itself outlive it where something still holds them.
        Kept{
            "ArgumentsKeptByAVariableAnArrayAndAWatch",
            "defineFunction \"f\" \"a\" fe\npush \"g\" \"arguments\"\ngetVariable\nsetVariable\npush \"arguments\"\n"
            "getVariable\npush 1\ninitArray\npush \"arr\"\nstackSwap\nsetVariable\npush \"o\" 0\ninitObject\n"
            "setVariable\npush \"arguments\"\ngetVariable\npush \"cb\"\ngetVariable\npush \"p\" 3 \"o\"\n"
            "getVariable\npush \"watch\"\ncallMethod\npop\nfe:\ndefineFunction \"cb\" \"p\" \"old\" \"new\" \"d\" "
            "ce\npush "
            "\"d\"\ngetVariable\npush 1\ngetMember\ntrace\npush \"new\"\ngetVariable\nreturn\nce:\npush \"wat\" "
            "\"ch\"\n"
            "add2\npush \"ar\" \"g\"\nadd2\npush 2 \"f\"\ncallFunction\npop\n" +
                kCallChurn + kChurn +
                "push \"g\"\ngetVariable\npush 0\ngetMember\ntrace\npush \"arr\"\ngetVariable\npush 0\ngetMember\npush "
                "1\ngetMember\ntrace\npush \"o\"\ngetVariable\npush \"p\" 1\nsetMember",
            {"arg", "watch", "watch"}},
        // Closures defined in a catch block keep its scope, and through it the caught value; a
        // closure of a closure keeps both calls' variables.
        Kept{"CatchScopesAndNestedClosures",
             "try \"e\" c f end\npush \"ca\" \"ught\"\nadd2\nthrow\nc:\npush \"h\"\ndefineFunction \"\" he\npush "
             "\"e\"\ngetVariable\ntrace\nhe:\nsetVariable\nf:\nend:\ndefineFunction \"outer\" \"a\" oe\npush \"b\" "
             "\"in\" \"ner\"\nadd2\ndefineLocal\ndefineFunction \"\" me\ndefineFunction \"\" ie\npush \"a\"\n"
             "getVariable\npush \"b\"\ngetVariable\nadd2\ntrace\nie:\nreturn\nme:\nreturn\noe:\npush \"mk\" \"ou\" "
             "\"ter/\"\nadd2\npush 1 \"outer\"\ncallFunction\nsetVariable\npush \"k\" 0 \"mk\"\ncallFunction\n"
             "setVariable\n" +
                 kCallChurn + kChurn + "push 0 \"h\"\ncallFunction\npop\npush 0 \"k\"\ncallFunction\npop",
             {"caught", "outer/inner"}},
        // Literals reached only through other literals, a prototype link or a closure's scope.
        Kept{"LiteralsHeldByLiteralsAPrototypeAndAClosure",
             "push \"keep\" \"n\" \"a\" \"b\"\nadd2\npush 1\ninitObject\nsetVariable\npush \"arr\" \"c\" \"d\"\nadd2\n"
             "push 1\ninitArray\npush 1\ninitArray\nsetVariable\npush \"p\" 0\ninitObject\nsetVariable\npush \"p\"\n"
             "getVariable\npush \"__proto__\" \"q\" \"e\" \"f\"\nadd2\npush 1\ninitObject\nsetMember\n"
             "defineFunction \"mk\" me\npush \"local\" \"z\" \"g\" \"h\"\nadd2\npush 1\ninitObject\ndefineLocal\n"
             "defineFunction \"\" ie\npush \"local\"\ngetVariable\npush \"z\"\ngetMember\ntrace\nie:\nreturn\nme:\n"
             "push \"k\" 0 \"mk\"\ncallFunction\nsetVariable\n" +
                 kCallChurn + kChurn +
                 "push \"keep\"\ngetVariable\npush \"n\"\ngetMember\ntrace\npush \"arr\"\ngetVariable\npush 0\n"
                 "getMember\npush 0\ngetMember\ntrace\npush \"p\"\ngetVariable\npush \"q\"\ngetMember\ntrace\npush 0 "
                 "\"k\"\ncallFunction\npop",
             {"ab", "cd", "ef", "gh"}},
        // Constructed objects (a script class's, an Array's) and what String and Array methods made.
        Kept{
            "ConstructedObjectsAndMethodResults",
            "defineFunction \"P\" \"v\" pe\npush \"this\"\ngetVariable\npush \"x\" \"v\"\ngetVariable\nsetMember\npe:\n"
            "push \"inst\" \"cl\" \"ass\"\nadd2\npush 1 \"P\"\nnewObject\nsetVariable\npush \"made\" 0 \"Array\"\n"
            "newObject\nsetVariable\npush \"ar\" \"ray\"\nadd2\npush 1 \"made\"\ngetVariable\npush \"push\"\n"
            "callMethod\npop\npush \"parts\" \"-\" 1 \"sp\" \"-lit\"\nadd2\npush \"split\"\ncallMethod\n"
            "setVariable\n" +
                kCallChurn + kChurn +
                "push \"inst\"\ngetVariable\npush \"x\"\ngetMember\ntrace\npush \"made\"\ngetVariable\npush 0\n"
                "getMember\ntrace\npush \"parts\"\ngetVariable\npush 1\ngetMember\ntrace",
            {"class", "array", "lit"}},
        // A function runs on after the last variable that held it went, and an anonymous one
        // called at once is never held by anything but its own call.
        Kept{"FunctionsRunningWithNothingElseHoldingThem",
             "defineFunction \"f\" fe\npush \"f\" undefined\nsetVariable\npush \"f\" \"o\" \"ne\"\nadd2\n"
             "defineLocal\n" +
                 kCallChurn + kChurn +
                 "push \"f\"\ngetVariable\ntrace\nfe:\npush 0 \"f\"\ncallFunction\npop\npush 0\ndefineFunction \"\" "
                 "ae\npush \"t\" \"wo\"\nadd2\n" +
                 Churn("anon", 5000) + "trace\nae:\npush \"\"\ncallMethod\npop",
             {"one", "two"}},
        // A closure kept by a variable, a watch and an object's prototype chain outlives the calls
        // that made it, with what it closes over.
        Kept{"FunctionsKeptByAVariableAndAConstructedObject",
             "defineFunction \"mk\" \"a\" me\ndefineFunction \"\" ie\npush \"a\"\ngetVariable\nreturn\nie:\n"
             "return\nme:\npush \"g\" \"clo\" \"sed\"\nadd2\npush 1 \"mk\"\ncallFunction\nsetVariable\npush \"C\" 0 1 "
             "\"mk\"\ncallFunction\nsetVariable\npush \"C\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"p\" "
             "\"pr\" \"oto\"\nadd2\nsetMember\npush \"inst\" 0 \"C\"\nnewObject\nsetVariable\npush \"C\" "
             "undefined\nsetVariable\n" +
                 kCallChurn + kChurn +
                 "push 0 \"g\"\ncallFunction\ntrace\npush \"inst\"\ngetVariable\npush \"p\"\ngetMember\ntrace",
             {"closed", "proto"}},
        // An XML tree lives while script holds any node of it, an attribute object or a child
        // list: through its parents, children and the document.
        Kept{"XMLTreesHeldThroughOneOfTheirParts",
             "push \"leaf\" \"<r><a k='v'><b>t</b></a><c/></r>\" 1 \"XML\"\nnewObject\npush \"firstChild\"\n"
             "getMember\npush \"firstChild\"\ngetMember\npush \"firstChild\"\ngetMember\nsetVariable\npush \"attrs\" "
             "\"<x n='1'/>\" 1 \"XML\"\nnewObject\npush \"firstChild\"\ngetMember\npush \"attributes\"\ngetMember\n"
             "setVariable\npush \"kids\" \"<y><p/><q/></y>\" 1 \"XML\"\nnewObject\npush \"firstChild\"\ngetMember\n"
             "push \"childNodes\"\ngetMember\nsetVariable\npush \"cut\" \"<z><s><u/></s></z>\" 1 \"XML\"\n"
             "newObject\npush \"firstChild\"\ngetMember\npush \"firstChild\"\ngetMember\nsetVariable\npush 0 "
             "\"cut\"\ngetVariable\npush \"removeNode\"\ncallMethod\npop\npush \"copy\" 1 1 \"leaf\"\n"
             "getVariable\npush \"parentNode\"\ngetMember\npush \"parentNode\"\ngetMember\npush \"cloneNode\"\n"
             "callMethod\nsetVariable\n" +
                 kCallChurn + kChurn +
                 "push \"leaf\"\ngetVariable\npush \"parentNode\"\ngetMember\npush \"nextSibling\"\ngetMember\n"
                 "push \"nodeName\"\ngetMember\ntrace\npush \"leaf\"\ngetVariable\npush \"parentNode\"\n"
                 "getMember\npush \"attributes\"\ngetMember\npush \"k\"\ngetMember\ntrace\npush "
                 "\"attrs\"\ngetVariable\npush \"n\"\ngetMember\n"
                 "trace\npush \"kids\"\ngetVariable\npush 1\ngetMember\npush \"nodeName\"\ngetMember\ntrace\npush "
                 "\"cut\"\ngetVariable\npush \"firstChild\"\ngetMember\npush \"nodeName\"\ngetMember\ntrace\npush "
                 "\"cut\"\ngetVariable\npush \"parentNode\"\ngetMember\ntrace\npush 0 \"copy\"\ngetVariable\n"
                 "push \"toString\"\ncallMethod\ntrace",
             {"c", "v", "1", "q", "u", "null", "<r><a k=\"v\"><b>t</b></a><c /></r>"}},
        // A number met again after its cell was freed gets a cell of its own.
        Kept{"ANumberMadeAgainAfterItsCellWent",
             "push double:0.125 double:0.25\nadd2\npop\n" + kChurn + "push double:0.125 double:0.25\nadd2\ntrace",
             {"0.375"}}),
    [](const testing::TestParamInfo<Kept>& info) { return std::string(info.param.name); });

// A handler or timer never collects while it runs (its caller may hold values of its own); what
// it made is freed between the frame's runs.
TEST(ValueCollectionTest, WhatACallbackMakesIsFreedOnceTheFramesRunsAreOver) {
    ActionInterpreter in;
    in.Heap().SetMinCollectBytes(2048);
    EXPECT_EQ(
        ActionRun::Lines(
            7, "push \"keep\" \"ke\" \"pt\"\nadd2\nsetVariable\ndefineFunction \"work\" we\n" + kChurn + "we:", &in),
        Lines{});
    const ScriptAtom work = in.GetMember(ScriptAtom::FromObjectPtr(in.Root()), "work");
    const size_t collections = in.Heap().Collections();
    EXPECT_TRUE(in.RunCallback(work, ScriptAtom::Undefined(), nullptr, 0));
    EXPECT_EQ(in.Heap().Collections(), collections);
    const size_t made = in.Heap().LiveValues();
    in.RunQueued();
    EXPECT_EQ(in.Heap().Collections(), collections + 1);
    EXPECT_LT(in.Heap().LiveValues() + 5000, made);
    EXPECT_EQ(ActionRun::Lines(7, "push \"keep\"\ngetVariable\ntrace", &in), Lines{"kept"});
}

// A call makes only the objects its body can reach (each costs until a collection): a header
// that suppresses arguments and super (without preloading them) gets neither.
TEST(ValueCollectionTest, CallsMakeOnlyTheObjectsTheirBodiesCanReach) {
    constexpr int32_t kCalls = 1000;
    const auto objectsPerCall = [](const char* flags) {
        ActionInterpreter in;
        const std::string source =
            std::string("push \"o\" 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\npush "
                        "\"f\"\ndefineFunction2 \"\" 2 ") +
            flags +
            " fe\npush 1\nreturn\nfe:\nsetMember\npush 0\nstoreRegister 1\npop\nloop:\npush 0 "
            "\"o\"\ngetVariable\npush \"f\"\ncallMethod\npop\npush reg:1\nincrement\nstoreRegister "
            "1\npush " +
            std::to_string(kCalls) + "\nless2\nif loop";
        EXPECT_EQ(ActionRun::Lines(7, "push 0", &in), Lines{});
        const size_t before = in.Heap().ObjectCount();
        EXPECT_EQ(ActionRun::Lines(7, source, &in), Lines{});
        return static_cast<double>(in.Heap().ObjectCount() - before) / kCalls;
    };
    EXPECT_NEAR(objectsPerCall("0x0028"), 1.0, 0.01);  // the activation alone
    EXPECT_NEAR(objectsPerCall("0x0024"), 2.0, 0.01);  // arguments preloaded into a register
    EXPECT_NEAR(objectsPerCall("0x0000"), 3.0, 0.01);  // both kept as the activation's variables
}

// A text built a character at a time to 30,000 makes 450 MB of strings on the way, far past the
// heap's limit unless the loop collects as it goes.
const std::string kLongText =
    "push \"\"\nstoreRegister 1\npop\npush 0\nstoreRegister 2\npop\nbuild:\npush reg:1 \"x\"\nadd2\nstoreRegister 1\n"
    "pop\npush reg:2\nincrement\nstoreRegister 2\npush 30000\nless2\nif build\npush reg:1\npush \"length\"\n"
    "getMember\ntrace\n";

// The frame step calls an onEnterFrame handler with nothing above it keeping values, so the
// handler's own loop collects.
TEST(ValueCollectionTest, AnEnterFrameHandlerCollectsWhileItRuns) {
    DwzWriter movie(8, SRECT{0, 4000, 0, 4000}, 12 << 8);
    movie.DoAction(Assemble("push \"_root\"\ngetVariable\npush \"onEnterFrame\"\ndefineFunction \"\" he\n" + kLongText +
                            "he:\nsetMember\nstop\n"));
    movie.ShowFrame();
    MoviePlay play(movie.Finish(false));
    play.trace.lines.clear();
    play.Advance();
    EXPECT_EQ(play.trace.lines, Lines{"30000"});
    EXPECT_FALSE(play.in().ScriptStopped());
    EXPECT_LT(play.in().Heap().Bytes(), ActionInterpreter::kHeapLimit / 8);
}

// A long-running loop that makes a new string and a new number each round, and keeps the last of
// each in an object, runs to its end within a heap a small fraction of the limit.
TEST(ValueCollectionTest, LoopsMakingNewStringsAndNumbersStayWithinASmallHeap) {
    constexpr int32_t kRounds = 1000000;
    ActionInterpreter in;
    in.SetTimeoutMs(ActionInterpreter::kMaxTimeoutMs);
    const std::string source =
        "push \"o\" 0\ninitObject\nsetVariable\npush 0\nstoreRegister 1\npop\nloop:\npush \"o\"\ngetVariable\npush "
        "\"t\" \"s\" reg:1\nadd2\nsetMember\npush \"o\"\ngetVariable\npush \"n\" reg:1 double:0.5\nadd2\nsetMember\n"
        "push reg:1\nincrement\nstoreRegister 1\npush " +
        std::to_string(kRounds) +
        "\nless2\nif loop\npush \"o\"\ngetVariable\npush \"t\"\ngetMember\ntrace\npush \"o\"\ngetVariable\npush "
        "\"n\"\ngetMember\ntrace";
    EXPECT_EQ(ActionRun::Lines(7, source, &in), (Lines{"s999999", "999999.5"}));
    EXPECT_FALSE(in.ScriptStopped());
    EXPECT_GE(in.Heap().Allocated(), size_t{2} * kRounds);
    EXPECT_GT(in.Heap().Collections(), 10u);
    EXPECT_LT(in.Heap().Bytes(), size_t{16} << 20);
    // What survived is what the movie still holds, not what it made.
    EXPECT_LT(in.Heap().LiveValues(), size_t{200000});
}

constexpr int32_t kCallsPerFrame = 1000;

// A movie that runs setup, then on every frame runs body rounds times (register 1 counts
// the rounds) and counts the frame in "frames". An empty sprite is exported as "sym".
// withButton places a button named "btn" (a box in every state) on the root.
std::vector<uint8_t> EveryFrameMovie(const std::string& setup, const std::string& body, uint8_t version = 7,
                                     int32_t rounds = kCallsPerFrame, bool withButton = false) {
    DwzWriter movie(version, SRECT{0, 4000, 0, 4000}, 12 << 8);
    AddSymbolAndButton(movie, version, withButton);
    movie.DoAction(Assemble(setup +
                            "push \"frames\" 0\nsetVariable\npush \"_root\"\ngetVariable\npush \"onEnterFrame\"\n"
                            "defineFunction \"\" he\npush 0\nstoreRegister 1\npop\nloop:\n" +
                            body + "push reg:1\nincrement\nstoreRegister 1\npush " + std::to_string(rounds) +
                            "\nless2\nif loop\npush \"frames\" \"frames\"\ngetVariable\nincrement\nsetVariable\nhe:\n"
                            "setMember\nstop\n"));
    movie.ShowFrame();
    return movie.Finish(false);
}

// What the heap gained over 200 frames played after 20 to settle, collecting every 256 KB made.
struct HeapGrowth {
    int64_t objects;
    int64_t bytes;
    size_t collections;
};

HeapGrowth PlayFrames(MoviePlay& play) {
    ScriptHeap& heap = play.in().Heap();
    heap.SetMinCollectBytes(size_t{256} << 10);
    for (int32_t i = 0; i < 20; ++i) play.Advance();
    // Objects the collections keep: the garbage made since the last one depends on where in its
    // cycle a frame ends, which moves with the objects' size.
    const auto objects =
        static_cast<int64_t>(heap.Collections() > 0 ? heap.ObjectsKeptByLastCollection() : heap.ObjectCount());
    const auto bytes = static_cast<int64_t>(heap.Bytes());
    const size_t collections = heap.Collections();
    for (int32_t i = 0; i < 200; ++i) play.Advance();
    const HeapGrowth growth{static_cast<int64_t>(heap.ObjectsKeptByLastCollection()) - objects,
                            static_cast<int64_t>(heap.Bytes()) - bytes, heap.Collections() - collections};
    EXPECT_GT(growth.collections, 20u);
    EXPECT_LT(growth.bytes, int64_t{2} << 20);
    EXPECT_FALSE(play.in().ScriptStopped());
    return growth;
}

// A movie whose handler calls a function a thousand times a frame, each call returning a new
// non-integer number that goes into a new string, and makes an object and an array literal each
// time, plays on with a heap that stops growing: the calls' activations and arguments, the
// literals, the numbers and the strings go, while the arguments one call returned on the first
// frame stay for as long as a variable holds them.
TEST(ValueCollectionTest, AMovieCallingFunctionsEveryFrameKeepsItsHeapBounded) {
    MoviePlay play(EveryFrameMovie(
        "defineFunction \"half\" \"x\" fe\npush \"x\"\ngetVariable\npush double:0.5\nadd2\nreturn\nfe:\n"
        "defineFunction \"args\" \"a\" \"b\" ae\npush \"arguments\"\ngetVariable\nreturn\nae:\npush \"kept\" \"tw\" "
        "\"o\"\nadd2\npush \"on\" \"e\"\nadd2\npush 2 \"args\"\ncallFunction\nsetVariable\n",
        "push \"last\" \"n\" reg:1 1 \"half\"\ncallFunction\nadd2\nsetVariable\npush \"point\" \"v\" reg:1 1\n"
        "initArray\npush 1\ninitObject\nsetVariable\n"));
    // Without collection each frame would leave 5,000 more objects (activation, arguments, super,
    // two literals).
    EXPECT_LT(PlayFrames(play).objects, 3 * kCallsPerFrame);
    EXPECT_EQ(play.Run("",
                       "push \"frames\"\ngetVariable\ntrace\npush \"last\"\ngetVariable\ntrace\npush \"kept\"\n"
                       "getVariable\npush 0\ngetMember\ntrace\npush \"kept\"\ngetVariable\npush \"length\"\ngetMember\n"
                       "trace\npush \"point\"\ngetVariable\npush \"v\"\ngetMember\npush 0\ngetMember\ntrace"),
              (Lines{"220", "n999.5", "one", "2", "999"}));
}

// A movie whose handler calls, a thousand times a frame, a function that makes and returns a
// closure, and calls that closure, plays on with a heap that stops growing: each closure and its
// prototype go with the calls' objects, while the closure one variable keeps still works.
TEST(ValueCollectionTest, AMovieDefiningAClosureInEveryCallKeepsItsHeapBounded) {
    MoviePlay play(EveryFrameMovie(
        "defineFunction \"adder\" \"n\" ae\ndefineFunction \"\" \"x\" ie\npush \"x\"\ngetVariable\npush \"n\"\n"
        "getVariable\nadd2\nreturn\nie:\nreturn\nae:\npush \"keep\" 5 1 \"adder\"\ncallFunction\nsetVariable\n",
        "push \"last\" reg:1 1 reg:1 1 \"adder\"\ncallFunction\npush \"\"\ncallMethod\nsetVariable\n"));
    // Without collecting functions each frame would leave 2,000 more objects (closure, prototype).
    EXPECT_LT(PlayFrames(play).objects, kCallsPerFrame);
    EXPECT_EQ(play.Run("", "push \"frames\"\ngetVariable\ntrace\npush \"last\"\ngetVariable\ntrace\npush 1 1 "
                           "\"keep\"\ngetVariable\npush \"\"\ncallMethod\ntrace"),
              (Lines{"220", "1998", "6"}));
}

// A movie converting a point literal and asking its bounds a thousand times a frame plays on with
// a heap that stops growing: the clip's point and bounds methods keep nothing they are given or
// make.
TEST(ValueCollectionTest, AMovieConvertingPointsEveryFrameKeepsItsHeapBounded) {
    MoviePlay play(EveryFrameMovie(
        "", "push \"p\" \"x\" reg:1 \"y\" 2 2\ninitObject\nsetVariable\npush \"p\"\ngetVariable\npush 1 \"_root\"\n"
            "getVariable\npush \"globalToLocal\"\ncallMethod\npop\npush \"b\" 0 \"_root\"\ngetVariable\npush "
            "\"getBounds\"\ncallMethod\nsetVariable\n"));
    // Kept for good, each frame would leave 2,000 more objects (point and bounds).
    EXPECT_LT(PlayFrames(play).objects, kCallsPerFrame);
    EXPECT_EQ(play.Run("", "push \"p\"\ngetVariable\npush \"x\"\ngetMember\ntrace\npush \"b\"\ngetVariable\n"
                           "typeOf\ntrace"),
              (Lines{"999", "object"}));
}

// A movie whose handler makes native objects rounds times a frame and drops them: each frame
// would leave perRound x rounds objects if they were kept for good. What the movie still holds
// reads back at the end.
struct NativeChurn {
    const char* name;
    uint8_t version;
    int32_t rounds;
    int32_t perRound;  // objects each round left before they were collectable
    std::string setup;
    std::string body;
    std::string readBack;
    Lines expected;
    bool withButton = false;
};

class ValueCollectionNativesTest : public testing::TestWithParam<NativeChurn> {};

TEST_P(ValueCollectionNativesTest, AMovieMakingNativeObjectsEveryFrameKeepsItsHeapBounded) {
    const NativeChurn& c = GetParam();
    MoviePlay play(EveryFrameMovie(c.setup, c.body, c.version, c.rounds, c.withButton));
    // Kept for good, 200 frames would leave 200 times one frame's objects; collected, the heap
    // holds at most about one frame's garbage between two collections.
    const int64_t oneFrame = int64_t{c.perRound} * c.rounds;
    EXPECT_LT(PlayFrames(play).objects, oneFrame) << c.name;
    EXPECT_EQ(play.Run("", "push \"frames\"\ngetVariable\ntrace\n" + c.readBack), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Natives, ValueCollectionNativesTest,
    testing::Values(
        // Documents, their nodes, attribute objects and child lists, and LoadVars objects; a node
        // a variable holds keeps its whole tree (its parent, its document and their other nodes).
        NativeChurn{
            "XMLAndLoadVars",
            7,
            kCallsPerFrame,
            9,
            "push \"kept\" \"<r><k v='7'/><s>t</s></r>\" 1 \"XML\"\nnewObject\npush \"firstChild\"\ngetMember\n"
            "push \"firstChild\"\ngetMember\nsetVariable\n",
            "push \"doc\" \"<a b='1'><c>t</c><d/></a>\" 1 \"XML\"\nnewObject\nsetVariable\npush \"last\" \"doc\"\n"
            "getVariable\npush \"firstChild\"\ngetMember\npush \"attributes\"\ngetMember\npush \"b\"\ngetMember\n"
            "push \"doc\"\ngetVariable\npush \"firstChild\"\ngetMember\npush \"childNodes\"\ngetMember\npush "
            "\"length\"\ngetMember\nadd2\nsetVariable\npush \"e\" 1 \"doc\"\ngetVariable\npush \"createElement\"\n"
            "callMethod\npush 1 \"doc\"\ngetVariable\npush \"firstChild\"\ngetMember\npush \"appendChild\"\n"
            "callMethod\npop\npush \"vars\" 0 \"LoadVars\"\nnewObject\nsetVariable\npush \"n=\" reg:1\nadd2\n"
            "push 1 \"vars\"\ngetVariable\npush \"decode\"\ncallMethod\npop\n",
            "push \"last\"\ngetVariable\ntrace\npush \"vars\"\ngetVariable\npush \"n\"\ngetMember\ntrace\npush "
            "\"kept\"\ngetVariable\npush \"attributes\"\ngetMember\npush \"v\"\ngetMember\ntrace\npush \"kept\"\n"
            "getVariable\npush \"parentNode\"\ngetMember\npush \"parentNode\"\ngetMember\npush 0\nstackSwap\npush "
            "\"toString\"\ncallMethod\ntrace\npush \"kept\"\ngetVariable\npush \"nextSibling\"\ngetMember\npush "
            "\"firstChild\"\ngetMember\npush \"nodeValue\"\ngetMember\ntrace",
            {"220", "12", "999", "7", "<r><k v=\"7\" /><s>t</s></r>", "t"}},
        // A Color, its snapshot and its transform object, a ColorTransform, a Transform, its
        // matrix and its setter's copy.
        NativeChurn{
            "ColorAndTransformObjects",
            8,
            200,
            7,
            "push \"CT\" \"zorvel\"\ngetVariable\npush \"geom\"\ngetMember\npush \"ColorTransform\"\ngetMember\n"
            "setVariable\npush \"TR\" \"zorvel\"\ngetVariable\npush \"geom\"\ngetMember\npush \"Transform\"\n"
            "getMember\nsetVariable\n",
            "push \"c\" \"_root\"\ngetVariable\npush 1 \"Color\"\nnewObject\nsetVariable\npush reg:1 1 \"c\"\n"
            "getVariable\npush \"setRGB\"\ncallMethod\npop\npush \"t\" 0 \"c\"\ngetVariable\npush \"getTransform\"\n"
            "callMethod\nsetVariable\npush \"t\"\ngetVariable\npush 1 \"c\"\ngetVariable\npush \"setTransform\"\n"
            "callMethod\npop\npush \"ct\" 0 reg:1 0 0 1 1 1 1 8 \"CT\"\nnewObject\nsetVariable\npush \"tr\" \"_root\"\n"
            "getVariable\npush 1 \"TR\"\nnewObject\nsetVariable\npush \"tr\"\ngetVariable\npush \"matrix\" \"tr\"\n"
            "getVariable\npush \"matrix\"\ngetMember\nsetMember\npush \"tr\"\ngetVariable\npush \"colorTransform\" "
            "\"ct\"\ngetVariable\nsetMember\n",
            "push \"ct\"\ngetVariable\npush \"blueOffset\"\ngetMember\ntrace\npush 0 \"c\"\ngetVariable\npush "
            "\"getRGB\"\ncallMethod\ntrace\npush \"tr\"\ngetVariable\npush \"matrix\"\ngetMember\npush \"a\"\n"
            "getMember\ntrace",
            {"220", "199", "199", "1"}},
        // A filter and its list, the list the clip's filters give back and its copy, a clone, the
        // clip's transform and its matrix.
        NativeChurn{
            "FiltersAndTheClipsAccessors",
            8,
            200,
            7,
            "push \"BF\" \"zorvel\"\ngetVariable\npush \"filters\"\ngetMember\npush \"BlurFilter\"\ngetMember\n"
            "setVariable\n",
            "push \"b\" 1 2 reg:1 3 \"BF\"\nnewObject\nsetVariable\npush \"_root\"\ngetVariable\npush \"filters\" "
            "\"b\"\ngetVariable\npush 1\ninitArray\nsetMember\npush \"f\" \"_root\"\ngetVariable\npush "
            "\"filters\"\ngetMember\nsetVariable\npush \"g\" 0 \"f\"\ngetVariable\npush 0\ngetMember\npush "
            "\"clone\"\ncallMethod\nsetVariable\npush \"t\" \"_root\"\ngetVariable\npush \"transform\"\n"
            "getMember\nsetVariable\npush \"_root\"\ngetVariable\npush \"transform\" \"t\"\ngetVariable\n"
            "setMember\npush \"_root\"\ngetVariable\npush \"blendMode\" \"add\"\nsetMember\n",
            "push \"g\"\ngetVariable\npush \"blurX\"\ngetMember\ntrace\npush \"_root\"\ngetVariable\npush "
            "\"filters\"\ngetMember\npush 0\ngetMember\npush \"blurY\"\ngetMember\ntrace\npush \"_root\"\n"
            "getVariable\npush \"blendMode\"\ngetMember\ntrace",
            {"220", "199", "2", "add"}},
        // The rectangle script gives the stage's full-screen source and the one it reads back.
        NativeChurn{"StageRectangles",
                    9,
                    kCallsPerFrame,
                    2,
                    "",
                    "push \"Stage\"\ngetVariable\npush \"fullScreenSourceRect\" \"x\" 0 \"y\" 0 \"width\" reg:1 "
                    "\"height\" 5 4\ninitObject\nsetMember\npush \"r\" \"Stage\"\ngetVariable\npush "
                    "\"fullScreenSourceRect\"\ngetMember\nsetVariable\n",
                    "push \"r\"\ngetVariable\ntypeOf\ntrace",
                    {"220", "object"}},
        // A button's filters set and read back, its blend mode and tab index.
        NativeChurn{"ButtonAccessors",
                    8,
                    200,
                    4,
                    "push \"BF\" \"zorvel\"\ngetVariable\npush \"filters\"\ngetMember\npush \"BlurFilter\"\n"
                    "getMember\nsetVariable\n",
                    "push \"btn\"\ngetVariable\npush \"filters\" 1 2 reg:1 3 \"BF\"\nnewObject\npush 1\ninitArray\n"
                    "setMember\npush \"f\" \"btn\"\ngetVariable\npush \"filters\"\ngetMember\nsetVariable\npush "
                    "\"btn\"\ngetVariable\npush \"blendMode\" \"add\"\nsetMember\npush \"btn\"\ngetVariable\npush "
                    "\"tabIndex\" reg:1\nsetMember\n",
                    "push \"f\"\ngetVariable\npush 0\ngetMember\npush \"blurX\"\ngetMember\ntrace\npush \"btn\"\n"
                    "getVariable\npush \"blendMode\"\ngetMember\ntrace\npush \"btn\"\ngetVariable\npush "
                    "\"tabIndex\"\ngetMember\ntrace",
                    {"220", "199", "add", "199"},
                    true},
        // A MovieClipLoader, its listener list and a progress answer.
        NativeChurn{"MovieClipLoaders",
                    8,
                    200,
                    3,
                    "",
                    "push \"m\" 0 \"MovieClipLoader\"\nnewObject\nsetVariable\npush \"p\" \"_root\" 1 \"m\"\n"
                    "getVariable\npush \"getProgress\"\ncallMethod\nsetVariable\n",
                    "push \"p\"\ngetVariable\ntypeOf\ntrace",
                    {"220", "object"}},
        // A BitmapData, the rectangle given to fillRect and its copy, a clone and the rectangle
        // it reads back.
        NativeChurn{"BitmapDataObjects",
                    8,
                    200,
                    4,
                    "push \"BD\" \"zorvel\"\ngetVariable\npush \"display\"\ngetMember\npush \"BitmapData\"\n"
                    "getMember\nsetVariable\n",
                    "push \"bd\" false 4 4 3 \"BD\"\nnewObject\nsetVariable\npush reg:1 \"x\" 0 \"y\" 0 \"width\" 2 "
                    "\"height\" 2 4\ninitObject\npush 2 \"bd\"\ngetVariable\npush \"fillRect\"\ncallMethod\npop\npush "
                    "\"c\" 0 \"bd\"\ngetVariable\npush \"clone\"\ncallMethod\nsetVariable\npush \"px\" 1 1 2 \"c\"\n"
                    "getVariable\npush \"getPixel\"\ncallMethod\nsetVariable\npush \"r\" \"bd\"\ngetVariable\npush "
                    "\"rectangle\"\ngetMember\nsetVariable\n",
                    "push \"px\"\ngetVariable\ntrace\npush \"r\"\ngetVariable\npush \"width\"\ngetMember\ntrace",
                    {"220", "199", "4"}},
        // A LocalConnection and its domain.
        NativeChurn{"LocalConnections",
                    8,
                    200,
                    1,
                    "",
                    "push \"lc\" 0 \"LocalConnection\"\nnewObject\nsetVariable\npush \"d\" 0 \"lc\"\ngetVariable\n"
                    "push \"domain\"\ncallMethod\nsetVariable\n",
                    "push \"d\"\ngetVariable\ntypeOf\ntrace",
                    {"220", "string"}}),
    [](const testing::TestParamInfo<NativeChurn>& info) { return std::string(info.param.name); });

// attachMovie copies its init object into the new clip at once and keeps nothing of it.
TEST(ValueCollectionTest, AnInitObjectStaysScriptsAlone) {
    MoviePlay play(EveryFrameMovie("", "", 7, 1));
    EXPECT_EQ(play.Run("", "push \"init\" \"_x\" 5 \"v\" \"s\" 2\ninitObject\nsetVariable\npush \"init\"\n"
                           "getVariable\npush 1 \"n\" \"sym\" 4 \"_root\"\ngetVariable\npush \"attachMovie\"\n"
                           "callMethod\npop\npush \"n\"\ngetVariable\npush \"v\"\ngetMember\ntrace\npush \"n\"\n"
                           "getVariable\npush \"_x\"\ngetMember\ntrace"),
              (Lines{"s", "5"}));
    const ScriptAtom init = play.in().GetMember(play.in().ClipAtom(&play.movie()), "init");
    ASSERT_TRUE(init.IsObject());
    EXPECT_TRUE(init.GetObject()->m_scriptOnly);
}

// Natives and the player may keep raw pointers: an object given to a native, or read by the
// player, is never collected again; one only script has seen still is, and so is what the Array,
// String, Math, Date, conversion and property-flag natives are given and make (they keep nothing).
TEST(ValueCollectionTest, ObjectsGivenToANativeOrReadByThePlayerAreKeptForGood) {
    ActionInterpreter in;
    EXPECT_EQ(
        ActionRun::Lines(
            7,
            "push \"given\" 0\ninitObject\nsetVariable\npush \"given\"\ngetVariable\npush 1 \"System\"\n"
            "getVariable\npush \"setClipboard\"\ncallMethod\npop\npush \"flagged\" 0\ninitObject\nsetVariable\n"
            "push 1 \"a\" \"flagged\"\ngetVariable\npush 3 \"ASSetPropFlags\"\ncallFunction\npop\n"
            "push \"read\" 0\ninitObject\nsetVariable\npush \"own\" "
            "0\ninitObject\nsetVariable\npush \"made\" 2 1 2 \"Array\"\nnewObject\nsetVariable\npush 3 1 \"made\"\n"
            "getVariable\npush \"push\"\ncallMethod\npop\npush \"parts\" \",\" 1 \"a,b\" \"split\"\n"
            "callMethod\nsetVariable\ndefineFunction \"P\" pe\npush \"this\"\ngetVariable\npush \"x\" 1\n"
            "setMember\npe:\npush \"inst\" 0 \"P\"\nnewObject\nsetVariable\npush \"math\" 0\ninitObject\n"
            "setVariable\npush \"math\"\ngetVariable\npush 1 \"Math\"\ngetVariable\npush \"abs\"\ncallMethod\npop\n"
            "push \"math\"\ngetVariable\npush 1 \"parseInt\"\ncallFunction\npop\npush \"date\" 0 \"Date\"\n"
            "newObject\nsetVariable\npush 0 \"date\"\ngetVariable\npush \"getTime\"\ncallMethod\npop\n"
            "defineFunction \"id\" \"o\" ie\npush \"o\"\ngetVariable\nreturn\nie:\npush \"lit\" 0\ninitObject\n"
            "setVariable\npush \"applied\" \"lit\"\ngetVariable\npush 1\ninitArray\npush null 2 \"id\"\ngetVariable\n"
            "push \"apply\"\ncallMethod\nsetVariable",
            &in),
        Lines{});
    const auto object = [&](const char* name) { return in.GetMember(ScriptAtom::FromObjectPtr(in.Root()), name); };
    ScriptAtom read;
    EXPECT_TRUE(in.GetVariableAt(nullptr, "read", &read));
    ASSERT_TRUE(object("given").IsObject() && object("read").IsObject() && object("own").IsObject());
    EXPECT_FALSE(object("given").GetObject()->m_scriptOnly);
    EXPECT_FALSE(object("read").GetObject()->m_scriptOnly);
    for (const char* name : {"own", "made", "parts", "inst", "math", "date", "applied", "flagged"}) {
        ASSERT_TRUE(object(name).IsObject()) << name;
        EXPECT_TRUE(object(name).GetObject()->m_scriptOnly) << name;
    }
}

}  // namespace
