// The prototype as the object's __proto__ variable: its attribute flags, the version that hides
// it, and what content sees of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionRun.h"
#include "LegacyCode.h"

namespace {

using namespace legacycode;
using Lines = std::vector<std::string>;

using Case = ActionTraceCase;

class PrototypeSlotTest : public ::testing::TestWithParam<Case> {};

TEST_P(PrototypeSlotTest, Traces) { ExpectTraces(GetParam()); }

std::string PropFlags(const std::string& object, const std::string& names, double set, double clear) {
    return Args({Get(object), Str(names), Num(set), Num(clear)}) + Str("ASSetPropFlags") + "callFunction\npop\n";
}
std::string Plus(const std::string& a, const std::string& b) { return a + b + "add2\n"; }
std::string Shown(const std::string& path) { return Trace(Plus(Str("x:"), Get(path))); }

// o inherits x from p.
const std::string kInheriting = Var("p", New("Object")) + SetMember("p", "x", Str("inherited")) +
                                Var("o", New("Object")) + SetMember("o", "__proto__", Get("p"));
constexpr double kHiddenUpTo5 = 0x0080;

const Case kCases[] = {
    // Assigning the prototype in version-5 content clears the bit: the prototype shows again.
    {"HiddenFromVersion5WhileItCarriesTheBit",
     5,
     kInheriting + PropFlags("o", "__proto__", kHiddenUpTo5, 0) + Shown("o.x") + SetMember("o", "__proto__", Get("p")) +
         Shown("o.x"),
     {"x:", "x:inherited"}},
    {"SeenFromVersion6", 6, kInheriting + PropFlags("o", "__proto__", kHiddenUpTo5, 0) + Shown("o.x"), {"x:inherited"}},
    {"AnOwnVariableNeitherEnumeratedNorDeleted",
     7,
     kInheriting + Trace(CallMethod("o", "hasOwnProperty", {Str("__proto__")})) +
         Trace(CallMethod("o", "isPropertyEnumerable", {Str("__proto__")})) +
         Trace(Get("o") + Str("__proto__") + "delete\n") + Shown("o.x"),
     {"true", "false", "false", "x:inherited"}},
    {"ItsFlagsChangeAsAnyVariablesDo",
     7,
     kInheriting + PropFlags("o", "__proto__", 0, 3) +
         Trace(CallMethod("o", "isPropertyEnumerable", {Str("__proto__")})) +
         Trace(Get("o") + Str("__proto__") + "delete\n") + Shown("o.x"),
     {"true", "true", "x:undefined"}},
    // A value that is no object leaves the object without a prototype.
    {"ANumberIsNoPrototype",
     7,
     kInheriting + SetMember("o", "__proto__", Num(4)) + Shown("o.x") + Trace(Get("o.__proto__")),
     {"x:undefined", "undefined"}},
};

INSTANTIATE_TEST_SUITE_P(Language, PrototypeSlotTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
