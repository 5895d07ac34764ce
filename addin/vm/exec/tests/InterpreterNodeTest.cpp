// Random expression trees over the values where the operators differ most (integers at the 32-
// and 53-bit edges, +0 and -0, NaN, strings, null, undefined, booleans), written once as
// assembler text for the interpreter and once as JavaScript for Node 20: each value must print
// the same. The trees come from a fixed seed, so a failure names its expression and repeats.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testpeers/runprogram.h"
#include "vm/exec/testing/InterpreterWorld.h"

namespace {

using namespace std::chrono_literals;

struct Expr {
    std::string asm_;
    std::string js;
};

Expr leaf(std::mt19937& random) {
    static const std::vector<Expr> leaves = {
        {"pushbyte 0\n", "0"},
        {"pushbyte 0\nnegate\n", "(-0)"},
        {"pushbyte 1\n", "1"},
        {"pushbyte -1\n", "(-1)"},
        {"pushbyte 7\n", "7"},
        {"pushint 2147483647\n", "2147483647"},
        {"pushint -2147483648\n", "(-2147483648)"},
        {"pushuint 4294967295\n", "4294967295"},
        {wideIntCode((int64_t{1} << 53) - 1), "9007199254740991"},
        {wideIntCode(-(int64_t{1} << 53) + 1), "(-9007199254740991)"},
        {"pushdouble 0.5\n", "0.5"},
        {"pushdouble 1e21\n", "1e21"},
        {"pushnan\n", "NaN"},
        {"pushstring \"\"\n", "\"\""},
        {"pushstring \"12\"\n", "\"12\""},
        {"pushstring \"abc\"\n", "\"abc\""},
        {"pushstring \" 3 \"\n", "\" 3 \""},
        {"pushnull\n", "null"},
        {"pushundefined\n", "undefined"},
        {"pushtrue\n", "true"},
        {"pushfalse\n", "false"},
    };
    return leaves[random() % leaves.size()];
}

struct Operator {
    const char* mnemonic;
    const char* js;
};

Expr tree(std::mt19937& random, int depth) {
    static const std::vector<Operator> binary = {
        {"add", "+"},     {"subtract", "-"},       {"multiply", "*"},    {"divide", "/"},      {"modulo", "%"},
        {"lshift", "<<"}, {"rshift", ">>"},        {"urshift", ">>>"},   {"bitand", "&"},      {"bitor", "|"},
        {"bitxor", "^"},  {"lessthan", "<"},       {"lessequals", "<="}, {"greaterthan", ">"}, {"greaterequals", ">="},
        {"equals", "=="}, {"strictequals", "==="},
    };
    static const std::vector<Operator> unary = {{"negate", "-"}, {"bitnot", "~"}, {"not", "!"}, {"increment", "1+"}};
    if (depth == 0 || random() % 4 == 0) return leaf(random);
    if (random() % 5 == 0) {
        const Operator& op = unary[random() % unary.size()];
        Expr e = tree(random, depth - 1);
        if (std::string(op.mnemonic) == "increment") return {e.asm_ + "increment\n", "(+(" + e.js + ") + 1)"};
        return {e.asm_ + op.mnemonic + "\n", "(" + std::string(op.js) + "(" + e.js + "))"};
    }
    const Operator& op = binary[random() % binary.size()];
    Expr a = tree(random, depth - 1);
    Expr b = tree(random, depth - 1);
    return {a.asm_ + b.asm_ + op.mnemonic + "\n", "(" + a.js + " " + op.js + " " + b.js + ")"};
}

class InterpreterNodeTest : public InterpreterWorld {};

TEST_F(InterpreterNodeTest, ExpressionTreesPrintAsNodePrintsThem) {
    constexpr int kTrees = 1000;
    std::mt19937 random(20261228);
    std::vector<Expr> trees;
    for (int i = 0; i < kTrees; ++i) trees.push_back(tree(random, 4));

    std::ostringstream js;
    for (const Expr& e : trees) js << "console.log(String(" << e.js << "));\n";
    quenth::testpeers::ProgramResult node = quenth::testpeers::RunProgram({"/usr/bin/node", "-"}, 60s, js.str());
    ASSERT_EQ(node.exit_code, 0) << node.Describe();
    std::istringstream lines(node.output);

    for (const Expr& e : trees) {
        std::string expected;
        ASSERT_TRUE(std::getline(lines, expected)) << "Node printed fewer lines than there are trees";
        EXPECT_EQ(run(scriptProgram(e.asm_ + "convert_s\nreturnvalue")), expected) << e.js;
    }
}

}  // namespace
