// The global text functions, Math, the conversions reached through ASnative and the case
// natives, run from frame scripts against the library movie's bindings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionRun.h"
#include "MoviePlay.h"
#include "NativeCalls.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"

namespace {

using namespace NativeCalls;

struct Case {
    std::string code;  // leaves one value on the stack
    std::string traced;
};

void ExpectTraced(int32_t version, const std::vector<Case>& cases) {
    std::string code;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        code += Trace(c.code);
        expected.push_back(c.traced);
    }
    const std::vector<std::string> lines = ActionRun::Lines(version, code);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "case " << i << ": " << cases[i].code;
}

// ASnative(classId, methodId) called on the arguments, with `self` (code) as this when given.
std::string NativeCall(int32_t classId, int32_t methodId, std::initializer_list<std::string> args,
                       const std::string& self = "push undefined\n") {
    std::string code;
    for (auto it = args.end(); it != args.begin();) code += "push " + *--it + "\n";
    code += self + "push " + std::to_string(args.size() + 1) + "\n";
    return code + Call("ASnative", {std::to_string(classId), std::to_string(methodId)}) + "push \"call\"\ncallMethod\n";
}

TEST(GlobalFunctionsTest, TextFunctions) {
    ExpectTraced(8, {
                        {Call("escape", {"\"a b/c\""}), "a%20b%2Fc"},
                        {Call("escape", {"\"\""}), ""},
                        {Call("escape", {"\"\xC3\xA9-x\""}), "%C3%A9%2Dx"},
                        {Call("unescape", {"\"a%20b+c%2f\""}), "a b c/"},
                        {Call("unescape", {"\"%C3%A9\""}), "\xC3\xA9"},
                        {Call("escape", {}), "undefined"},
                        {Call("parseInt", {"\"0x1F\""}), "31"},
                        {Call("parseInt", {"\"017\""}), "15"},
                        {Call("parseInt", {"\"08\""}), "8"},
                        {Call("parseInt", {"\"-017\""}), "-15"},
                        {Call("parseInt", {"\"-0x1F\""}), "NaN"},
                        {Call("parseInt", {"\"  42px\""}), "42"},
                        {Call("parseInt", {"\"101\"", "2"}), "5"},
                        {Call("parseInt", {"\"0x1F\"", "16"}), "31"},
                        {Call("parseInt", {"\"12\"", "37"}), "NaN"},
                        {Call("parseInt", {"\"zz\"", "36"}), "1295"},
                        {Call("parseInt", {"\"ffffffffff\"", "16"}), "1099511627775"},
                        {Call("parseInt", {"\"\""}), "NaN"},
                        // Only tabs, line feeds, carriage returns and spaces come before the digits.
                        {Call("parseInt", {"\"\t 12\""}), "12"},
                        {Call("parseInt", {"\"\f12\""}), "NaN"},
                        {Call("parseInt", {"\"\v12\"", "10"}), "NaN"},
                        {Call("parseFloat", {"\"3.5abc\""}), "3.5"},
                        {Call("parseFloat", {"\"abc\""}), "NaN"},
                        {Call("parseFloat", {"\"-1e3\""}), "-1000"},
                        {Call("trace", {"\"not written\""}), "undefined"},
                        {NativeCall(100, 5, {"\"<a href=\\\"x\\\">'&'</a>\""}),
                         "&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;&lt;/a&gt;"},
                        {NativeCall(100, 5, {"\"plain\""}), "plain"},
                    });
}

TEST(GlobalFunctionsTest, MathAndNumberTests) {
    ExpectTraced(8, {
                        {Method("Math", "min", {}), "Infinity"},
                        {Method("Math", "max", {}), "-Infinity"},
                        {Method("Math", "min", {"5"}), "NaN"},
                        {Method("Math", "min", {"2", "@" + Get("NaN")}), "NaN"},
                        {Method("Math", "min", {"2", "-3"}), "-3"},
                        {Method("Math", "max", {"2", "-3"}), "2"},
                        {Method("Math", "round", {"double:-2.5"}), "-2"},
                        {Method("Math", "round", {"double:2.5"}), "3"},
                        {Method("Math", "abs", {"-4"}), "4"},
                        {Method("Math", "atan2", {"1", "0"}), "1.5707963267949"},
                        {Method("Math", "pow", {"2", "10"}), "1024"},
                        {Method("Math", "sqrt", {"-1"}), "NaN"},
                        {Method("Math", "floor", {"double:-0.5"}), "-1"},
                        {Method("Math", "ceil", {"double:0.2"}), "1"},
                        {Method("Math", "cos", {}), "NaN"},
                        {Get("Math.PI"), "3.14159265358979"},
                        {Call("isNaN", {}), "true"},
                        {Call("isNaN", {"\"x\""}), "true"},
                        {Call("isNaN", {"\"12\""}), "false"},
                        {Call("isFinite", {}), "false"},
                        {Call("isFinite", {"@" + Get("Infinity")}), "false"},
                        {Call("isFinite", {"3"}), "true"},
                    });
}

TEST(GlobalFunctionsTest, RandomStaysInTheUnitInterval) {
    // Many draws, all in [0, 1), and not all the same.
    std::string code =
        Set("lo", "push 1\n") + Set("hi", "push 0\n") + Set("i", "push 0\n") + "loop:\n" +
        Set("r", Method("Math", "random", {})) + Set("lo", Method("Math", "min", {"@" + Get("lo"), "@" + Get("r")})) +
        Set("hi", Method("Math", "max", {"@" + Get("hi"), "@" + Get("r")})) + Set("i", Get("i") + "increment\n") +
        Get("i") + "push 2000\nless2\nif loop\n" + Trace(Get("lo") + "push 0\nless2\n") +
        Trace(Get("hi") + "push 1\nless2\n") + Trace(Get("lo") + Get("hi") + "equals2\n");
    EXPECT_EQ(ActionRun::Lines(8, code), (std::vector<std::string>{"false", "true", "false"}));
}

TEST(GlobalFunctionsTest, ConversionsAndCase) {
    ExpectTraced(6, {
                        {NativeCall(3, 0, {"12"}), "12"},
                        {NativeCall(3, 0, {"12", "13"}), "undefined"},
                        {NativeCall(3, 1, {"\"0x10\""}), "16"},
                        // Hexadecimal and octal texts read whole, in doubles; "018" is no octal.
                        {NativeCall(3, 1, {"\"-0x10\""}), "-16"},
                        {NativeCall(3, 1, {"\"0x10000000000000000\""}), "1.84467440737096e+19"},
                        {NativeCall(3, 1, {"\"017\""}), "15"},
                        {NativeCall(3, 1, {"\"-017\""}), "-15"},
                        {NativeCall(3, 1, {"\"018\""}), "18"},
                        {NativeCall(3, 1, {"\"0x1g\""}), "NaN"},
                        // Before version 7 a string is true only through its number.
                        {NativeCall(3, 2, {"\"a\""}), "false"},
                        {NativeCall(3, 2, {"\"2\""}), "true"},
                        {NativeCall(3, 3, {"\"s\""}) + "typeOf\n", "object"},
                        {NativeCall(3, 3, {"null"}) + "typeOf\n", "undefined"},
                        {NativeCall(3, 4, {"16"}, "push 255\n"), "ff"},
                        {NativeCall(3, 4, {"10"}, "push 255\n"), "255"},
                        {NativeCall(3, 4, {"40"}, "push 255\n"), "255"},
                        {NativeCall(3, 4, {}, "push 255\n"), "255"},
                        {NativeCall(3, 4, {"2"}, "push double:3.7\n"), "11"},
                        {NativeCall(3, 4, {"16"}, "push -255\n"), "-ff"},
                        {NativeCall(102, 0, {}, "push \"abc\xC3\xA9z\"\n"), "ABC\xC3\xA9Z"},
                        {NativeCall(102, 1, {}, "push \"ABC\xC3\x89Z\"\n"), "abc\xC3\x89z"},
                        // Outside the library's own run the action-context test is false.
                        {NativeCall(2, 0, {}), "false"},
                    });
}

TEST(GlobalFunctionsTest, UpdateAfterEventSetsThePlayersRequest) {
    TestHeap heap;
    ActionPlayer player;
    EXPECT_FALSE(player.updateAfterEventRequested);
    ActionRun::Lines(8, Call("updateAfterEvent", {}) + "pop\n", &player.Interpreter());
    EXPECT_TRUE(player.updateAfterEventRequested);
}

}  // namespace
