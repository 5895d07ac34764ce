#include "zsc/lang/Parser.h"

#include <gtest/gtest.h>

namespace {

// "line:column: message" of each diagnostic, one per line.
std::string errors(std::string_view src) {
    Diagnostics diags("bad.zs");
    parseProgram(src, diags);
    std::string out;
    for (const Diagnostic& d : diags.all())
        out += std::to_string(d.pos.line) + ":" + std::to_string(d.pos.column) + ": " + d.message + "\n";
    return out;
}

TEST(ParserDiagnostics, RefusedFeatures) {
    struct Case {
        const char* src;
        const char* errors;
    } cases[] = {
        {"var x = <a>b</a>;", "1:9: E4X literals are not supported\n"},
        {"x.@id;\ny = x..item;", "2:7: E4X descendant access is not supported\n"},
        {"y = x.(@id == 1);", "1:7: E4X filters are not supported\n"},
        {"with (o) { f(); }", "1:1: 'with' statements are not supported\n"},
        {"var r = eval('1');", "1:9: 'eval' is not supported\n"},
        {"x = /ab+c/g;", "1:5: regular-expression literals are not supported\n"},
        {"x = a\n  /b/c;", ""},
        {"f(/=/);", "1:3: regular-expression literals are not supported\n"},
        {"v = new <int>[1, 2];", "1:9: vector literals are not supported\n"},
        {"var f = x => x;", "1:11: arrow functions are not supported\n"},
        {"s = `t`;", "1:5: template literals are not supported\n1:8: expected an expression but found ';'\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(errors(c.src), c.errors) << c.src;
}

TEST(ParserDiagnostics, SyntaxErrorsWithPositions) {
    struct Case {
        const char* src;
        const char* errors;
    } cases[] = {
        {"var = 1;", "1:5: expected a variable name but found '='\n"},
        {"var if = 1;", "1:5: 'if' is a reserved word and cannot be used as a variable name\n"},
        {"a b;", "1:3: expected ';' but found 'b'\n"},
        {"f(1;", "1:4: expected ')' but found ';'\n"},
        {"if (a {}", "1:7: expected ')' but found '{'\n"},
        {"1 = 2;", "1:1: invalid assignment target\n"},
        {"a + b = c;", "1:1: invalid assignment target\n"},
        {"++f();", "1:3: invalid operand of '++'\n"},
        {"delete x;", "1:1: 'delete' applies to a property\n"},
        {"break;", "1:1: 'break' outside a loop or switch\n"},
        {"while (1) { function f() { continue; } }", "1:28: 'continue' outside a loop\n"},
        {"a: { continue a; }", "1:6: 'continue' names a label that is not on a loop\n"},
        {"a: b: { continue a; }", "1:9: 'continue' names a label that is not on a loop\n"},
        {"for (;;) break nowhere;", "1:10: undefined label 'nowhere'\n"},
        {"a: a: ;", "1:4: label 'a' is already in use\n"},
        {"return 1;", "1:1: 'return' outside a function\n"},
        {"throw\nnew Error();", "2:1: a line break cannot follow 'throw'\n"},
        {"try {}", "1:7: expected 'catch' or 'finally' but found end of file\n"},
        {"for each (k)\n  f(k);", "1:1: a 'for each' loop takes 'in': for each (x in object)\n"},
        {"switch (x) { default: default: }", "1:23: a switch has only one default clause\n"},
        {"const c;", "1:7: const 'c' needs a value\n"},
        {"for (var a = 1 in o) ;", "1:6: a for-in loop declares one variable without initialiser\n"},
        {"for (f() in o) ;", "1:6: invalid target of a for-in loop\n"},
        {"function f(a, a) {}", "1:15: parameter 'a' is given twice\n"},
        {"function f(...r, b) {}", "1:16: expected ')' but found ','\n"},
        {"function f() { package p {} }", "1:16: a package must be at the top level of a file\n"},
        {"import x;", "1:1: an import names a package and a definition\n"},
        {"public 3;", "1:8: expected a definition after attributes but found number\n"},
        {"public static static var x;", "1:15: attribute 'static' given twice\n"},
        {"interface I { var x; }", "1:15: an interface holds only method declarations\n"},
        {"interface I { function f() {} }", "1:15: an interface method has no body\n"},
        {"class C { static constructor() {} }", "1:11: a constructor cannot be static\n"},
        {"class C { get g(a) {} }", "1:16: a getter takes no parameters\n"},
        {"class C { set s() {} }", "1:16: a setter takes exactly one parameter\n"},
        {"class C { function set s(...a) {} }", "1:25: a setter takes exactly one parameter\n"},
        {"x = super;", "1:5: 'super' must be called or followed by a property\n"},
        {"var v: Vector.<int = 1;", "1:20: expected '>' but found '='\n"},
        {"x = {a 1};", "1:8: expected ':' but found number\n"},
        {"}", "1:1: unexpected '}'\n"},
        {"(", "1:2: unexpected end of file\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(errors(c.src), c.errors) << c.src;
}

// A const is declared once per function, so its block scope and the function scope agree; vars
// may repeat.
TEST(ParserDiagnostics, RedeclarationsInOneFunction) {
    struct Case {
        const char* src;
        const char* errors;
    } cases[] = {
        {"var a; var a; { var a; }", ""},
        {"const a = 1; { const a = 2; }", "1:22: 'a' is already declared in this function\n"},
        {"{ var b; } const b = 1;", "1:18: 'b' is already declared in this function\n"},
        {"function f(p) { const p = 1; }", "1:23: 'p' is already declared in this function\n"},
        {"const c = 1; function g() { const c = 2; }", ""},
        {"if (x) { const d = 1; } else { const d = 2; }", "1:38: 'd' is already declared in this function\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(errors(c.src), c.errors) << c.src;
}

// Errors are reported one per statement and parsing goes on after each.
TEST(ParserDiagnostics, RecoversAndReportsSeveral) {
    EXPECT_EQ(errors("var = 1;\nvar ok = 2;\nf(;\nclass { }\nok2 = 3;\n"),
              "1:5: expected a variable name but found '='\n"
              "3:3: expected an expression but found ';'\n"
              "4:7: expected a class name but found '{'\n");
    Diagnostics diags("dir/file.zs");
    parseProgram("\n  x = ;", diags);
    EXPECT_EQ(diags.format(), "dir/file.zs:2:7: error: expected an expression but found ';'\n");
}

TEST(ParserDiagnostics, DeepNestingIsRefusedNotACrash) {
    for (const char* open : {"(", "[", "{", "-", "a = ", "if (1) ", "function f() {", "new "}) {
        std::string src;
        for (int i = 0; i < 100000; ++i) src += open;
        Diagnostics diags("deep.zs");
        parseProgram(src, diags);
        ASSERT_FALSE(diags.empty()) << open;
        bool found = false;
        for (const Diagnostic& d : diags.all()) found |= d.message == "nesting is too deep";
        EXPECT_TRUE(found) << open << "\n" << diags.format();
        EXPECT_LE(diags.all().size(), kMaxErrors + 1);
    }
    // Left-leaning chains nest as deeply as brackets do.
    for (const char* link : {"+a", ".a", "()", "[0]", "=a"}) {
        std::string src = "a";
        for (int i = 0; i < 100000; ++i) src += link;
        Diagnostics diags("deep.zs");
        parseProgram(src, diags);
        ASSERT_FALSE(diags.empty()) << link;
        EXPECT_EQ(diags.all()[0].message, "nesting is too deep") << link;
    }
    std::string types = "var v: ";
    for (int i = 0; i < 5000; ++i) types += "Vector.<";
    Diagnostics diags("deep.zs");
    parseProgram(types, diags);
    EXPECT_EQ(diags.all().at(0).message, "nesting is too deep");
}

}  // namespace
