// Action blocks written with the assembler, run by content version: arithmetic and comparison,
// conversions, registers, with, try/catch/finally and throw, function definitions and their
// flags, enumeration and the class actions; and the limits that hold against hostile blocks.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include <string>
#include <vector>

#include "ActionRun.h"
#include "MoviePlay.h"
#include "PlayerTraceLines.h"
#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "platform/PlatformEncoding.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/testing/TempFolder.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

using Lines = std::vector<std::string>;

using Case = ActionTraceCase;

class ActionCaseTest : public ::testing::TestWithParam<Case> {};

TEST_P(ActionCaseTest, Traces) { ExpectTraces(GetParam()); }

// What differs by version: division by zero, undefined in numbers and text, string truth,
// Equals2's conversions, BitURShift's sign.
const Case kVersionCases[] = {
    {"DivideByZeroV4", 4, "push 1 0\ndivide\ntrace", {"#ERROR#"}},
    // A constructed object of case-insensitive content holds its constructor itself.
    {"OwnConstructorV6",
     6,
     "defineFunction \"F\" e\ne:\npush \"F\"\ngetVariable\npush \"prototype\" 0 \"Object\"\nnewObject\nsetMember\n"
     "push 0 \"F\"\nnewObject\npush \"constructor\"\ngetMember\npush \"F\"\ngetVariable\nequals2\ntrace",
     {"true"}},
    {"InheritedConstructorV7",
     7,
     "defineFunction \"F\" e\ne:\npush \"F\"\ngetVariable\npush \"prototype\" 0 \"Object\"\nnewObject\nsetMember\n"
     "push 0 \"F\"\nnewObject\npush \"constructor\"\ngetMember\npush \"F\"\ngetVariable\nequals2\ntrace",
     {"false"}},
    {"DivideByZeroV5", 5, "push 1 0\ndivide\ntrace", {"Infinity"}},
    {"ZeroByZeroV7", 7, "push 0 0\ndivide\ntrace", {"NaN"}},
    {"UndefinedPlusOneV6", 6, "push \"nothing\"\ngetVariable\npush 1\nadd2\ntrace", {"1"}},
    {"UndefinedPlusOneV7", 7, "push \"nothing\"\ngetVariable\npush 1\nadd2\ntrace", {"NaN"}},
    {"UndefinedTextV6", 6, "push \"a\"\npush \"nothing\"\ngetVariable\nadd2\ntrace", {"a"}},
    {"UndefinedTextV7", 7, "push \"a\"\npush \"nothing\"\ngetVariable\nadd2\ntrace", {"aundefined"}},
    {"StringTruthV6", 6, "push \"abc\"\nnot\ntrace\npush \"1\"\nnot\ntrace", {"true", "false"}},
    {"StringTruthV7", 7, "push \"abc\"\nnot\ntrace\npush \"0\"\nnot\ntrace", {"false", "false"}},
    {"URShiftV7", 7, "push -1 0\nbitURShift\ntrace", {"4294967295"}},
    {"URShiftV8", 8, "push -1 0\nbitURShift\ntrace", {"-1"}},
    {"URShiftV9", 9, "push -1 0\nbitURShift\ntrace", {"-1"}},
    {"URShiftV10", 10, "push -1 0\nbitURShift\ntrace", {"4294967295"}},
    {"EmptyStringNumberV4", 4, "push \"\"\ntoNumber\ntrace", {"0"}},
    {"EmptyStringNumberV5", 5, "push \"\"\ntoNumber\ntrace", {"NaN"}},
    {"NamesIgnoreCaseV6", 6, "push \"Abc\" 1\nsetVariable\npush \"aBC\"\ngetVariable\ntrace", {"1"}},
    {"NamesKeepCaseV7", 7, "push \"Abc\" 1\nsetVariable\npush \"aBC\"\ngetVariable\ntrace", {"undefined"}},
};
INSTANTIATE_TEST_SUITE_P(Versions, ActionCaseTest, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Before version 6 a string's length is its byte count in the system code page; the multi-byte
// length counts characters in every version.
TEST(ActionInterpreterTest, StringLengthOfOlderContentCountsCodePageBytes) {
    const std::string source =
        "push \"h\xc3\xa9llo\"\nstringLength\ntrace\npush \"h\xc3\xa9llo\"\nmbStringLength\ntrace";
    const struct {
        const char* encoding;
        int32_t version;
        Lines lengths;
    } cases[] = {
        {"UTF-8", 5, {"6", "5"}},
        {"ISO-8859-1", 5, {"5", "5"}},
        {"UTF-8", 6, {"5", "5"}},
    };
    for (const auto& c : cases) {
        SetSystemEncodingForTesting(c.encoding);
        EXPECT_EQ(ActionRun::Lines(c.version, source), c.lengths) << c.encoding << " " << c.version;
    }
    SetSystemEncodingForTesting(nullptr);
}

const Case kLanguageCases[] = {
    {"Add2Mixed",
     7,
     "push \"1\" 2\nadd2\ntrace\npush true 2\nadd2\ntrace\npush double:0.5 double:0.25\nadd2\ntrace",
     {"12", "3", "0.75"}},
    {"HexAndOctalText", 7, "push \"0x1F\"\ntoNumber\ntrace\npush \" 12 \"\ntoNumber\ntrace", {"31", "12"}},
    {"NumberForms",
     7,
     "push double:1e21 double:1e-7 double:0.1 double:-2.5 double:123456789012\n"
     "trace\ntrace\ntrace\ntrace\ntrace",
     {"123456789012", "-2.5", "0.1", "1e-7", "1e+21"}},
    {"ComparisonFusedWithNotIf",
     7,
     "push 2 1\nless2\nnot\nif yes\npush \"taken not\"\ntrace\nyes:\npush 1 2\nless2\nnot\nnot\nif yes2\n"
     "push \"no\"\ntrace\nyes2:\npush \"done\"\ntrace",
     {"done"}},
    {"NaNComparisonUndefined",
     7,
     "push double:nan 1\nless2\ntrace\npush 1 \"x\"\ngreater\ntrace",
     {"undefined", "undefined"}},
    {"StringCompare",
     7,
     "push \"abc\" \"abd\"\nless2\ntrace\npush \"b\" \"abc\"\nstringGreater\ntrace",
     {"true", "true"}},
    {"Equals2",
     7,
     "push 1 \"1\"\nequals2\ntrace\npush null undefined\nequals2\ntrace\npush 1 \"1\"\nstrictEquals\ntrace\npush 0 "
     "false\n"
     "equals2\ntrace",
     {"true", "true", "false", "true"}},
    {"StoreRegisterFusedWithPop",
     7,
     "push 5\nstoreRegister 2\npop\npush reg:2\ntrace\npush 9\nstoreRegister 7\npop\npush reg:7\ntrace",
     {"5", "undefined"}},
    {"StringActionsCountCharacters",
     7,
     "push \"h\xc3\xa9llo\"\nstringLength\ntrace\npush \"hello\" 2 3\nstringExtract\ntrace\npush "
     "\"\xc3\xa9\"\ncharToAscii\n"
     "trace\npush 65\nasciiToChar\ntrace",
     {"5", "ell", "233", "A"}},
    {"TypeOf",
     7,
     "push 1\ntypeOf\ntrace\npush \"s\"\ntypeOf\ntrace\npush null\ntypeOf\ntrace\npush 0 "
     "\"Object\"\nnewObject\ntypeOf\n"
     "trace\ndefineFunction \"\" e\ne:\ntypeOf\ntrace",
     {"number", "string", "null", "object", "function"}},
    {"BitsAndIntegers",
     7,
     "push double:7.9\ntoInteger\ntrace\npush 6 3\nbitAnd\ntrace\npush 1 31\nbitLShift\ntrace",
     {"7", "2", "-2147483648"}},
    {"WithScope",
     7,
     "push \"o\" \"x\" 42 1\ninitObject\nsetVariable\npush \"o\"\ngetVariable\nwith w\npush "
     "\"x\"\ngetVariable\ntrace\nw:\n"
     "push \"x\"\ngetVariable\ntrace",
     {"42", "undefined"}},
    {"TryCatchFinallyThrow",
     7,
     "try \"e\" c f end\npush \"boom\"\nthrow\npush \"not here\"\ntrace\njump f\nc:\npush \"caught \" "
     "\"e\"\ngetVariable\n"
     "add2\ntrace\nf:\npush \"finally\"\ntrace\nend:\npush \"after\"\ntrace",
     {"caught boom", "finally", "after"}},
    {"TryFinallyRethrowsToOuterCatch",
     7,
     "try reg:1 c2 f2 end2\ntry \"x\" f f end\npush 7\nthrow\nf:\npush \"inner finally\"\ntrace\nend:\njump f2\nc2:\n"
     "push \"outer \" reg:1\nadd2\ntrace\nf2:\nend2:\npush \"after\"\ntrace",
     {"inner finally", "outer 7", "after"}},
    {"ThrowThroughFunction",
     7,
     "defineFunction \"f\" fe\npush \"from f\"\nthrow\nfe:\ntry \"e\" c end end\npush 0 \"f\"\ncallFunction\njump "
     "end\nc:\n"
     "push \"e\"\ngetVariable\ntrace\nend:",
     {"from f"}},
    {"ReturnRunsFinally",
     7,
     "defineFunction \"f\" fe\ntry \"e\" f f end\npush \"r\"\nreturn\nf:\npush \"fin\"\ntrace\nend:\npush "
     "\"no\"\nreturn\nfe:\n"
     "push 0 \"f\"\ncallFunction\ntrace",
     {"fin", "r"}},
    {"FunctionsAndClosures",
     7,
     "defineFunction \"add\" \"a\" \"b\" e\npush \"a\"\ngetVariable\npush \"b\"\ngetVariable\nadd2\nreturn\ne:\n"
     "push 2 3 2 \"add\"\ncallFunction\ntrace\npush 1 0 \"add\"\ncallFunction\ntrace",
     {"5", "NaN"}},
    {"DefineFunction2Registers",
     7,
     // registers: 1 this, 2 arguments, 3 the parameter
     "push \"o\" 0 \"Object\"\nnewObject\nsetVariable\npush \"o\"\ngetVariable\npush \"tag\" \"T\"\nsetMember\n"
     "push \"o\"\ngetVariable\npush \"m\"\ndefineFunction2 \"\" 4 0x0005 3 \"p\" e\npush reg:1 \"tag\"\ngetMember\n"
     "push reg:2 \"length\"\ngetMember\nadd2\npush reg:3\nadd2\nreturn\ne:\nsetMember\npush \"x\" \"y\" 2 \"o\"\n"
     "getVariable\npush \"m\"\ncallMethod\ntrace",
     {"T2y"}},
    {"DefineFunction2PreloadsSuperAndGlobal",
     7,
     // B's constructor: super in register 1, _global in register 2 (the preloads take registers in order).
     "defineFunction \"A\" ae\npush \"this\"\ngetVariable\npush \"fromA\" 7\nsetMember\nae:\n"
     "defineFunction2 \"B\" 3 0x0110 be\npush 0 reg:1 undefined\ncallMethod\npop\npush reg:2\ntypeOf\ntrace\nbe:\n"
     "push \"B\"\ngetVariable\npush \"A\"\ngetVariable\nextends\npush 0 \"B\"\nnewObject\npush "
     "\"fromA\"\ngetMember\ntrace",
     {"object", "7"}},
    {"DefineFunction2RootAndSuppressedArguments",
     7,
     "defineFunction2 \"f\" 2 0x0048 e\npush reg:1\ntypeOf\npush \"arguments\"\ngetVariable\ntypeOf\n"
     "add2\nreturn\ne:\npush 0 \"f\"\ncallFunction\ntrace",
     {"objectundefined"}},
    {"Enumerate",
     7,
     "push \"a\" 1 \"b\" 2 2\ninitObject\nenumerate2\nloop:\nstoreRegister 0\npush null\nequals2\nif done\npush reg:0\n"
     "trace\njump loop\ndone:",
     {"a", "b"}},
    // A named function defined inside a function is a local that delete leaves.
    {"LocalFunctionsAreNotDeleted",
     7,
     "defineFunction \"f\" fe\ndefineFunction \"g\" ge\nge:\npush \"g\"\ndelete2\ntrace\npush \"g\"\n"
     "getVariable\ntypeOf\ntrace\nfe:\npush 0 \"f\"\ncallFunction\npop",
     {"false", "function"}},
    // Older content calls the member named "undefined" for an undefined method name; newer content
    // calls the object itself.
    {"UndefinedMethodNameV6",
     6,
     "push \"o\" 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\npush \"undefined\"\ndefineFunction \"\" ue\n"
     "push \"member\"\nreturn\nue:\nsetMember\npush 0 \"o\"\ngetVariable\npush undefined\ncallMethod\ntrace",
     {"member"}},
    {"UndefinedMethodNameV7",
     7,
     "defineFunction \"f\" fe\npush \"itself\"\nreturn\nfe:\npush 0 \"f\"\ngetVariable\npush undefined\n"
     "callMethod\ntrace",
     {"itself"}},
    // setMember without a name sets nothing.
    {"SetMemberNeedsAName",
     7,
     "push \"o\" 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\npush \"\" 5\nsetMember\npush \"o\"\ngetVariable\n"
     "push \"\"\ngetMember\ntrace",
     {"undefined"}},
    {"ExtendsInstanceOfImplements",
     7,
     "defineFunction \"A\" ae\nae:\ndefineFunction \"B\" be\npush 0 \"super\"\ngetVariable\npush "
     "undefined\ncallMethod\n"
     "pop\nbe:\ndefineFunction \"I\" ie\nie:\n"
     "push \"B\"\ngetVariable\npush \"A\"\ngetVariable\nextends\n"
     "push \"I\"\ngetVariable\npush 1 \"B\"\ngetVariable\nimplementsOp\n"
     "push \"b\" 0 \"B\"\nnewObject\nsetVariable\n"
     "push \"b\"\ngetVariable\npush \"A\"\ngetVariable\ninstanceOf\ntrace\n"
     "push \"b\"\ngetVariable\npush \"I\"\ngetVariable\ninstanceOf\ntrace\n"
     "push \"A\"\ngetVariable\npush \"b\"\ngetVariable\ncastOp\ntypeOf\ntrace\n"
     "push 0 \"A\"\nnewObject\npush \"B\"\ngetVariable\ninstanceOf\ntrace",
     {"true", "true", "object", "false"}},
    // The first implements sets the interfaces; a second one pops its operands and changes nothing.
    {"ImplementsSetsTheInterfacesOnce",
     7,
     "defineFunction \"C\" ce\nce:\ndefineFunction \"I\" ie\nie:\ndefineFunction \"J\" je\nje:\n"
     "push \"I\"\ngetVariable\npush 1 \"C\"\ngetVariable\nimplementsOp\n"
     "push \"J\"\ngetVariable\npush 1 \"C\"\ngetVariable\nimplementsOp\npush \"c\" 0 \"C\"\nnewObject\nsetVariable\n"
     "push \"c\"\ngetVariable\npush \"I\"\ngetVariable\ninstanceOf\ntrace\n"
     "push \"c\"\ngetVariable\npush \"J\"\ngetVariable\ninstanceOf\ntrace",
     {"true", "false"}},
    {"SuperCallsTheSuperclass",
     7,
     "defineFunction \"A\" ae\npush \"this\"\ngetVariable\npush \"fromA\" 1\nsetMember\nae:\n"
     "defineFunction \"B\" be\npush 0 \"super\"\ngetVariable\npush undefined\ncallMethod\npop\nbe:\n"
     "push \"B\"\ngetVariable\npush \"A\"\ngetVariable\nextends\n"
     "push 0 \"B\"\nnewObject\npush \"fromA\"\ngetMember\ntrace",
     {"1"}},
    {"AccessorsAndWatch",
     7,
     "push \"o\" 0 \"Object\"\nnewObject\nsetVariable\n"
     "defineFunction \"\" ge\npush 99\nreturn\nge:\nstoreRegister 1\npop\n"
     "push null reg:1 \"v\" 3 \"o\"\ngetVariable\npush \"addProperty\"\ncallMethod\npop\n"
     "push \"o\"\ngetVariable\npush \"v\"\ngetMember\ntrace\n"
     "defineFunction \"\" \"n\" \"old\" \"new\" we\npush \"new\"\ngetVariable\npush "
     "2\nmultiply\nreturn\nwe:\nstoreRegister 2\n"
     "pop\npush reg:2 \"w\" 2 \"o\"\ngetVariable\npush \"watch\"\ncallMethod\npop\n"
     "push \"o\"\ngetVariable\npush \"w\" 21\nsetMember\npush \"o\"\ngetVariable\npush \"w\"\ngetMember\ntrace",
     {"99", "42"}},
    {"VariablesByPath",
     7,
     "push \"o\" \"in\" \"k\" 5 1\ninitObject\npush 1\ninitObject\nsetVariable\npush \"o.in.k\"\ngetVariable\ntrace\n"
     "push \"/o/in:k\"\ngetVariable\ntrace\npush \"o.in.k\" 6\nsetVariable\npush \"o.in.k\"\ngetVariable\ntrace\n"
     "push \"o.none.k\"\ngetVariable\ntrace",
     {"5", "5", "6", "undefined"}},
    {"DeleteAndLocals",
     7,
     "push \"g\" 1\nsetVariable\npush \"g\"\ndelete2\ntrace\npush \"g\"\ngetVariable\ntrace",
     {"true", "undefined"}},
    // A function's locals cannot be deleted, and deleting one leaves the timeline's variable of
    // its name alone.
    {"LocalsOfAFunctionStay",
     7,
     "push \"x\" 5\nsetVariable\ndefineFunction \"f\" e\npush \"x\" 1\ndefineLocal\npush \"x\"\ndelete2\ntrace\n"
     "push \"x\"\ngetVariable\ntrace\npush \"y\"\ndefineLocal2\npush \"y\"\ndelete2\ntrace\ne:\n"
     "push 0 \"f\"\ncallFunction\npop\npush \"x\"\ngetVariable\ntrace",
     {"false", "1", "false", "5"}},
    // _global names the global object from version 6 on; before, it is a variable like any other.
    {"GlobalFromVersion6", 6, "push \"_global\"\ngetVariable\ntypeOf\ntrace", {"object"}},
    {"NoGlobalBeforeVersion6",
     5,
     "push \"_global\"\ngetVariable\ntypeOf\ntrace\npush \"_global\" 3\nsetVariable\npush "
     "\"_global\"\ngetVariable\ntrace",
     {"undefined", "3"}},
    // Timeline code declares a name only when nothing in reach has it: _global's and a with
    // block's stay visible, a timeline variable keeps its value, a new name becomes undefined.
    {"TimelineDeclaresOnlyNamesOutOfReach",
     7,
     "push \"_global\"\ngetVariable\npush \"g\" 5\nsetMember\npush \"g\"\ndefineLocal2\npush "
     "\"g\"\ngetVariable\ntrace\n"
     "push \"o\" \"k\" 2 1\ninitObject\nsetVariable\npush \"o\"\ngetVariable\nwith w\npush \"k\"\ndefineLocal2\nw:\n"
     "push \"k\" 1 \"this\"\ngetVariable\npush \"hasOwnProperty\"\ncallMethod\ntrace\npush \"x\" 3\nsetVariable\n"
     "push \"x\"\ndefineLocal2\npush \"x\"\ngetVariable\ntrace\npush \"n\"\ndefineLocal2\n"
     "push \"n\" 1 \"this\"\ngetVariable\npush \"hasOwnProperty\"\ncallMethod\ntrace",
     {"5", "false", "3", "true"}},
    // A throw out of a finally block replaces the exception it was running for.
    {"AThrowInAFinallyReplacesTheException",
     7,
     "try \"e\" c end end\ntry \"x\" f f e2\npush 1\nthrow\nf:\npush 2\nthrow\ne2:\njump end\nc:\n"
     "push \"e\"\ngetVariable\ntrace\nend:",
     {"2"}},
    // A catch without finally into a register: what the try block pushed is cut, what was below
    // the try stays.
    {"ACatchIntoARegisterCutsTheStackBackToTheTry",
     7,
     "defineFunction2 \"f\" 4 0 fe\npush \"keep\"\ntry reg:3 c end end\npush \"junk\" 1\nthrow\nc:\n"
     "push reg:3\nadd2\nreturn\nend:\nfe:\npush 0 \"f\"\ncallFunction\ntrace",
     {"keep1"}},
    // A name the object and its prototype both hold is enumerated once.
    {"EnumerateNamesAPrototypesMemberOnce",
     7,
     "push \"p\" \"a\" 1 1\ninitObject\nsetVariable\npush \"o\" \"a\" 2 \"b\" 3 2\ninitObject\nsetVariable\n"
     "push \"o\"\ngetVariable\npush \"__proto__\" \"p\"\ngetVariable\nsetMember\npush \"o\"\ngetVariable\n"
     "enumerate2\nloop:\nstoreRegister 0\npush null\nequals2\nif done\npush reg:0\ntrace\njump loop\ndone:",
     {"a", "b"}},
    // A named function defined in a function body is the activation's from version 6, the
    // timeline's before.
    {"NamedFunctionsInAFunctionAreLocalV6",
     6,
     "defineFunction \"outer\" oe\ndefineFunction \"inner\" ie\nie:\noe:\npush 0 \"outer\"\ncallFunction\npop\n"
     "push \"inner\"\ngetVariable\ntypeOf\ntrace",
     {"undefined"}},
    {"NamedFunctionsInAFunctionGoToTheTimelineV5",
     5,
     "defineFunction \"outer\" oe\ndefineFunction \"inner\" ie\nie:\noe:\npush 0 \"outer\"\ncallFunction\npop\n"
     "push \"inner\"\ngetVariable\ntypeOf\ntrace",
     {"function"}},
};
INSTANTIATE_TEST_SUITE_P(Language, ActionCaseTest, ::testing::ValuesIn(kLanguageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Blocks that must end with the corrupted-data abort, never a read out of range.
struct Broken {
    const char* name;
    std::vector<uint8_t> bytes;
};

class BrokenBlockTest : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenBlockTest, AbortsWithoutReadingOutside) {
    const Broken& b = GetParam();
    ActionInterpreter in;
    ActionRun out;
    in.SetTraceSink(&ActionRun::Sink, &out);
    // An exact-size heap copy, so that AddressSanitizer sees any read past the block.
    std::vector<uint8_t> copy(b.bytes);
    in.DoActions(copy.data(), static_cast<int32_t>(copy.size()), 7);
    EXPECT_TRUE(in.Aborted()) << b.name;
    ASSERT_FALSE(out.lines.empty());
    EXPECT_EQ(out.lines.back(), "Warning: corrupted DWZ");
}

const Broken kBroken[] = {
    {"LengthPastBlock", {0x96, 0x10, 0x00, 0x07}},
    {"HeaderCut", {0x96, 0x01}},
    {"PushTypeTen", {0x96, 0x02, 0x00, 0x0A, 0x00, 0x00}},
    {"PushIntegerCut", {0x96, 0x03, 0x00, 0x07, 0x01, 0x02, 0x00}},
    {"PoolStringUnterminated", {0x88, 0x04, 0x00, 0x01, 0x00, 'a', 'b', 0x00}},
    {"FunctionBodyPastBlock", {0x9B, 0x05, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00}},
    {"JumpBeforeStart", {0x99, 0x02, 0x00, 0x00, 0x80, 0x00}},
    {"TryBlocksPastBlock", {0x8F, 0x09, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 'e', 0x00, 0x00}},
};
INSTANTIATE_TEST_SUITE_P(Faults, BrokenBlockTest, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ActionLimitsTest, UnderflowWarnsAndYieldsUndefined) {
    EXPECT_EQ(ActionRun::Lines(7, "add2\ntrace"),
              (Lines{"Warning, ZorvelScriptStack underflow", "Warning, ZorvelScriptStack underflow", "NaN"}));
    // Pop and PushDuplicate of an empty stack are silent.
    EXPECT_EQ(ActionRun::Lines(7, "pop\npushDuplicate\ntrace"), (Lines{"undefined"}));
}

TEST(ActionLimitsTest, EndlessRecursionStopsTheScript) {
    ActionInterpreter in;
    ActionRun::Lines(7, "defineFunction \"f\" e\npush 0 \"f\"\ncallFunction\ne:\npush 0 \"f\"\ncallFunction", &in);
    EXPECT_TRUE(in.ScriptStopped());
    EXPECT_FALSE(in.Aborted());
    // A stopped script stays stopped.
    EXPECT_EQ(ActionRun::Lines(7, "push 1\ntrace", &in), Lines{});
}

TEST(ActionLimitsTest, EndlessLoopMeetsTheTimeout) {
    ActionInterpreter in;
    in.SetTimeoutMs(0);
    Lines lines = ActionRun::Lines(7, "loop:\npush 1\npop\njump loop", &in);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("actionOverflow ", 0), 0u) << lines[0];
    EXPECT_TRUE(in.ScriptStopped());
}

// The time-out's question: each "go on" gives the script another time-out, "stop" ends it with
// the time-out in the trace.
TEST(ActionLimitsTest, TheTimeoutQuestionMayLetTheScriptGoOn) {
    ActionInterpreter in;
    in.SetTimeoutMs(0);
    int32_t asked = 0;
    in.SetTimeoutQuestion([](void* context) { return ++*static_cast<int32_t*>(context) == 3; }, &asked);
    EXPECT_EQ(ActionRun::Lines(7, "loop:\npush 1\npop\njump loop", &in), Lines{"actionOverflow 0.00s"});
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(in.ScriptStopped());
}

TEST(ActionLimitsTest, TheTimeoutIsAtMostAMinuteUnlessTheConfigurationSetsOne) {
    ActionInterpreter alone;
    const std::pair<int32_t, int32_t> set[] = {{2000, 2000}, {60000, 60000}, {120000, 60000}, {-5, 0}};
    for (const auto& [given, used] : set) {
        alone.SetTimeoutMs(given);
        EXPECT_EQ(alone.ScriptTimeoutMs(), used) << given;
    }
    // Only the configuration is read: no platform starts.
    struct ConfiguredGlobals : CoreGlobals {
        void StartPlatform() override {}
        void StopPlatform() override {}
        std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
    };
    TestHeap heap;
    ConfiguredGlobals globals;
    globals.mutableSettings().scriptStuckTimeoutMs = 90000;
    ActionPlayer player(&globals);
    ActionInterpreter& in = player.Interpreter();
    ActionRun out;
    in.SetTraceSink(&ActionRun::Sink, &out);
    in.SetTimeoutMs(20000);
    EXPECT_EQ(in.ScriptTimeoutMs(), 90000);
    EXPECT_EQ(in.ScriptTimeoutMs(), 90000);
    EXPECT_EQ(out.lines, Lines{"SetScriptStuckTimeout: overriding stuck timeout 20 with tqs.cfg timeout 90!"});
    in.SetTraceSink(nullptr, nullptr);
}

// The line a script stopped at a limit traces.
std::string StoppedAt(const char* limit) { return std::string("Warning: script stopped at its ") + limit + " limit"; }

// f(n) calls itself down to f(0), which traces: n + 1 calls deep.
std::string RecursionTo(int32_t n) {
    return "defineFunction \"f\" \"n\" e\npush \"n\"\ngetVariable\nif more\npush \"deepest\"\ntrace\njump e\n"
           "more:\npush \"n\"\ngetVariable\ndecrement\npush 1 \"f\"\ncallFunction\npop\ne:\npush " +
           std::to_string(n) + " 1 \"f\"\ncallFunction";
}

// A nested player's own players (a player with an owner) nest calls less deeply.
struct OwnerOfPlayer {
    ActionPlayer owner;
};
struct NestedActionPlayer : private OwnerOfPlayer, public ActionPlayer {
    NestedActionPlayer() : ActionPlayer(nullptr, nullptr, &owner) {}
};

std::vector<uint8_t> MovieWithLimits(const std::vector<uint8_t>& limits) {
    DwzWriter writer(7, SRECT{0, 2000, 0, 2000}, 12 << 8);
    if (!limits.empty()) writer.Tag(kTagScriptLimits, limits);
    writer.ShowFrame();
    return writer.Finish(false);
}

// The deepest nesting of calls: the player's, replaced by the movie's limits tag, which also sets
// the time-out (in seconds, at most a minute); a tag too short for both is not read.
TEST(ActionLimitsTest, TheMoviesScriptLimitsReplaceThePlayers) {
    struct Row {
        const char* name;
        bool nested;
        std::vector<uint8_t> tag;
        int32_t deepest;
        int32_t timeoutMs;
    };
    const Row rows[] = {
        {"TopLevel", false, {}, 256, ActionInterpreter::kTimeoutMs},
        {"Nested", true, {}, 175, ActionInterpreter::kTimeoutMs},
        {"TagOnTopLevel", false, {20, 0, 2, 0}, 20, 2000},
        {"TagOnNested", true, {0x2C, 0x01, 120, 0}, 300, ActionInterpreter::kMaxTimeoutMs},
        {"ShortTag", false, {20, 0}, 256, ActionInterpreter::kTimeoutMs},
        // Deeper than bodies could nest before the native stack was measured.
        {"DeeperThanAFixedNativeBound", false, {0xBC, 0x02, 15, 0}, 700, ActionInterpreter::kTimeoutMs},
    };
    for (const Row& row : rows) {
        const std::vector<uint8_t> bytes = MovieWithLimits(row.tag);
        auto check = [&](auto& played) {
            EXPECT_EQ(played.in().RecursionLimit(), row.deepest) << row.name;
            EXPECT_EQ(played.in().ScriptTimeoutMs(), row.timeoutMs) << row.name;
            EXPECT_EQ(played.Run("", RecursionTo(row.deepest - 1)), Lines{"deepest"}) << row.name;
            EXPECT_FALSE(played.in().ScriptStopped()) << row.name;
            EXPECT_EQ(played.Run("", RecursionTo(row.deepest)), Lines{StoppedAt("recursion depth")}) << row.name;
            EXPECT_TRUE(played.in().ScriptStopped()) << row.name;
        };
        if (row.nested) {
            MoviePlayOf<NestedActionPlayer> played(bytes);
            check(played);
        } else {
            MoviePlay played(bytes);
            check(played);
        }
    }
}

// f(n) traces n and calls f(n + 1) through a native (Function's call or apply): every level
// nests one native more.
std::string RecursionThroughNative(const char* native) {
    const std::string args = std::string(native) == "call" ? "push null 2" : "push 1\ninitArray\npush null 2";
    return "defineFunction \"f\" \"n\" e\npush \"n\"\ngetVariable\ntrace\npush \"n\"\ngetVariable\nincrement\n" + args +
           "\npush \"f\"\ngetVariable\npush \"" + native + "\"\ncallMethod\npop\ne:\npush 0 1 \"f\"\ncallFunction";
}

// Natives nested through script count on the player: the one that meets its limit still runs and
// sets the recursion flag, which stops the script and refuses the player's own calls until a
// movie is loaded; the count comes back to where it was.
TEST(ActionLimitsTest, NativesNestedThroughScriptMeetThePlayersLimit) {
    struct Row {
        const char* native;
        bool nested;
        int32_t limit;
    };
    const Row rows[] = {{"call", false, 256}, {"apply", false, 256}, {"call", true, 175}};
    for (const Row& row : rows) {
        auto check = [&](auto& played) {
            const Lines lines = played.RunOutside(RecursionThroughNative(row.native));
            // Levels 0 to limit - 1 run; the native that level calls meets the limit, which the
            // stop names.
            ASSERT_EQ(lines.size(), static_cast<size_t>(row.limit) + 1) << row.native;
            EXPECT_EQ(lines[static_cast<size_t>(row.limit) - 1], std::to_string(row.limit - 1)) << row.native;
            EXPECT_EQ(lines.back(), StoppedAt("recursion depth")) << row.native;
            EXPECT_TRUE(played.player.actionDepthExceeded) << row.native;
            EXPECT_EQ(played.player.actionDepth, 0) << row.native;
            EXPECT_TRUE(played.in().ScriptStopped()) << row.native;
            played.in().PushStack(ScriptAtom::FromInlineInt(1));
            played.player.CallScriptFunction(nullptr, nullptr, "f", 1, false, nullptr);
            EXPECT_EQ(played.in().StackCount(), 1u) << row.native;
            played.player.ResetPlayer(true);
            EXPECT_FALSE(played.player.actionDepthExceeded) << row.native;
            EXPECT_EQ(played.RunOutside("push 1\ntrace"), Lines{"1"}) << row.native;
        };
        if (row.nested) {
            MoviePlayOf<NestedActionPlayer> played(MovieWithLimits({}));
            check(played);
        } else {
            MoviePlay played(MovieWithLimits({}));
            check(played);
        }
    }
}

// Runs work on a thread whose stack is 1 MB: a few hundred bodies nested on the machine stack
// would use up its reserve.
void OnSmallStack(void (*work)(void* context), void* context) {
    struct Job {
        void (*work)(void*);
        void* context;
    } job{work, context};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, size_t{1} << 20), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* context) -> void* {
                      auto* j = static_cast<Job*>(context);
                      j->work(j->context);
                      return nullptr;
                  },
                  &job),
              0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
}

struct DeepRun {
    Lines lines;
    bool stopped = false;
    bool aborted = true;
    // Runs source alone under the deepest limits the movie's script limits allow.
    void Run(const std::string& source) {
        ActionInterpreter in;
        in.SetScriptLimits(65535, 15);
        lines = ActionRun::Lines(7, source, &in);
        stopped = in.ScriptStopped();
        aborted = in.Aborted();
    }
};

// However deep the limits let natives nest script, a thread's stack ends the script before it runs
// out: each level of a recursion through Function's call nests a native on the machine stack.
TEST(ActionLimitsTest, ADeepRecursionThroughNativesOnASmallStackStopsTheScript) {
    DeepRun run;
    OnSmallStack([](void* r) { static_cast<DeepRun*>(r)->Run(RecursionThroughNative("call")); }, &run);
    EXPECT_TRUE(run.stopped);
    EXPECT_FALSE(run.aborted);
    // It got somewhere before the stack's reserve ended it, far short of the limit.
    EXPECT_GT(run.lines.size(), 10u);
    EXPECT_LT(run.lines.size(), 30000u);
}

// Script calling script takes no machine stack: on the same small stack a recursion runs as deep as
// the limits let it, and the call past them stops the script.
TEST(ActionLimitsTest, AScriptRecursionOnASmallStackRunsToTheLimit) {
    struct Row {
        int32_t deepest;
        Lines lines;
        bool stopped;
    };
    const Row rows[] = {{65534, {"deepest"}, false}, {65535, {StoppedAt("recursion depth")}, true}};
    for (const Row& row : rows) {
        struct Job {
            int32_t deepest;
            DeepRun run;
        } job{row.deepest, {}};
        OnSmallStack([](void* j) { static_cast<Job*>(j)->run.Run(RecursionTo(static_cast<Job*>(j)->deepest)); }, &job);
        EXPECT_EQ(job.run.lines, row.lines) << row.deepest;
        EXPECT_EQ(job.run.stopped, row.stopped) << row.deepest;
        EXPECT_FALSE(job.run.aborted) << row.deepest;
    }
}

// f(n) returns n from inside a try block whose finally counts its runs, all inside a with on o:
// the pending return crosses the finally and the with of every level on the way back.
std::string RecursionInBlocksTo(int32_t n) {
    return "push \"o\" 0 \"Object\"\nnewObject\nsetVariable\npush \"o\"\ngetVariable\npush \"count\" 0\nsetMember\n"
           "defineFunction \"f\" \"n\" e\npush \"o\"\ngetVariable\nwith w\ntry \"x\" fin fin end\n"
           "push \"n\"\ngetVariable\nif more\npush 0\nreturn\n"
           "more:\npush \"n\"\ngetVariable\ndecrement\npush 1 \"f\"\ncallFunction\nincrement\nreturn\n"
           "fin:\npush \"o\"\ngetVariable\npush \"count\" \"o\"\ngetVariable\npush \"count\"\ngetMember\nincrement\n"
           "setMember\nend:\nw:\ne:\npush " +
           std::to_string(n) +
           " 1 \"f\"\ncallFunction\ntrace\npush \"o\"\ngetVariable\npush \"count\"\ngetMember\ntrace";
}

// A movie whose limits tag allows the deepest nesting runs a frame script recursing through with
// and try blocks deeper than bodies nested on the machine stack could go.
TEST(ActionLimitsTest, AMovieRecursesThroughBlocksAsDeepAsItsLimits) {
    constexpr int32_t kDeepest = 65535;
    DwzWriter writer(7, SRECT{0, 2000, 0, 2000}, 12 << 8);
    writer.Tag(kTagScriptLimits, {0xFF, 0xFF, 15, 0});
    writer.DoAction(Assemble(RecursionInBlocksTo(kDeepest - 1)));
    writer.ShowFrame();
    MoviePlay played(writer.Finish(false));
    EXPECT_EQ(played.trace.lines, (Lines{std::to_string(kDeepest - 1), std::to_string(kDeepest)}));
    EXPECT_FALSE(played.in().ScriptStopped());
    EXPECT_EQ(played.in().StackCount(), 0u);
}

// Frame "rec" lowers n and calls itself while n is above 0; its second block counts its runs in m.
// Each Call runs the frame's blocks before its caller goes on, also n calls deep.
TEST(ActionLimitsTest, AFrameCallingItselfRunsAsDeepAsTheMoviesLimits) {
    struct Row {
        int32_t n;
        Lines lines;
        bool stopped;
    };
    const Row rows[] = {{65534, {"0", "65534"}, false}, {65536, {StoppedAt("recursion depth")}, true}};
    for (const Row& row : rows) {
        DwzWriter writer(7, SRECT{0, 2000, 0, 2000}, 12 << 8);
        writer.Tag(kTagScriptLimits, {0xFF, 0xFF, 15, 0});
        writer.DoAction(Assemble("push \"n\" " + std::to_string(row.n) +
                                 "\nsetVariable\npush \"m\" 0\nsetVariable\npush \"rec\"\ncall\npush "
                                 "\"n\"\ngetVariable\ntrace\npush \"m\"\ngetVariable\ntrace\nstop"));
        writer.ShowFrame();
        writer.FrameLabel("rec");
        writer.DoAction(Assemble("push \"n\" \"n\"\ngetVariable\ndecrement\nsetVariable\npush "
                                 "\"n\"\ngetVariable\nnot\nif done\npush \"rec\"\ncall\ndone:"));
        writer.DoAction(Assemble("push \"m\" \"m\"\ngetVariable\nincrement\nsetVariable"));
        writer.ShowFrame();
        MoviePlay played(writer.Finish(false));
        EXPECT_EQ(played.trace.lines, row.lines) << row.n;
        EXPECT_EQ(played.in().ScriptStopped(), row.stopped) << row.n;
    }
}

// A limit stops every script of the player until it loads a movie again.
TEST(ActionLimitsTest, StoppedScriptsRunAgainInAMovieLoadedAfter) {
    MoviePlay played(MovieWithLimits({}));
    EXPECT_EQ(played.RunOutside(RecursionTo(1000)), Lines{StoppedAt("recursion depth")});
    EXPECT_TRUE(played.in().ScriptStopped());
    EXPECT_EQ(played.RunOutside("push 1\ntrace"), Lines{});
    played.player.ResetPlayer(true);
    EXPECT_FALSE(played.in().ScriptStopped());
    EXPECT_EQ(played.RunOutside("push 1\ntrace"), Lines{"1"});
}

// The player's frames wait while the user is asked whether to stop a script.
TEST(ActionLimitsTest, FramesWaitWhileTheTimeoutQuestionIsAsked) {
    MoviePlay played(MovieWithLimits({}), 0);
    struct Asked {
        CorePlayer* player;
        int32_t pausedWhileAsked = -1;
    } asked{&played.player};
    played.in().SetTimeoutQuestion(
        [](void* context) {
            auto* a = static_cast<Asked*>(context);
            a->pausedWhileAsked = a->player->framePauseCount;
            return true;
        },
        &asked);
    EXPECT_EQ(played.Run("", "loop:\njump loop"), Lines{"actionOverflow 0.00s"});
    EXPECT_EQ(asked.pausedWhileAsked, 1);
    EXPECT_EQ(played.player.framePauseCount, 0);
}

// Runs a block copied to the start of the place, so that blocks run one after another share the
// address of their bytes.
Lines RunAt(ActionInterpreter& in, std::vector<uint8_t>& place, const std::string& source) {
    const ActionAssembly a = AssembleActions(source);
    EXPECT_LE(a.bytes.size(), place.size());
    std::copy(a.bytes.begin(), a.bytes.end(), place.begin());
    ActionRun out;
    in.SetTraceSink(&ActionRun::Sink, &out);
    in.DoActions(place.data(), static_cast<int32_t>(a.bytes.size()), 7);
    in.SetTraceSink(nullptr, nullptr);
    return out.lines;
}

// A loop pushing the same text and numbers (and adding them to the same sums) makes one string
// and one cell for each, so it runs without end within the heap's limit; pushed texts and
// constant pools are kept by the place of their bytes, and new bytes where old ones were push
// what they spell.
TEST(ActionLimitsTest, RepeatedTextNumbersAndPoolsAreMadeOnceAndReadAgainWhenTheirBytesChange) {
    ActionInterpreter in;
    const size_t before = in.Heap().Allocated();
    ActionRun::Lines(7,
                     "push 0\nstoreRegister 1\npop\nloop:\npush \"x\"\npop\npush double:0.5 double:0.25\nadd2\npop\n"
                     "push reg:1\nincrement\n"
                     "storeRegister 1\npush 10000\nless2\nif loop",
                     &in);
    EXPECT_LT(in.Heap().Allocated() - before, 16u);
    std::vector<uint8_t> place(64, 0);
    for (const std::string text : {"abc", "abd", "ab", "abcd", "abc"}) {
        EXPECT_EQ(RunAt(in, place, "push \"" + text + "\"\ntrace"), Lines{text});
        EXPECT_EQ(RunAt(in, place, "constantPool \"" + text + "\" \"z\"\npush c:0 c:1\nadd2\ntrace"),
                  Lines{text + "z"});
    }
}

TEST(ActionLimitsTest, StackDepthIsBounded) {
    ActionInterpreter in;
    EXPECT_EQ(ActionRun::Lines(7, "loop:\npush 1 2 3 4 5 6 7 8\njump loop", &in), Lines{StoppedAt("stack size")});
    EXPECT_TRUE(in.ScriptStopped());
    EXPECT_EQ(in.StackCount(), 0u);
}

// The movie's trace goes out through its player: secrets masked in every output, the console
// line only where no log took it (no core globals, or an empty line), and telemetry's ".trace";
// the run is one ".as.doactions" span.
TEST(ActionTraceTest, AMoviesTraceGoesOutThroughItsPlayer) {
    struct Telemetry : zvm::PlayerTelemetry {
        Telemetry() { active = true; }
        uint64_t GetTime() override { return 0; }
        void WriteStringMetric(const char* name, const char* text) override {
            metrics.push_back(std::string(name) + "=" + text);
        }
        void WriteSpan(const char* name, uint64_t, bool) override { spans.emplace_back(name); }
        std::vector<std::string> metrics;
        Lines spans;
    };
    struct ConfiguredGlobals : CoreGlobals {
        void StartPlatform() override {}
        void StopPlatform() override {}
        std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
    };
    const struct {
        bool globals;
        const char* value;
        Lines console;
        Lines metrics;
    } cases[] = {
        {false, "push \"a ticket=abc&x=1\"", {"TRACE: a ticket=<Snipped>&x=1\n"}, {".trace=a ticket=<Snipped>&x=1"}},
        {false, "push undefined", {"TRACE: undefined\n"}, {".trace=undefined"}},
        {true, "push \"a ticket=abc&x=1\"", {}, {".trace=a ticket=<Snipped>&x=1"}},
        {true, "push \"\"", {"TRACE: \n"}, {".trace="}},
    };
    for (const auto& c : cases) {
        TestHeap heap;
        ConfiguredGlobals globals;
        ActionPlayer player(c.globals ? &globals : nullptr);
        Telemetry telemetry;
        player.telemetry = &telemetry;
        PlayerTraceLines trace;
        ActionAssembly a = AssembleActions(std::string(c.value) + "\ntrace");
        player.Interpreter().DoActions(a.bytes.data(), static_cast<int32_t>(a.bytes.size()), 6);
        Lines console;
        {
            std::lock_guard<std::mutex> hold(trace.lock);
            for (const std::string& line : trace.lines)
                if (line.rfind("TRACE: ", 0) == 0) console.push_back(line);
        }
        EXPECT_EQ(console, c.console) << c.value << " globals " << c.globals;
        EXPECT_EQ(telemetry.metrics, c.metrics) << c.value << " globals " << c.globals;
        EXPECT_EQ(telemetry.spans, Lines{".as.doactions"});
        EXPECT_EQ(telemetry.nesting, 0);
        player.telemetry = nullptr;
    }
}

// With trace output to a file on, a movie's trace lines, masked, go to the trace file of the
// globals' file system as well as to the log.
TEST(ActionTraceTest, AMoviesTraceReachesTheTraceFileWhenItIsOn) {
    struct FileGlobals : CoreGlobals {
        void StartPlatform() override {}
        void StopPlatform() override {}
        std::unique_ptr<CoreFileSystem> NewFileSystem() override { return std::make_unique<OSXFileSystem>(); }
    };
    TempFolder root;
    OSXFileSystem::SetRootForTesting(root.path());
    const std::string traceFile = "home/.config/Pemrik/Zorvel Player/Logs/zorvellog.txt";
    FileGlobals globals;
    globals.InitGC();
    globals.AddPlayer();
    {
        ActionPlayer player(&globals);
        PlayerTraceLines trace;
        const auto run = [&](const char* value) {
            ActionAssembly a = AssembleActions(std::string(value) + "\ntrace");
            player.Interpreter().DoActions(a.bytes.data(), static_cast<int32_t>(a.bytes.size()), 6);
        };
        run("push \"off\"");
        EXPECT_FALSE(root.Exists(traceFile));
        globals.mutableSettings().traceToFile = 1;
        run("push \"a ticket=abc&x=1\"");
        run("push 2");
        EXPECT_EQ(root.Read(traceFile), "a ticket=<Snipped>&x=1\n2\n");
    }
    globals.RemovePlayer();
    globals.Shutdown();
    OSXFileSystem::SetRootForTesting("");
}

int64_t g_traceClockMs = 0;
int64_t TraceClock() { return g_traceClockMs; }

// A loop of traces writes the trace's budget of lines a second; the rest are counted, and the
// count is told when the budget is back and when the run ends. A sink still sees every line.
TEST(ActionLimitsTest, TraceOutputKeepsToItsBudgetASecond) {
    const auto loop = [](int32_t times) {
        return "push 0\nstoreRegister 1\npop\nloop:\npush \"x\"\ntrace\npush reg:1\nincrement\nstoreRegister 1\npush " +
               std::to_string(times) + "\nless2\nif loop";
    };
    constexpr int64_t kTraces = 10000;
    g_traceClockMs = 5000;
    PlayerTraceLines trace;
    ActionInterpreter in;
    in.SetTraceClock(&TraceClock);
    ActionAssembly a = AssembleActions(loop(kTraces));
    in.DoActions(a.bytes.data(), static_cast<int32_t>(a.bytes.size()), 7);
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> hold(trace.lock);
        lines = trace.lines;
    }
    const int64_t written = std::count(lines.begin(), lines.end(), "TRACE: x\n");
    EXPECT_EQ(written, TraceRateLimit::kLimits.linesPerSecond);
    // One count, at the run's end.
    const std::string told = "Warning: trace over its limit: " + std::to_string(kTraces - written) + " lines (" +
                             std::to_string(kTraces - written) + " bytes) dropped\n";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("Warning: trace over its limit") == 0; }),
              1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), told), lines.end()) << told;

    // The next second writes again, the whole budget once more.
    TraceRateLimit limit(&TraceClock, {2, 100});
    int64_t droppedLines = 0, droppedBytes = 0;
    const bool firstTwo =
        limit.Admit(10, &droppedLines, &droppedBytes) && limit.Admit(10, &droppedLines, &droppedBytes);
    EXPECT_TRUE(firstTwo);
    EXPECT_FALSE(limit.Admit(10, &droppedLines, &droppedBytes));
    g_traceClockMs += TraceRateLimit::kWindowMs - 1;
    EXPECT_FALSE(limit.Admit(10, &droppedLines, &droppedBytes));
    g_traceClockMs += 1;
    EXPECT_TRUE(limit.Admit(95, &droppedLines, &droppedBytes));
    EXPECT_EQ(droppedLines, 2);
    EXPECT_EQ(droppedBytes, 20);
    EXPECT_FALSE(limit.Admit(10, &droppedLines, &droppedBytes));  // past the bytes of the second
    EXPECT_EQ(droppedLines, 0);
    limit.TakeDropped(&droppedLines, &droppedBytes);
    EXPECT_EQ(droppedLines, 1);

    // With a sink, every line is the sink's.
    ActionInterpreter sunk;
    sunk.SetTraceClock(&TraceClock);
    const Lines all = ActionRun::Lines(7, loop(1000), &sunk);
    EXPECT_EQ(std::count(all.begin(), all.end(), "x"), 1000);
}

TEST(ActionLimitsTest, AllocationIsBounded) {
    // A string doubled without end stops the script at the heap limit.
    ActionInterpreter in;
    ActionRun::Lines(7, "push \"x\"\nloop:\npushDuplicate\nadd2\njump loop", &in);
    EXPECT_TRUE(in.ScriptStopped());
    EXPECT_LE(in.Heap().Bytes(), 2 * ActionInterpreter::kHeapLimit + 64);
}

// Register 1 holds a text of 2^doublings "x"s.
std::string TextOfDoublings(int32_t doublings) {
    std::string source = "push \"x\"\n";
    for (int32_t i = 0; i < doublings; ++i) source += "pushDuplicate\nadd2\n";
    return source + "storeRegister 1\npop\n";
}

struct LongTextCase {
    const char* name;
    std::string source;
};

// Each block builds a text past the longest string in one native call or action: the script stops
// there (nothing after it traces but the limit that stopped it) and the text is never made.
class LongTextTest : public ::testing::TestWithParam<LongTextCase> {};

TEST_P(LongTextTest, StopsTheScriptBeforeTheTextIsMade) {
    ActionInterpreter in;
    const Lines lines = ActionRun::Lines(7, GetParam().source + "push \"length\"\ngetMember\ntrace", &in);
    EXPECT_EQ(lines, Lines{StoppedAt("string size")});
    EXPECT_TRUE(in.ScriptStopped());
}

std::string NestedArrays(int32_t levels) {
    std::string source;
    for (int32_t i = 0; i < levels; ++i) source += "push reg:1 reg:1 2\ninitArray\nstoreRegister 1\npop\n";
    return source;
}

std::string Repeated(const std::string& item, int32_t times) {
    std::string out;
    for (int32_t i = 0; i < times; ++i) out += item;
    return out;
}

const LongTextCase kLongTexts[] = {
    // 64 copies of 1 MB with their commas, from 1 MB and six small arrays.
    {"JoinOfNestedArrays", TextOfDoublings(20) + NestedArrays(6) + "push 0 reg:1\npush \"join\"\ncallMethod\n"},
    {"ToStringOfNestedArrays", TextOfDoublings(20) + NestedArrays(6) + "push 0 reg:1\npush \"toString\"\ncallMethod\n"},
    // 100 empty elements between 99 separators of 1 MB.
    {"JoinWithALongSeparator", TextOfDoublings(20) + "push 100 1 \"Array\"\nnewObject\nstoreRegister 2\npop\n"
                                                     "push reg:1 1 reg:2\npush \"join\"\ncallMethod\n"},
    {"StringConcatOfManyArguments",
     TextOfDoublings(20) + "push " + Repeated("reg:1 ", 70) + "70 reg:1\npush \"concat\"\ncallMethod\n"},
    // One byte past 64 MB.
    {"Add2", TextOfDoublings(26) + "push reg:1 \"y\"\nadd2\n"},
    {"StringAdd", TextOfDoublings(26) + "push reg:1 \"y\"\nstringAdd\n"},
};

INSTANTIATE_TEST_SUITE_P(Blocks, LongTextTest, ::testing::ValuesIn(kLongTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// A fuzzing budget counts the bytes concatenations copy, so a loop copying long texts ends early.
TEST(ActionLimitsTest, TheActionBudgetCountsCopiedText) {
    constexpr uint64_t kBudget = 20000;
    auto iterations = [](int32_t doublings) {
        ActionInterpreter in;
        in.SetActionBudget(kBudget);
        const Lines lines = ActionRun::Lines(
            7, TextOfDoublings(doublings) + "loop:\npush reg:1 reg:1\nadd2\npop\npush \"i\"\ntrace\njump loop", &in);
        EXPECT_TRUE(in.ScriptStopped());
        return lines.size();
    };
    // 7 actions an iteration; 2 MB copied count 32 more.
    const size_t shortTexts = iterations(0), longTexts = iterations(20);
    EXPECT_GT(longTexts, 0u);
    EXPECT_LT(longTexts * 4, shortTexts);
}

TEST(ActionLimitsTest, DeepWithNestingSkipsBlocks) {
    // 15 nested withs on an object: the base chain holds two entries, so the 15th is skipped.
    std::string source = "push \"o\" 0 \"Object\"\nnewObject\nsetVariable\n";
    for (int i = 0; i < 15; ++i) source += "push \"o\"\ngetVariable\nwith w" + std::to_string(i) + "\n";
    source += "push \"inside\"\ntrace\n";
    for (int i = 14; i >= 0; --i) source += "w" + std::to_string(i) + ":\n";
    source += "push \"out\"\ntrace";
    EXPECT_EQ(ActionRun::Lines(7, source), (Lines{"out"}));
}

TEST(ActionLimitsTest, EmptyBlockRunsNothing) {
    ActionInterpreter in;
    uint8_t block[] = {0x00, 0x96};
    in.DoActions(block, 2, 7);
    EXPECT_EQ(in.StackCount(), 0u);
    EXPECT_FALSE(in.Aborted());
}

// Every walk along a prototype chain stops at the limit; one that stops there (the chain loops:
// a and b are each other's prototype) sets the player's chain-overflow flag, and one along an
// ordinary chain (c inherits from d) leaves it clear. Once a clip-event handler was named, the
// assignment that closes the loop no longer walks the new chain to look for one.
TEST(ProtoChainTest, AWalkAlongALoopStopsAndSetsTheOverflowFlag) {
    const std::string handlerNamed = "push \"h\" \"onLoad\" 1 1\ninitObject\nsetVariable\n";
    const std::string objects = "push \"a\" 0\ninitObject\nsetVariable\npush \"b\" 0\ninitObject\nsetVariable\n"
                                "push \"a\"\ngetVariable\npush \"__proto__\" \"b\"\ngetVariable\nsetMember\n"
                                "push \"b\"\ngetVariable\npush \"__proto__\" \"a\"\ngetVariable\nsetMember\n"
                                "push \"c\" 0\ninitObject\nsetVariable\npush \"d\" \"k\" 1 1\ninitObject\nsetVariable\n"
                                "push \"c\"\ngetVariable\npush \"__proto__\" \"d\"\ngetVariable\nsetMember\n";
    struct Walk {
        const char* name;
        std::string code;  // X stands for the object walked from
        Lines looped;
        Lines plain;
    };
    const Walk walks[] = {
        {"lookup", "push \"X\"\ngetVariable\npush \"missing\"\ngetMember\ntrace", {"undefined"}, {"undefined"}},
        // The assignment looks for an inherited setter first.
        {"assignment",
         "push \"X\"\ngetVariable\npush \"fresh\" 1\nsetMember\npush \"X\"\ngetVariable\npush "
         "\"fresh\"\ngetMember\ntrace",
         {"1"},
         {"1"}},
        {"instanceof",
         "defineFunction \"F\" e\ne:\npush \"X\"\ngetVariable\npush \"F\"\ngetVariable\ninstanceOf\ntrace",
         {"false"},
         {"false"}},
        // Enumerating a loop stops the script.
        {"enumeration",
         "push \"X\"\ngetVariable\nenumerate2\npush \"after\"\ntrace",
         {StoppedAt("prototype chain")},
         {"after"}},
    };
    auto with = [](std::string code, const char* object) {
        for (size_t at; (at = code.find("\"X\"")) != std::string::npos;)
            code.replace(at, 3, "\"" + std::string(object) + "\"");
        return code;
    };
    {
        ActionInterpreter closing;
        ActionRun::Lines(7, objects, &closing);
        EXPECT_TRUE(closing.ProtoChainOverflowed());
    }
    for (const Walk& w : walks) {
        ActionInterpreter looped;
        ActionRun::Lines(7, handlerNamed + objects, &looped);
        ASSERT_TRUE(looped.ClipEventsNamed());
        ASSERT_FALSE(looped.ProtoChainOverflowed()) << w.name;
        EXPECT_EQ(ActionRun::Lines(7, with(w.code, "a"), &looped), w.looped) << w.name;
        EXPECT_TRUE(looped.ProtoChainOverflowed()) << w.name;
        ActionInterpreter plain;
        ActionRun::Lines(7, handlerNamed + objects, &plain);
        EXPECT_EQ(ActionRun::Lines(7, with(w.code, "c"), &plain), w.plain) << w.name;
        EXPECT_FALSE(plain.ProtoChainOverflowed()) << w.name;
    }
    // The player's reads of an object's variables walk the same way.
    ActionInterpreter in;
    ActionRun::Lines(7, handlerNamed + objects, &in);
    ScriptAtom out;
    ScriptObject* c = in.GetMember(ScriptAtom::FromObjectPtr(in.Root()), "c").GetObject();
    ASSERT_TRUE(in.ReadObjectVariable(c, in.Intern("k"), false, false, &out, nullptr));
    EXPECT_FALSE(in.ProtoChainOverflowed());
    ScriptObject* a = in.GetMember(ScriptAtom::FromObjectPtr(in.Root()), "a").GetObject();
    EXPECT_FALSE(in.ReadObjectVariable(a, in.Intern("k"), false, false, &out, nullptr));
    EXPECT_TRUE(in.ProtoChainOverflowed());
}

TEST(ScriptAtomTest, NumberRuleAndWords) {
    ScriptHeap heap;
    EXPECT_EQ(heap.FromNumber(268435455).Tag(), ScriptAtom::kInteger);
    EXPECT_EQ(heap.FromNumber(268435456).Tag(), ScriptAtom::kNumber);
    EXPECT_EQ(heap.FromNumber(-268435456).Tag(), ScriptAtom::kInteger);
    EXPECT_EQ(heap.FromNumber(-0.0).word, ScriptAtom::FromInlineInt(0).word);
    EXPECT_EQ(heap.FromNumber(0.5).Tag(), ScriptAtom::kNumber);
    EXPECT_EQ(heap.FromUInt(268435455).Tag(), ScriptAtom::kInteger);
    EXPECT_EQ(heap.FromUInt(268435456).Tag(), ScriptAtom::kNumber);
    EXPECT_EQ(heap.FromInt(-5).GetInt(), -5);
    EXPECT_EQ(ScriptAtom::FromBoolean(false).word, 18u);
    EXPECT_EQ(ScriptAtom::FromBoolean(true).word, 50u);
    EXPECT_EQ(ScriptAtom::FromBoolean(true).GetKind(), ScriptAtom::kBoolean);
    EXPECT_EQ(ScriptAtom::Undefined().GetKind(), ScriptAtom::kUndefined);
    EXPECT_EQ(ScriptAtom::Null().GetKind(), ScriptAtom::kNull);
    // Interned names: one object per text, case forms share their fold.
    EXPECT_EQ(heap.Intern("Abc"), heap.Intern("Abc"));
    EXPECT_EQ(heap.Intern("Abc")->fold, heap.Intern("aBC")->fold);
    EXPECT_NE(heap.Intern("Abc"), heap.Intern("aBC"));
}

}  // namespace
