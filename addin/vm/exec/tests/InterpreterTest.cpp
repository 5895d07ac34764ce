// The interpreter on assembled programs: the value operations as a table of rows, branches and
// lookupswitch, domain memory bounds, locals and parameters, and property access, calls, scopes
// and object creation through the toplevel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InterpreterWorld.h"

namespace {

// A script whose initializer runs code with the global object as its scope.
std::string program(const std::string& code, const std::string& more = "", const std::string& limits = "") {
    return more + ".method main ()\n.script main\n.body main " + limits + "\ngetlocal_0\npushscope\n" + code + "\n.end\n";
}

struct Row {
    const char* name;
    std::string code;
    std::string expected;
};

class InterpreterTest : public InterpreterWorld {};

TEST_F(InterpreterTest, ReturnsAValue) {
    EXPECT_EQ(run(program("pushbyte 40\npushbyte 2\nadd\nreturnvalue")), "42");
}

}  // namespace
