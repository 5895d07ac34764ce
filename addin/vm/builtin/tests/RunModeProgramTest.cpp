// Whole programs (programs/*.zs) that once went wrong in one way of running only: each prints,
// interpreted, what Node 20 prints (or its recorded output where the library's rules differ), and
// the same with every method compiled, hardened, and mixed with a countdown of 1 and of 17 (long
// loops handed over by on-stack replacement). Under ctest's .collect_every_allocation the
// collector collects at every allocation as well.
#include "vm/builtin/testing/ProgramRuns.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

namespace {

struct Program {
    const char* file;  // in programs/
    // The output where Node prints otherwise (null: Node's output is the reference).
    const char* expected = nullptr;
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.file; }

std::string readProgram(const char* file) {
    std::ifstream in(std::string(ZVM_RUN_MODE_PROGRAMS_DIR) + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const VmRunMode kModes[] = {VmRunMode::interpreted(), VmRunMode::compileAll(), VmRunMode::hardened(),
                            VmRunMode::mixed(1), VmRunMode::mixed(17)};

const Program kPrograms[] = {
    {"global-functions.zs"},
    // Node has no XML names, class aliases or the probe (the default record sets every bit).
    {"global-functions-vm.zs",
     "true true false false false false\ntrue\nReferenceError 1014 ArgumentError 2085 TypeError 2007\n"
     "true true true false\n"},
    {"error-subclass-fields.zs"},
    // A dynamic object's keys written 5,000 times over 1,000 names from a top-level loop.
    {"jit-dynamic-keys.zs"},
    // Strings built, joined and hashed by their units: the same line twice.
    {"jit-strings-hash.zs"},
    // Ways out of try blocks through the finally they share (compiled: a jump table).
    {"jit-finally-exits.zs"},
    // An Array's length read after each way it changes.
    {"jit-array-lengths.zs"},
    // Subclasses of Array, one with its own length getter (Node has no such subclass: an
    // instance's own length hides a class's getter).
    {"jit-array-length-override.zs", "2 3 1000 2 3 1000 2 3 1000\n"},
    // Remainders of ints and of int arithmetic by constants, -0 and the int range's ends.
    {"jit-int-remainders.zs"},
    // Global functions called while their slots hold them and after they are replaced (Node does
    // not convert arguments to declared types).
    {"jit-global-function-calls.zs", "0 1 1 2 3 5 8 13 21 34 55 89 144 233 377 610 987 1597 2584 4181 \n"
                                     "1.5 -3.5 true false n12 undefined 5\n"
                                     "10 3 204 600\n"
                                     "8 3 -1 42 1 43 2\n"
                                     "2 1 1 2\n"
                                     "ArgumentError 1063 ArgumentError 1063\n"
                                     "none 2 | none 3 | none 0 | none 0 | TypeError 1006 | TypeError 1006\n"},
    // Values of several forms meeting at a join, and untyped ones, converted to int and uint
    // (Node has no such conversions).
    {"jit-mixed-to-int.zs", "-5 -1 1 -7 12 3 0 0\n4294967291 4294967295 1 9 4294967295 3 0 0\n"
                            "5/5 -3/4294967293 5/5 -1/4294967295 -2147483648/2147483648 9/9 2/2 1/1 0/0 0/0 3/3\n"},
    // Numbers meeting ints at a join, converted to int and uint (Node has no such conversions).
    {"jit-joined-numbers-to-int.zs",
     "2 -2 2147483647 -2147483648 -2147483648 2147483647 7 1661992960 -1661992960 0 0 0 0\n"
     "2 4294967294 2147483647 2147483648 2147483648 2147483647 7 1661992960 2632974336 0 0 0 0\n"
     "-3 4294967293 -5 10001\n"},
    // Interface calls through the receivers' slots, shared ones included, and their errors (Node
    // has no interfaces).
    {"jit-interface-tables.zs",
     "2/0.5/box2 30/0.75/crate3 70/1.75/crate7 -1/0.5/all\n4680 5\n"
     "TypeError 1009 TypeError 1009 TypeError 1034 10 TypeError 1009 TypeError 1034 TypeError 1009 TypeError 1009 "
     "TypeError 1034\n"},
    // Calls through base-class references and on null ones (Node's errors carry no number).
    {"jit-virtual-bindings.zs", "shape:0/shape/0 square:4/square/4 shape:3/shape/3 unitNaNnull0:1/unitNaNnull0/1\n"
                                "TypeError 1009 | TypeError 1009 | 12 | shape | TypeError 1009 | TypeError 1009\n"},
    // Untyped values coerced to a class parameter (Node checks no parameter types).
    {"jit-class-coercions.zs",
     "shape | circle | null | null | TypeError 1034 | TypeError 1034 | TypeError 1034 | TypeError 1034 | "
     "shape | circle | null | null | TypeError 1034 | TypeError 1034 | TypeError 1034 | TypeError 1034\n"},
    // Classes made by name: parameters of every kind, a base's constructor, a throw.
    {"jit-constructed-classes.zs"},
    // Class-typed values compared (Node has no XML or QName).
    {"jit-object-equality.zs",
     "true/true/es1 false/false/nt1 false/false/nt false/false/nt01 true/true/es0 true/true/es1 false/false/nt1\n"
     "true/true/es1 false/false/nt1 false/false/nt false/false/nt01 true/true/es0 true/true/es1 false/false/nt1\n"
     "true/true/es1 false/false/nt1 false/false/nt false/false/nt01 true/true/es0 true/true/es1 false/false/nt1\n"
     "true false false false true true false false false false false false true true true true\n"
     "true false true true true true false false true\n"
     "true true false false false false false false true 0\n"},
};

class RunModeProgramTest : public ::testing::TestWithParam<std::tuple<Program, VmRunMode>> {};

TEST_P(RunModeProgramTest, PrintsTheReferenceOutputInEveryMode) {
    const auto& [program, mode] = GetParam();
    const std::string source = readProgram(program.file);
    const std::string name = std::string(program.file).substr(0, std::string(program.file).find('.'));
    ASSERT_FALSE(source.empty()) << program.file;
    std::string reference;
    if (program.expected != nullptr) {
        reference = program.expected;
    } else {
        ProgramRun node = ProgramRuns::inNode(name, source);
        ASSERT_TRUE(node.ran) << node.diagnosis;
        reference = node.output;
    }
    ASSERT_FALSE(reference.empty());
    ProgramRun vm = ProgramRuns::inVm(name, source, mode);
    ASSERT_TRUE(vm.ran) << vm.diagnosis << "\n=== output\n" << vm.output;
    EXPECT_EQ(vm.output, reference);
    if (mode.mode == kRunCompileAll) {
        EXPECT_GT(vm.compiledMethods, 0) << vm.interpretedMethods << " interpreted";
    }
}

std::string testName(const ::testing::TestParamInfo<std::tuple<Program, VmRunMode>>& info) {
    std::string name = std::get<0>(info.param).file;
    name = name.substr(0, name.find('.')) + "_" + std::get<1>(info.param).describe();
    for (char& c : name) {
        if (c == '-' || c == '/') c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, RunModeProgramTest,
                         ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::ValuesIn(kModes)), testName);

}  // namespace
