// On-stack replacement: a loop that starts interpreted, spends the method's countdown on its
// back-edges and finishes in compiled code gives what the interpreter alone gives.
#include "CompiledWorld.h"
#include "vm/exec/ExecManager.h"
#include "vm/exec/Verifier.h"

#include <string>

namespace {

class OsrTest : public CompiledWorld {
protected:
    // A script that calls f(10) and then f(4) (the second call runs f's code from its start) and
    // returns the sum of the two results. f counts its parameter down to 0 in a loop.
    static std::string program(const char* signature, const char* limits, const char* body) {
        return std::string(".method main ()\n.method f ") + signature +
               "\n.script main\n.body main locals=2\ngetlocal_0\npushscope\nnewfunction f\nsetlocal_1\n"
               "getlocal_1\ngetlocal_0\npushbyte 10\ncall 1\n"
               "getlocal_1\ngetlocal_0\npushbyte 4\ncall 1\nadd\nreturnvalue\n.end\n.body f " +
               limits + "\n" + body + "\n.end\n";
    }

    // Interpret-only, then mixed with the countdown at threshold (the loads come after the
    // settings: a method's countdown starts when it is created).
    std::string runMixed(const std::string& text, uint32_t threshold, MethodInfo** f) {
        config().runMode = kRunMixed;
        config().osrEnabled = true;
        config().osrThreshold = threshold;
        AbcPool* pool = load(text);
        *f = pool->methods().get(1);
        return runMain(pool);
    }
    std::string runInterpreted(const std::string& text) {
        config().runMode = kRunInterpretOnly;
        config().osrThreshold = 0;
        return runMain(load(text));
    }
};

// The loop: local 1 (the int parameter n) counts down; each case's step works on its locals.
std::string loop(const char* init, const char* step, const char* after) {
    return std::string(init) + "jump C\nL:\nlabel\n" + step + "declocal_i 1\nC:\ngetlocal_1\npushbyte 0\nifgt L\n" +
           after;
}

TEST_F(OsrTest, ALoopSwitchedToCompiledCodeFinishesWithTheInterpretersResult) {
    struct Case {
        const char* name;
        const char* signature;
        std::string body;
        const char* expected;
    };
    const Case cases[] = {
        {"int_locals", "(int) : int",
         loop("pushbyte 0\nsetlocal_2\n", "getlocal_2\ngetlocal_1\nadd_i\nsetlocal_2\n", "getlocal_2\nreturnvalue"),
         "number 65"},
        {"number_locals", "(int) : Number",
         loop("pushdouble 0.5\nsetlocal_2\n", "getlocal_2\npushdouble 1.5\nmultiply\ngetlocal_1\nadd\nsetlocal_2\n",
              "getlocal_2\nreturnvalue"),
         nullptr},
        {"atom_locals", "(int) : *",
         loop("pushstring \"s\"\ncoerce_a\nsetlocal_2\n", "getlocal_2\ngetlocal_1\nadd\ncoerce_a\nsetlocal_2\n",
              "getlocal_2\nreturnvalue"),
         "string s10987654321s4321"},
        // The receiver stays pushed on the scope stack across the loop.
        {"loop_in_a_scope", "(int) : *",
         loop("getlocal_0\npushscope\npushbyte 0\nsetlocal_2\n", "getlocal_2\ngetlocal_1\nadd_i\nsetlocal_2\n",
              "getscopeobject 0\ntypeof\ngetlocal_2\nadd\nreturnvalue"),
         "string object55object10"},
        // Calling the int the loop computed: the error comes from the compiled code.
        {"exception_after_the_switch", "(int) : int",
         loop("pushbyte 0\nsetlocal_2\n", "getlocal_2\ngetlocal_1\nadd_i\nsetlocal_2\n",
              "getlocal_2\npushnull\ncall 0\nreturnvalue"),
         "TypeError 1006"},
    };
    for (const Case& c : cases) {
        const std::string text = program(c.signature, "locals=3", c.body.c_str());
        const std::string interpreted = runInterpreted(text);
        if (c.expected != nullptr) EXPECT_EQ(interpreted, c.expected) << c.name;
        // The switch at the first, second and sixth back-edge of f's first call.
        for (uint32_t threshold : {2u, 3u, 7u}) {
            MethodInfo* f = nullptr;
            EXPECT_EQ(runMixed(text, threshold, &f), interpreted) << c.name << " at threshold " << threshold;
            // Above 2 the two calls alone cannot use up the countdown: f was compiled from inside
            // its loop.
            EXPECT_NE(f->flags() & MethodInfo::kCompiled, 0u) << c.name << " at threshold " << threshold;
        }
        // A countdown the run does not use up: f starts interpreted and stays so.
        MethodInfo* f = nullptr;
        EXPECT_EQ(runMixed(text, 1000, &f), interpreted) << c.name;
        EXPECT_EQ(f->flags() & MethodInfo::kCompiled, 0u) << c.name;
        // Two calls and 14 back-edges; one call and 10 back-edges when the first call throws.
        const bool throws = interpreted.rfind("TypeError", 0) == 0;
        EXPECT_EQ(f->countdown(), throws ? 1000 - 1 - 10 : 1000 - 2 - 14) << c.name;
    }
}

TEST_F(OsrTest, AMethodWithHandlersIsCompiledBeforeItsFirstRunNotEnteredByOsr) {
    // The prologue arms the handlers' exception frame, which an entry at the loop would skip: such
    // a method is never offered for OSR, and mixed mode compiles it before it first runs.
    const std::string sum =
        loop("pushbyte 0\nsetlocal_2\n", "getlocal_2\ngetlocal_1\nadd_i\nsetlocal_2\n", "getlocal_2\nreturnvalue\n");
    const std::string text =
        program("(int) : int", "maxstack=2 locals=3",
                ("a:\ndebugline 1\nb:\n" + sum + "c:\npop\npushbyte 0\nreturnvalue\n.try a b c").c_str());
    EXPECT_EQ(runInterpreted(text), "number 65");
    MethodInfo* f = nullptr;
    EXPECT_EQ(runMixed(text, 3, &f), "number 65");
    EXPECT_NE(f->flags() & MethodInfo::kCompiled, 0u);
    EXPECT_EQ(f->flags() & MethodInfo::kCompileFailed, 0u);
}

TEST_F(OsrTest, ALoopTheCompilerRefusesRunsOnInterpreted) {
    const std::string sum =
        loop("pushbyte 0\nsetlocal_2\n", "getlocal_2\ngetlocal_1\nadd_i\nsetlocal_2\n", "getlocal_2\nreturnvalue\n");
    std::string values;
    for (int k = 0; k < 2000; ++k) values += "pushbyte 1\n";
    struct Case {
        const char* name;
        const char* limits;
        std::string body;
    };
    const Case cases[] = {
        // An Array of 2,000 values before the loop, whose argument block and the frame do not
        // fit the machine code's stack frame together: the OSR compilation gives no code, and
        // the interpreter goes on from the back-edge.
        {"stack_frame_too_large", "maxstack=2000 locals=3", values + "newarray 2000\npop\n" + sum},
    };
    for (const Case& c : cases) {
        const std::string text = program("(int) : int", c.limits, c.body.c_str());
        EXPECT_EQ(runInterpreted(text), "number 65") << c.name;
        MethodInfo* f = nullptr;
        EXPECT_EQ(runMixed(text, 3, &f), "number 65") << c.name;
        EXPECT_EQ(f->flags() & MethodInfo::kCompiled, 0u) << c.name;
        EXPECT_NE(f->flags() & MethodInfo::kCompileFailed, 0u) << c.name;
        EXPECT_NE(f->flags() & MethodInfo::kInterpreted, 0u) << c.name;
    }
}

}  // namespace

namespace {

// A rest array the code reads only by index stays uncreated in compiled code; the interpreter has
// made it, and the switch hands it over in the rest local, where the reads then find it. The later
// calls run the code from its top and must count their own arguments, also after an optional
// parameter, whose load the entry makes before the rest array's count (the replacement's prologue
// hands the argument registers to its own call).
TEST_F(OsrTest, ALazyRestArrayIsHandedOverByTheSwitch) {
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
        uint32_t thresholds[3];
    };
    const Case cases[] = {
        {"rest_only",
         ".method main ()\n.method f (int) rest\n.script main\n.body main locals=2\ngetlocal_0\npushscope\n"
         "newfunction f\nsetlocal_1\ngetlocal_1\ngetlocal_0\npushbyte 10\npushbyte 7\npushbyte 8\ncall 3\n"
         "getlocal_1\ngetlocal_0\npushbyte 4\npushbyte 1\npushbyte 2\ncall 3\nadd\nreturnvalue\n.end\n"
         ".body f locals=4\n" +
             loop("pushbyte 0\nsetlocal_3\n",
                  "getlocal_3\ngetlocal_2\npushbyte 1\ngetproperty {package(\"\")}::[]\nadd\nsetlocal_3\n",
                  "getlocal_3\nreturnvalue") +
             "\n.end\n",
         "number 88",
         {2, 3, 7}},
        // a + b + rest[0] + ... + rest[a - 1], then the type of rest[a] (past the arguments), for
        // f(5, 2, 10, 20, 30, 40, 50), f(1, 4, 6) and f(0); switched at the first, second and
        // fifth back-edge of the first call.
        {"rest_after_an_optional_parameter",
         ".method main ()\n.method f (int, int) rest optional=(int(5))\n.script main\n.body main locals=2\n"
         "getlocal_0\npushscope\nnewfunction f\nsetlocal_1\n"
         "getlocal_1\ngetlocal_0\npushbyte 5\npushbyte 2\npushbyte 10\npushbyte 20\npushbyte 30\npushbyte 40\n"
         "pushbyte 50\ncall 7\npushstring \",\"\nadd\n"
         "getlocal_1\ngetlocal_0\npushbyte 1\npushbyte 4\npushbyte 6\ncall 3\nadd\npushstring \",\"\nadd\n"
         "getlocal_1\ngetlocal_0\npushbyte 0\ncall 1\nadd\nreturnvalue\n.end\n"
         ".body f locals=6\ngetlocal_1\ngetlocal_2\nadd_i\nsetlocal 5\npushbyte 0\nsetlocal 4\njump C\nL:\nlabel\n"
         "getlocal 5\ngetlocal_3\ngetlocal 4\ngetproperty {package(\"\")}::[]\nadd\nconvert_i\nsetlocal 5\n"
         "getlocal 4\nincrement_i\nsetlocal 4\nC:\ngetlocal 4\ngetlocal_1\niflt L\n"
         "getlocal 5\ngetlocal_3\ngetlocal_1\ngetproperty {package(\"\")}::[]\ntypeof\nadd\nreturnvalue\n.end\n",
         "string 157undefined,11undefined,5undefined",
         {2, 3, 6}},
    };
    for (const Case& c : cases) {
        const std::string interpreted = runInterpreted(c.text);
        EXPECT_EQ(interpreted, c.expected) << c.name;
        for (uint32_t threshold : c.thresholds) {
            MethodInfo* f = nullptr;
            EXPECT_EQ(runMixed(c.text, threshold, &f), interpreted) << c.name << " at threshold " << threshold;
            EXPECT_NE(f->flags() & MethodInfo::kCompiled, 0u) << c.name << " at threshold " << threshold;
            EXPECT_NE(f->flags() & Verifier::kLazyRest, 0u) << c.name;
        }
    }
}

}  // namespace
