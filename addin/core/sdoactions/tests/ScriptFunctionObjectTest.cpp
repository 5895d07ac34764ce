// Whether a defined function's body needs an activation object, read from its definition and
// body as the defining action gives them.
#include <gtest/gtest.h>

#include <string>

#include "ActionRun.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ScriptObject.h"

namespace {

TEST(ScriptFunctionObjectTest, OnlyABodyWithPreloadedFramesAndNoDefinitionsRunsWithoutActivation) {
    struct Case {
        const char* name;
        std::string definition;  // defines f; its body ends at the label fe
        bool needsActivation;
    };
    const Case cases[] = {
        {"this, arguments and super preloaded", "defineFunction2 \"f\" 4 0x0015 fe\npush 1\ntrace\nfe:\n", false},
        {"all three suppressed, a parameter in a register",
         "defineFunction2 \"f\" 4 0x002A 1 \"p\" fe\npush reg:1\ntrace\nfe:\n", false},
        // The pushed text holds the codes of both local definitions: a scan must skip the data.
        {"action data spelling definitions", "defineFunction2 \"f\" 4 0x0015 fe\npush \"<A\"\ntrace\nfe:\n", false},
        {"super neither preloaded nor suppressed", "defineFunction2 \"f\" 4 0x0005 fe\npush 1\ntrace\nfe:\n", true},
        {"a local", "defineFunction2 \"f\" 4 0x0015 fe\npush \"x\" 1\ndefineLocal\nfe:\n", true},
        {"a local without value", "defineFunction2 \"f\" 4 0x0015 fe\npush \"x\"\ndefineLocal2\nfe:\n", true},
        {"a nested function", "defineFunction2 \"f\" 4 0x0015 fe\ndefineFunction \"\" ie\nie:\npop\nfe:\n", true},
        {"a nested kind-1 function",
         "defineFunction2 \"f\" 4 0x0015 fe\ndefineFunction2 \"\" 2 0x0015 ie\nie:\npop\nfe:\n", true},
        {"the older definition", "defineFunction \"f\" fe\npush 1\ntrace\nfe:\n", true},
    };
    for (const Case& c : cases) {
        ActionInterpreter in;
        ActionRun::Lines(7, c.definition, &in);
        ScriptAtom f;
        ASSERT_TRUE(in.GetVariableAt(nullptr, "f", &f)) << c.name;
        ASSERT_TRUE(f.IsObject()) << c.name;
        auto* fn = dynamic_cast<ScriptFunctionObject*>(f.GetObject());
        ASSERT_NE(fn, nullptr) << c.name;
        ASSERT_NE(fn->m_code, nullptr) << c.name;
        EXPECT_EQ(fn->NeedsActivation(), c.needsActivation) << c.name;
    }
}

TEST(ScriptFunctionObjectTest, TheCodeIsACopyWithTheDefinitionsParametersAndFlags) {
    ActionInterpreter in;
    // The block is gone once it ran; the function still runs its own copy.
    EXPECT_EQ(ActionRun::Lines(7,
                               "defineFunction2 \"f\" 3 0x0015 1 \"a\" 0 \"b\" fe\npush reg:1 \"b\"\ngetVariable\n"
                               "add2\ntrace\nfe:\n",
                               &in),
              std::vector<std::string>());
    ScriptAtom f;
    ASSERT_TRUE(in.GetVariableAt(nullptr, "f", &f));
    const ScriptFunctionCode* code = f.GetObject()->m_code;
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(code->function2);
    EXPECT_EQ(code->registerCount, 3);
    EXPECT_EQ(code->flags, 0x0015);
    ASSERT_EQ(code->params.size(), 2u);
    EXPECT_EQ(code->params[0].first, 1);
    EXPECT_EQ(code->params[0].second->text, "a");
    EXPECT_EQ(code->params[1].first, 0);
    EXPECT_EQ(code->params[1].second->text, "b");
    EXPECT_EQ(code->body.back(), 0);
    EXPECT_EQ(ActionRun::Lines(7, "push \"y\" \"x\" 2 \"f\"\ncallFunction\npop\n", &in),
              std::vector<std::string>({"xy"}));
}

}  // namespace
