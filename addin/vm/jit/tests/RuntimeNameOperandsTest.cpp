// Instructions whose multiname takes its namespace (and name) from the stack while a value or
// arguments sit above them: the verifier must type the parts where they are, the interpreter
// and compiled code must pop them from there. Each row runs interpret-only, then in run modes 1
// and 0 (and hardened); all must give the row's result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CompiledWorld.h"

namespace {

struct Row {
    const char* name;
    const char* signature;  // of f
    const char* body;       // of f
    const char* args;       // pushed by main before it calls f
    int argc;
    const char* expected;   // the interpreter's result
    const char* more = "";  // other methods of the file
    bool compiles = true;   // false: the translator leaves f to the interpreter
};

// A public namespace of exactly the Namespace type.
#define NS "pushnamespace package(\"\")\n"
// A fresh object in local 3.
#define OBJ "newobject 0\nsetlocal_3\n"

// g returns 5; g1 its argument plus one; g3 its arguments as the digits of one number, so a
// shifted argument shows.
const char* const kCallees =
    ".method g () : int\n.body g\npushbyte 5\nreturnvalue\n.end\n"
    ".method g1 (int) : int\n.body g1\ngetlocal_1\nincrement_i\nreturnvalue\n.end\n"
    ".method g3 (int, int, int) : int\n.body g3\ngetlocal_1\npushbyte 100\nmultiply_i\ngetlocal_2\npushbyte 10\n"
    "multiply_i\nadd_i\ngetlocal_3\nadd_i\nreturnvalue\n.end\n";
// Constructors storing what they are given in this.v, the same three ways.
const char* const kConstructors =
    ".method k ()\n.body k\ngetlocal_0\npushbyte 5\nsetproperty v\nreturnvoid\n.end\n"
    ".method k1 (int)\n.body k1\ngetlocal_0\ngetlocal_1\nincrement_i\nsetproperty v\nreturnvoid\n.end\n"
    ".method k3 (int, int, int)\n.body k3\ngetlocal_0\ngetlocal_1\npushbyte 100\nmultiply_i\ngetlocal_2\npushbyte 10\n"
    "multiply_i\nadd_i\ngetlocal_3\nadd_i\nsetproperty v\nreturnvoid\n.end\n";
// The callees stored on the object in local 3 as h, h1, h3 (and k, k1, k3).
#define CALLEES                                                                                                        \
    OBJ "getlocal_3\nnewfunction g\nsetproperty h\ngetlocal_3\nnewfunction g1\nsetproperty h1\ngetlocal_3\n"           \
        "newfunction g3\nsetproperty h3\n"
#define CONSTRUCTORS                                                                                                   \
    OBJ "getlocal_3\nnewfunction k\nsetproperty k\ngetlocal_3\nnewfunction k1\nsetproperty k1\ngetlocal_3\n"           \
        "newfunction k3\nsetproperty k3\n"

std::string file(const Row& row) {
    return ".method main ()\n.method f " + std::string(row.signature) +
           "\n.script main\n\n.body main\ngetlocal_0\npushscope\nnewfunction f\npushnull\n" + row.args + "call " +
           std::to_string(row.argc) + "\nreturnvalue\n.end\n.body f locals=4\n" + row.body + "\n.end\n" + row.more;
}

std::vector<Row> writeRows() {
    return {
        {"setproperty_namespace_below_the_value", "(int)",
         OBJ "getlocal_3\n" NS "getlocal_1\nsetproperty rt::v\ngetlocal_3\ngetproperty v\nreturnvalue", "pushbyte 21\n",
         1, "number 21"},
        {"setproperty_namespace_and_name_below_the_value", "(String, int)",
         OBJ "getlocal_3\n" NS "getlocal_1\ngetlocal_2\nsetproperty rt::[]\ngetlocal_3\ngetproperty v\nreturnvalue",
         "pushstring \"v\"\npushbyte 22\n", 2, "number 22"},
        // A value of the Namespace type above a namespace part is still a value.
        {"setproperty_of_a_namespace_value", "()",
         OBJ "getlocal_3\n" NS NS "setproperty rt::v\ngetlocal_3\ngetproperty v\ntypeof\nreturnvalue", "", 0,
         "string object"},
        {"initproperty_namespace_below_the_value", "(int)",
         OBJ "getlocal_3\n" NS "getlocal_1\ninitproperty rt::v\ngetlocal_3\ngetproperty v\nreturnvalue",
         "pushbyte 23\n", 1, "number 23"},
        {"initproperty_namespace_and_name_below_the_value", "(String, int)",
         OBJ "getlocal_3\n" NS "getlocal_1\ngetlocal_2\ninitproperty rt::[]\ngetlocal_3\ngetproperty v\nreturnvalue",
         "pushstring \"v\"\npushbyte 24\n", 2, "number 24"},
        // Attribute forms verify too; an ordinary object takes only plain public names, so the
        // write gives 1056 and the read 1069.
        {"setproperty_attribute_namespace_below_the_value", "(int)",
         OBJ "getlocal_3\n" NS "getlocal_1\nsetproperty @rt::v\nreturnvoid", "pushbyte 28\n", 1, "ReferenceError 1056"},
        {"initproperty_attribute_namespace_and_name_below_the_value", "(String, int)",
         OBJ "getlocal_3\n" NS "getlocal_1\ngetlocal_2\ninitproperty @rt::[]\nreturnvoid",
         "pushstring \"v\"\npushbyte 29\n", 2, "ReferenceError 1056"},
        {"getproperty_attribute_by_namespace_and_name", "(String)",
         OBJ "getlocal_3\n" NS "getlocal_1\ngetproperty @rt::[]\nreturnvalue", "pushstring \"v\"\n", 1,
         "ReferenceError 1069"},
        // Nothing above the parts: these always verified.
        {"getproperty_by_namespace", "(int)",
         OBJ "getlocal_3\ngetlocal_1\nsetproperty v\ngetlocal_3\n" NS "getproperty rt::v\nreturnvalue", "pushbyte 25\n",
         1, "number 25"},
        {"getproperty_by_namespace_and_name", "(String, int)",
         OBJ "getlocal_3\ngetlocal_2\nsetproperty v\ngetlocal_3\n" NS "getlocal_1\ngetproperty rt::[]\nreturnvalue",
         "pushstring \"v\"\npushbyte 26\n", 2, "number 26"},
        {"deleteproperty_by_namespace", "(int)",
         OBJ "getlocal_3\ngetlocal_1\nsetproperty v\ngetlocal_3\n" NS "deleteproperty rt::v\npop\ngetlocal_3\n"
             "getproperty v\nreturnvalue",
         "pushbyte 27\n", 1, "undefined"},
        {"deleteproperty_by_namespace_and_name", "(String) : Boolean",
         OBJ "getlocal_3\npushbyte 1\nsetproperty v\ngetlocal_3\n" NS "getlocal_1\ndeleteproperty rt::[]\nreturnvalue",
         "pushstring \"v\"\n", 1, "true"},
    };
}

std::vector<Row> callRows() {
    return {
        {"callproperty_by_namespace_0_arguments", "()", CALLEES "getlocal_3\n" NS "callproperty rt::h 0\nreturnvalue",
         "", 0, "number 5", kCallees},
        {"callproperty_by_namespace_1_argument", "(int)",
         CALLEES "getlocal_3\n" NS "getlocal_1\ncallproperty rt::h1 1\nreturnvalue", "pushbyte 30\n", 1, "number 31",
         kCallees},
        {"callproperty_by_namespace_3_arguments", "()",
         CALLEES "getlocal_3\n" NS "pushbyte 1\npushbyte 2\npushbyte 3\ncallproperty rt::h3 3\nreturnvalue", "", 0,
         "number 123", kCallees},
        {"callproperty_by_namespace_and_name_0_arguments", "(String)",
         CALLEES "getlocal_3\n" NS "getlocal_1\ncallproperty rt::[] 0\nreturnvalue", "pushstring \"h\"\n", 1,
         "number 5", kCallees},
        {"callproperty_by_namespace_and_name_1_argument", "(String, int)",
         CALLEES "getlocal_3\n" NS "getlocal_1\ngetlocal_2\ncallproperty rt::[] 1\nreturnvalue",
         "pushstring \"h1\"\npushbyte 32\n", 2, "number 33", kCallees},
        {"callproperty_by_namespace_and_name_3_arguments", "(String)",
         CALLEES "getlocal_3\n" NS "getlocal_1\npushbyte 4\npushbyte 5\npushbyte 6\ncallproperty rt::[] 3\nreturnvalue",
         "pushstring \"h3\"\n", 1, "number 456", kCallees},
        // A namespace argument above the namespace part.
        {"callproperty_with_a_namespace_argument", "()",
         CALLEES "getlocal_3\n" NS NS "callproperty rt::h1 1\nreturnvalue", "", 0, "number 1", kCallees},
        {"callproplex_by_namespace_and_name_3_arguments", "(String)",
         CALLEES "getlocal_3\n" NS "getlocal_1\npushbyte 9\npushbyte 8\npushbyte 7\ncallproplex rt::[] 3\nreturnvalue",
         "pushstring \"h3\"\n", 1, "number 987", kCallees},
        {"callpropvoid_by_namespace_0_arguments", "()",
         CALLEES "getlocal_3\n" NS "callpropvoid rt::h 0\npushbyte 40\nreturnvalue", "", 0, "number 40", kCallees},
        {"callpropvoid_by_namespace_1_argument", "(int)",
         CALLEES "getlocal_3\n" NS "getlocal_1\ncallpropvoid rt::h1 1\ngetlocal_1\nreturnvalue", "pushbyte 41\n", 1,
         "number 41", kCallees},
        {"callpropvoid_by_namespace_and_name_3_arguments", "(String)",
         CALLEES "getlocal_3\n" NS "getlocal_1\npushbyte 1\npushbyte 2\npushbyte 3\ncallpropvoid rt::[] 3\n"
                 "pushbyte 42\nreturnvalue",
         "pushstring \"h3\"\n", 1, "number 42", kCallees},
        {"constructprop_by_namespace_0_arguments", "()",
         CONSTRUCTORS "getlocal_3\n" NS "constructprop rt::k 0\ngetproperty v\nreturnvalue", "", 0, "number 5",
         kConstructors},
        {"constructprop_by_namespace_1_argument", "(int)",
         CONSTRUCTORS "getlocal_3\n" NS "getlocal_1\nconstructprop rt::k1 1\ngetproperty v\nreturnvalue",
         "pushbyte 50\n", 1, "number 51", kConstructors},
        {"constructprop_by_namespace_3_arguments", "()",
         CONSTRUCTORS "getlocal_3\n" NS "pushbyte 7\npushbyte 8\npushbyte 9\nconstructprop rt::k3 3\ngetproperty v\n"
                      "returnvalue",
         "", 0, "number 789", kConstructors},
        {"constructprop_by_namespace_and_name_3_arguments", "(String)",
         CONSTRUCTORS "getlocal_3\n" NS "getlocal_1\npushbyte 3\npushbyte 2\npushbyte 1\nconstructprop rt::[] 3\n"
                      "getproperty v\nreturnvalue",
         "pushstring \"k3\"\n", 1, "number 321", kConstructors},
    };
}

// What is truly wrong stays refused: a namespace part of another type, wherever it sits, and a
// name part that is not a String for a qualified run-time name.
std::vector<Row> refusedRows() {
    return {
        {"setproperty_string_in_the_namespace_part", "()",
         OBJ "getlocal_3\npushstring \"x\"\n" NS "setproperty rt::v\nreturnvoid", "", 0, "VerifyError 1058"},
        {"setproperty_int_in_the_namespace_part", "()",
         OBJ "getlocal_3\npushbyte 1\npushbyte 2\nsetproperty rt::v\nreturnvoid", "", 0, "VerifyError 1058"},
        {"setproperty_int_in_the_name_part", "()",
         OBJ "getlocal_3\n" NS "pushbyte 1\npushstring \"x\"\nsetproperty rt::[]\nreturnvoid", "", 0,
         "VerifyError 1058"},
        {"initproperty_string_in_the_namespace_part", "()",
         OBJ "getlocal_3\npushstring \"x\"\n" NS "initproperty rt::v\nreturnvoid", "", 0, "VerifyError 1058"},
        {"callproperty_string_in_the_namespace_part", "()",
         CALLEES "getlocal_3\npushstring \"x\"\n" NS "callproperty rt::h1 1\nreturnvalue", "", 0, "VerifyError 1058",
         kCallees},
        {"callpropvoid_int_in_the_namespace_part", "()",
         CALLEES "getlocal_3\npushbyte 1\n" NS NS NS "callpropvoid rt::h3 3\nreturnvoid", "", 0, "VerifyError 1058",
         kCallees},
        {"constructprop_string_in_the_namespace_part", "()",
         CONSTRUCTORS "getlocal_3\npushstring \"x\"\n" NS "constructprop rt::k1 1\nreturnvalue", "", 0,
         "VerifyError 1058", kConstructors},
        {"getproperty_string_in_the_namespace_part", "()",
         OBJ "getlocal_3\npushstring \"x\"\ngetproperty rt::v\nreturnvalue", "", 0, "VerifyError 1058"},
        {"deleteproperty_int_in_the_name_part", "()",
         OBJ "getlocal_3\n" NS "pushbyte 1\ndeleteproperty rt::[]\nreturnvalue", "", 0, "VerifyError 1058"},
    };
}

class RuntimeNameOperandsTest : public CompiledWorld {
protected:
    // The file gives `expected` interpret-only and under each compiled policy, where `method`
    // runs compiled unless the file is refused or the method left to the interpreter.
    void check(const char* name, const std::string& text, uint32_t method, const char* expected, bool compiles) {
        EXPECT_EQ(runUnder({kRunInterpretOnly, VmConfig::kJitCse}, text, method).first, expected) << name;
        const bool refused = std::string(expected).rfind("VerifyError", 0) == 0;
        for (const Policy& p : kCompiledPolicies) {
            auto [result, compiled] = runUnder(p, text, method);
            EXPECT_EQ(result, expected) << name << " in run mode " << p.mode << ", flags " << p.flags;
            EXPECT_EQ(compiled, !refused && compiles) << name << " in run mode " << p.mode << ", flags " << p.flags;
        }
    }
    // f is method 1.
    void checkRows(const std::vector<Row>& rows) {
        for (const Row& row : rows) check(row.name, file(row), 1, row.expected, row.compiles);
    }
};

TEST_F(RuntimeNameOperandsTest, WritesFindTheirNamespaceBelowTheValue) { checkRows(writeRows()); }

TEST_F(RuntimeNameOperandsTest, CallsFindTheirNamespaceBelowTheArguments) { checkRows(callRows()); }

TEST_F(RuntimeNameOperandsTest, PartsOfTheWrongTypeAreRefused) { checkRows(refusedRows()); }

TEST_F(RuntimeNameOperandsTest, SuperAccessFindsItsNamespaceBelowTheValue) {
    // D extends C, whose constructor sets the slot s to "c" and whose method m returns its
    // argument plus one. D's method w (method 4) reaches them through the super forms by the
    // name the row gives; main runs interpreted and calls w(60) on a new D.
    auto program = [](const std::string& body) {
        return subclassFile(
            ".method dw (*)\n.body dw\n" + body +
                "\n.end\n.method cm (int) : int\n.body cm\ngetlocal_1\nincrement_i\nreturnvalue\n.end\n",
            "  .trait method m id=2 method=cm\n", "  .trait method w id=1 method=dw\n",
            "getlocal_1\npushbyte 60\ncallproperty w 1\nreturnvalue");
    };
    const struct {
        const char* name;
        const char* body;
        const char* expected;
        bool compiles = true;  // false: the translator leaves w to the interpreter
    } cases[] = {
        {"by_namespace", "getlocal_0\n" NS "getlocal_1\nsetsuper rt::s\ngetlocal_0\n" NS "getsuper rt::s\nreturnvalue",
         "number 60"},
        {"by_namespace_and_name",
         "getlocal_0\n" NS "pushstring \"s\"\ngetlocal_1\nsetsuper rt::[]\ngetlocal_0\n" NS "pushstring \"s\"\n"
         "getsuper rt::[]\nreturnvalue",
         "number 60"},
        {"callsuper_by_namespace", "getlocal_0\n" NS "getlocal_1\ncallsuper rt::m 1\nreturnvalue", "number 61"},
        {"callsupervoid_by_namespace_and_name",
         "getlocal_0\n" NS "pushstring \"m\"\ngetlocal_1\ncallsupervoid rt::[] 1\ngetlocal_1\nreturnvalue",
         "number 60"},
        // The engine's errors: a base without the name, and a slot that holds no function.
        {"callsuper_by_namespace_of_a_missing_name",
         "getlocal_0\n" NS "getlocal_1\ncallsuper rt::nothere 1\nreturnvalue", "ReferenceError 1070"},
        {"callsuper_by_namespace_of_a_slot", "getlocal_0\n" NS "getlocal_1\ncallsuper rt::s 1\nreturnvalue",
         "TypeError 1006"},
        {"string_in_the_namespace_part", "getlocal_0\npushstring \"x\"\n" NS "setsuper rt::s\nreturnvoid",
         "VerifyError 1058"},
        {"callsuper_string_in_the_namespace_part", "getlocal_0\npushstring \"x\"\n" NS "callsuper rt::m 1\nreturnvalue",
         "VerifyError 1058"},
    };
    for (const auto& c : cases) check(c.name, program(c.body), 4, c.expected, c.compiles);
}

}  // namespace
