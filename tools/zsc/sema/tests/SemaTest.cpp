#include "zsc/lang/Parser.h"
#include "zsc/sema/Sema.h"

#include <gtest/gtest.h>

namespace {

struct Analyzed {
    NodePtr program;
    SemaResult result;
    std::string errors;
};

Analyzed analyzeSource(std::string_view src) {
    Diagnostics diags("s.zs");
    Analyzed a;
    a.program = parseProgram(src, diags);
    if (diags.empty()) a.result = analyze(*a.program, diags);
    for (const Diagnostic& d : diags.all())
        a.errors += std::to_string(d.pos.line) + ":" + std::to_string(d.pos.column) + ": " + d.message + "\n";
    return a;
}

// Programs JavaScript and the library would read differently are refused; the rest pass.
TEST(SemaScopes, ConstReadingsMustAgree) {
    struct Case {
        const char* src;
        const char* errors;
    } cases[] = {
        {"var a = 1; { var a = 2; } print(a);", ""},
        {"if (x) { const k = 1; print(k); }", ""},
        {"if (x) { const k = 1; } print(k);", "1:31: 'k' is used outside the block that declares it\n"},
        {"print(k); const k = 1;", "1:7: 'k' is used before its declaration\n"},
        {"function f() { return k; } const k = 1;", ""},
        {"const k = 1; k = 2;", "1:14: cannot assign to const 'k'\n"},
        {"const k = 1; k++;", "1:14: cannot assign to const 'k'\n"},
        {"function f() { const k = 1; function g() { k += 1; } }", "1:44: cannot assign to const 'k'\n"},
        {"var fs = []; for (var i = 0; i < 3; i++) { const v = i; fs.push(function () { return v; }); }",
         "1:86: const 'v' of a loop is captured by a closure; declare it with var\n"},
        {"var fs = []; for (var i = 0; i < 3; i++) { var v = i; fs.push(function () { return v; }); }", ""},
        {"for (const k in o) { print(k); }", ""},
        {"for (const k in o) { f(function () { return k; }); }",
         "1:45: const 'k' of a loop is captured by a closure; declare it with var\n"},
        {"switch (x) { case 1: const c = 1; } print(c);", "1:43: 'c' is used outside the block that declares it\n"},
        {"function f(x = k) { const k = 1; }", "1:16: the default value of 'x' must be a constant\n"},
        {"function f(a = 1, b = -2.5, c = 'x', d = null, e = undefined, g = -Infinity, h = true) {}", ""},
        {"function f(a = [], b = g()) {}",
         "1:16: the default value of 'a' must be a constant\n1:24: the default value of 'b' must be a constant\n"},
        {"function f(...r) { return arguments.length; }", "1:1: a function with '...rest' cannot use 'arguments'\n"},
        {"function f(...r) { return function () { return arguments; }; }", ""},
        {"function f() {} function f() {}", "1:17: 'f' is already declared\n"},
        {"var f; function f() {}", "1:8: 'f' is already declared\n"},
        {"function f(g) { function g() {} }", "1:17: 'g' is already declared\n"},
        {"class C {} var C = 1;", "1:16: 'C' is already declared\n"},
        {"function f() { function g() {} } function g() {}", ""},
        {"function f() {} interface I { function f(); function get g(): int; } var g;", ""},
        {"interface I {} var I;", "1:20: 'I' is already declared\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(analyzeSource(c.src).errors, c.errors) << c.src;
}

TEST(SemaClasses, SlotsAndMethodsInDeclarationOrder) {
    Analyzed a = analyzeSource(
        "class A { x: int = 1; static s: String; y; const z: Number = 2; static t = 0;\n"
        "  constructor() {} get v() { return 1; } set v(q) {} m() {} static m() {} }\n"
        "class B extends A { w: Boolean; function B() { super(); } }");
    ASSERT_EQ(a.errors, "");
    ASSERT_EQ(a.result.classes.size(), 2u);
    const ClassInfo& ca = a.result.classes[0];
    struct Slot {
        const char* name;
        const char* type;
        bool isStatic;
        int id;
    } slots[] = {{"x", "int", false, 1}, {"s", "String", true, 1}, {"y", "*", false, 2},
                 {"z", "Number", false, 3}, {"t", "*", true, 2}};
    ASSERT_EQ(ca.slots.size(), std::size(slots));
    for (size_t i = 0; i < std::size(slots); ++i) {
        EXPECT_EQ(ca.slots[i].name, slots[i].name);
        EXPECT_EQ(ca.slots[i].type, slots[i].type);
        EXPECT_EQ(ca.slots[i].isStatic, slots[i].isStatic);
        EXPECT_EQ(ca.slots[i].slotId, slots[i].id) << slots[i].name;
    }
    EXPECT_TRUE(ca.slot("z", false)->isConst);
    EXPECT_EQ(ca.slot("z", true), nullptr);
    ASSERT_EQ(ca.methods.size(), 5u);
    EXPECT_EQ(ca.methods[0].kind, MethodDecl::kConstructor);
    EXPECT_EQ(ca.methods[1].kind, MethodDecl::kGetter);
    EXPECT_EQ(ca.methods[2].kind, MethodDecl::kSetter);
    EXPECT_FALSE(ca.methods[3].isStatic);
    EXPECT_TRUE(ca.methods[4].isStatic);
    const ClassInfo* cb = a.result.findClass("B");
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(cb->base, "A");
    // The library's constructor form, a method named after the class.
    ASSERT_EQ(cb->methods.size(), 1u);
    EXPECT_EQ(cb->methods[0].kind, MethodDecl::kConstructor);
}

TEST(SemaClasses, RefusedLayouts) {
    struct Case {
        const char* src;
        const char* errors;
    } cases[] = {
        {"class A { x; x() {} }", "1:14: 'x' is already declared in class 'A'\n"},
        {"class A { get v() {} get v() {} }", "1:22: 'v' is already declared in class 'A'\n"},
        {"class A { get v() {} set v(a) {} static v = 1; }", ""},
        {"class A { constructor() {} function A() {} }", "1:28: 'constructor' is already declared in class 'A'\n"},
        {"class A { get constructor() {} }", "1:11: a constructor cannot be an accessor\n"},
        {"class A {} class A {}", "1:12: class 'A' is already defined\n"},
        {"class A extends B {} class B extends A {}",
         "1:1: class 'A' inherits from itself\n1:22: class 'B' inherits from itself\n"},
        {"class A extends A {}", "1:1: class 'A' inherits from itself\n"},
        {"class A extends Error {} class B extends A {}", ""},
        {"package p { class A {} }", ""},
        {"function f() { class A {} }", "1:16: a class is defined only at the top level of a file or package\n"},
        {"if (x) { class A {} }", "1:10: a class is defined only at the top level of a file or package\n"},
        {"const k = 1; class A { x = k; m() { k = 2; } }", "1:37: cannot assign to const 'k'\n"},
        {"class A extends B { constructor() { if (x) super(1); else super(2); } m() { return super.m(); } }", ""},
        {"class A extends B { y = super.y; static s() { return super.s; } }", ""},
        {"class A extends B { constructor() { this.x = 1; } }",
         "1:21: the constructor of a derived class must call super(...)\n"},
        {"class A { constructor() { super(); } }",
         "1:27: super(...) is called only in the constructor of a derived class\n"},
        {"class A extends B { m() { super(); } }",
         "1:27: super(...) is called only in the constructor of a derived class\n"},
        {"class A extends B { constructor() { super(); var f = function () { return super.x; }; } }",
         "1:75: 'super' is used only in class members\n"},
        {"function f() { return super.x; }", "1:23: 'super' is used only in class members\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(analyzeSource(c.src).errors, c.errors) << c.src;
}

}  // namespace
