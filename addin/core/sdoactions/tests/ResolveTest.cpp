// __resolve: what a script reads or calls on an object that lacks the name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionRun.h"
#include "LegacyCode.h"

namespace {

using namespace legacycode;
using Lines = std::vector<std::string>;

using Case = ActionTraceCase;

class ResolveTest : public ::testing::TestWithParam<Case> {};

TEST_P(ResolveTest, Traces) { ExpectTraces(GetParam()); }

std::string Plus(const std::string& a, const std::string& b) { return a + b + "add2\n"; }
std::string Return(const std::string& value) { return value + "return\n"; }

// o answers every missing name with "r:" and the name, counting the questions in o.asked.
const std::string kResolvingObject = Var("o", New("Object")) + SetMember("o", "asked", Num(0)) +
                                     SetMember("o", "x", Num(1)) + SetMember("o", "u", "push undefined\n") +
                                     SetMember("o", "__resolve",
                                               Function("rf", {"n"},
                                                        SetMember("this", "asked", Plus(Get("this.asked"), Num(1))) +
                                                            Return(Plus(Str("r:"), Get("n")))));

// p answers a missing method name with a function that reports the name it was asked for.
const std::string kProxy =
    Var("p", New("Object")) +
    SetMember("p", "__resolve",
              Function("pf", {"n"},
                       SetMember("this", "last", Get("n")) +
                           Return(Function("pm", {"a"}, Return(Plus(Str("called "), Get("a")))))));

const Case kCases[] = {
    {"MissingMembersAreAskedOfIt",
     7,
     kResolvingObject + Trace(Get("o.foo")) + Trace(Get("o.bar")) + Trace(Get("o.x")) + Trace(Get("o.u")) +
         Trace(Get("o.asked")),
     {"r:foo", "r:bar", "1", "undefined", "2"}},
    {"OlderContentToo", 6, kResolvingObject + Trace(Get("o.foo")), {"r:foo"}},
    {"AMissingMethodIsTheFunctionItGives",
     7,
     kProxy + Trace(CallMethod("p", "doIt", {Num(3)})) + Trace(Get("p.last")),
     {"called 3", "doIt"}},
    {"APrototypesResolveAnswersForItsObjects",
     7,
     Var("P", Function("pc", {}, "")) +
         SetMember("P.prototype", "__resolve", Function("pr", {"n"}, Return(Plus(Str("proto:"), Get("n"))))) +
         Var("q", New("P")) + SetMember("q", "own", Num(2)) + Trace(Get("q.zz")) + Trace(Get("q.own")),
     {"proto:zz", "2"}},
    {"AResolveThatIsNoFunctionGivesUndefined",
     7,
     Var("o", New("Object")) + SetMember("o", "__resolve", Num(5)) + Trace(Get("o.foo")),
     {"undefined"}},
    {"ObjectsWithoutOneStayUndefined", 7, Var("o", New("Object")) + Trace(Get("o.foo")), {"undefined"}},
};

INSTANTIATE_TEST_SUITE_P(Language, ResolveTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
