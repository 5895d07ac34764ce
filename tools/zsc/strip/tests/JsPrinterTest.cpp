#include "StripFixture.h"

#include <gtest/gtest.h>

namespace {

TEST(JsPrinter, PrintsPlainJavaScript) {
    struct Case {
        const char* src;
        const char* js;
    } cases[] = {
        // Typed declarations start with their type's value in both readings.
        {"var i: int, u: uint, n: Number, b: Boolean, s: String, o: Object, a: *, x;",
         "var i = 0, u = 0, n = NaN, b = false, s = null, o = null, a, x;\n"},
        // Only the first declaration of a function's variable starts it.
        {"var i: int = 4; var i: int; function f() { var i: int; var i: int; }",
         "var i = 4;\nvar i;\nfunction f() {\n    var i = 0;\n    var i;\n}\n"},
        {"const k: int = 2 * (3 + 4);", "const k = 2 * (3 + 4);\n"},
        {"x = (a - b) - (c - d) * -(-e);", "x = a - b - (c - d) * - -e;\n"},
        {"x = - -a + + +b;", "x = - -a + + +b;\n"},
        {"x = (a, b) ? (c = 1) : d;", "x = (a, b) ? c = 1 : d;\n"},
        {"(function () { return 1; })();", "(function() {\n    return 1;\n})();\n"},
        {"({a: 1}).a;", "({a: 1}.a);\n"},
        {"x = {'q r': [1, , ]};", "x = {\"q r\": [1, ,]};\n"},
        {"new (f())(); new (a.b().c)(); new a.b.C(1).d; (new F).g;",
         "new (f())();\nnew (a.b().c)();\nnew a.b.C(1).d;\n(new F).g;\n"},
        {"(1).toString(); typeof (a + b); void 0; delete o['k'];",
         "(1).toString();\ntypeof (a + b);\nvoid 0;\ndelete o[\"k\"];\n"},
        {"for (var i = ('a' in o) ? 1 : 2; i < 3; i++, j--) x(i);",
         "for (var i = (\"a\" in o) ? 1 : 2; i < 3; i++, j--)\n    x(i);\n"},
        {"function f(a: int, b: String = 'x\\n', ...r: Array): void { return; }",
         "function f(a, b = \"x\\n\", ...r) {\n    return;\n}\n"},
        {"if (a) if (b) c(); else d(); else if (e) f(); else { g(); }",
         "if (a) {\n    if (b) {\n        c();\n    } else {\n        d();\n    }\n"
         "} else if (e) {\n    f();\n} else {\n    g();\n}\n"},
        {"do x++; while (x < 3)", "do\n    x++;\nwhile (x < 3);\n"},
        {"l: for (k in o) { switch (k) { case 'a': continue l; default: break l; } }",
         "l:\nfor (k in o) {\n    switch (k) {\n        case \"a\":\n            continue l;\n"
         "        default:\n            break l;\n    }\n}\n"},
        {"try { a(); } catch (e) { b(e); } finally { c(); }",
         "try {\n    a();\n} catch (e) {\n    b(e);\n} finally {\n    c();\n}\n"},
        {"class P extends Q { x: int; static n = 1; function P(a) { super(a); } "
         "function get v(): int { return this.x; } set v(y) {} static function make() { return new P(0); } }",
         "class P extends Q {\n    x = 0;\n    static n = 1;\n    constructor(a) {\n        super(a);\n    }\n"
         "    get v() {\n        return this.x;\n    }\n    set v(y) {\n    }\n"
         "    static make() {\n        return new P(0);\n    }\n}\n"},
    };
    for (const auto& c : cases) {
        Stripped s = strip(c.src);
        EXPECT_EQ(s.errors, "") << c.src;
        EXPECT_EQ(s.js, c.js) << c.src;
    }
}

// Node reads the printed source as UTF-8: an escaped pair is one four-byte character, a lone
// surrogate (which UTF-8 cannot hold) stays an escape.
TEST(JsPrinter, WritesStringsAsUtf8) {
    struct Case {
        const char* src;
        const char* js;
    } cases[] = {
        {"x = '\\ud83d\\ude00';", "x = \"\xF0\x9F\x98\x80\";\n"},
        {"x = 'a\\uD83D\\uDE00b\\u00e9';", "x = \"a\xF0\x9F\x98\x80" "b\xC3\xA9\";\n"},
        {"x = '\xF0\x9F\x98\x80';", "x = \"\xF0\x9F\x98\x80\";\n"},
        {"x = '\\ud83d';", "x = \"\\ud83d\";\n"},
        {"x = '\\ude00\\ud83d';", "x = \"\\ude00\\ud83d\";\n"},
        {"x = '\\ud83dz\\udbff\\udfff';", "x = \"\\ud83dz\xF4\x8F\xBF\xBF\";\n"},
        {"x = '\\ud800\\ud800\\udc00';", "x = \"\\ud800\xF0\x90\x80\x80\";\n"},
    };
    for (const auto& c : cases) {
        Stripped s = strip(c.src);
        EXPECT_EQ(s.errors, "") << c.src;
        EXPECT_EQ(s.js, c.js) << c.src;
    }
}

// Library extensions have no JavaScript form; each is named where it stands.
TEST(JsPrinter, RefusesLibraryExtensions) {
    struct Case {
        const char* src;
        const char* errors;
    } cases[] = {
        {"package p { }", "1:1: package cannot be stripped to JavaScript\n"},
        {"import a.B;", "1:1: import cannot be stripped to JavaScript\n"},
        {"namespace ns;\nuse namespace ns;",
         "1:1: namespace cannot be stripped to JavaScript\n2:1: use namespace cannot be stripped to JavaScript\n"},
        {"x = ns::y + o.ns::z;",
         "1:5: a qualified name cannot be stripped to JavaScript\n1:14: a qualified name cannot be stripped to JavaScript\n"},
        {"public var v;", "1:8: attribute 'public' cannot be stripped to JavaScript\n"},
        {"class C { private var a; }", "1:19: attribute 'private' cannot be stripped to JavaScript\n"},
        {"[M] function f() {}", "1:5: metadata cannot be stripped to JavaScript\n"},
        {"x = a is B; y = a as B;",
         "1:7: 'is' cannot be stripped to JavaScript\n1:19: 'as' cannot be stripped to JavaScript\n"},
        {"try {} catch (e: Error) {}", "1:8: a typed catch clause cannot be stripped to JavaScript\n"},
        {"try {} catch (e) {} catch (f) {}", "1:21: a second catch clause cannot be stripped to JavaScript\n"},
        {"var v: Vector.<int> = new Vector.<int>();",
         "1:8: a vector type cannot be stripped to JavaScript\n1:33: a vector type cannot be stripped to JavaScript\n"},
        {"x = o.@id;", "1:6: '.@' cannot be stripped to JavaScript\n"},
        {"for each (var v in o) f(v);", "1:1: 'for each' cannot be stripped to JavaScript\n"},
        {"class N { native function f(); }", "1:18: attribute 'native' cannot be stripped to JavaScript\n"
                                             "1:18: a function without body cannot be stripped to JavaScript\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip(c.src).errors, c.errors) << c.src;
}

// Interfaces only type their implementers: JavaScript calls the method found on the object.
TEST(JsPrinter, DropsInterfaces) {
    Stripped s = strip("interface I extends J { function f(): int; }\nclass C implements I, J { f(): int { return 1; } }");
    EXPECT_EQ(s.errors, "");
    EXPECT_EQ(s.js, "class C {\n    f() {\n        return 1;\n    }\n}\n");
}

// ES5 has no form for these; each is named where it stands.
TEST(JsPrinter, RefusesWhatEs5CannotSay) {
    struct Case {
        const char* src;
        const char* errors;
    } cases[] = {
        {"const k = 1;", "1:1: 'const' in ES5 cannot be stripped to JavaScript\n"},
        {"function f(a = 1, ...r) {}",
         "1:12: a rest or default parameter in ES5 cannot be stripped to JavaScript\n"
         "1:19: a rest or default parameter in ES5 cannot be stripped to JavaScript\n"},
        {"class E extends Error {}", "1:17: a class extending 'Error' in ES5 cannot be stripped to JavaScript\n"},
        {"class A { get v() { return 1; } }\nclass B extends A { get v() { return super.v; } }",
         "2:38: 'super' other than a call in ES5 cannot be stripped to JavaScript\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip(c.src, JsDialect::kEs5).errors, c.errors) << c.src;
}

}  // namespace
