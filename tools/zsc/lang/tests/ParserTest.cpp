#include "zsc/lang/Parser.h"

#include <gtest/gtest.h>

namespace {

// The dump of the first statement, or the diagnostics when there were any.
std::string first(std::string_view src) {
    Diagnostics diags("t.zs");
    NodePtr program = parseProgram(src, diags);
    if (!diags.empty()) return diags.format();
    if (program->kids.empty()) return "";
    return dumpTree(*program->kids[0]);
}

struct Case {
    const char* src;
    const char* tree;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(first(c.src), c.tree) << c.src;
}

TEST(Parser, OperatorPrecedenceAndAssociativity) {
    check({
        {"a + b * c;", "(expr (bin + (id a) (bin * (id b) (id c))))"},
        {"a - b - c;", "(expr (bin - (bin - (id a) (id b)) (id c)))"},
        {"a = b = c;", "(expr (assign = (id a) (assign = (id b) (id c))))"},
        {"a || b && c | d ^ e & f;",
         "(expr (bin || (id a) (bin && (id b) (bin | (id c) (bin ^ (id d) (bin & (id e) (id f)))))))"},
        {"a == b < c << d;", "(expr (bin == (id a) (bin < (id b) (bin << (id c) (id d)))))"},
        {"a ? b : c ? d : e;", "(expr (cond (id a) (id b) (cond (id c) (id d) (id e))))"},
        {"x = a ? b : c;", "(expr (assign = (id x) (cond (id a) (id b) (id c))))"},
        {"a, b = 1;", "(expr (seq (id a) (assign = (id b) (num 1))))"},
        {"-a * !b;", "(expr (bin * (unary - (id a)) (unary ! (id b))))"},
        {"typeof a.b;", "(expr (unary typeof (member b (id a))))"},
        {"delete o[k];", "(expr (unary delete (index (id o) (id k))))"},
        {"void 0;", "(expr (unary void (num 0)))"},
        {"- -a;", "(expr (unary - (unary - (id a))))"},
        {"++a.b;", "(expr (update ++ prefix (member b (id a))))"},
        {"a++ + b;", "(expr (bin + (update ++ (id a)) (id b)))"},
        {"a >>>= 2;", "(expr (assign >>>= (id a) (num 2)))"},
        {"a ||= b;", "(expr (assign ||= (id a) (id b)))"},
        {"x is T && y as T;", "(expr (bin && (bin is (id x) (id T)) (bin as (id y) (id T))))"},
        {"a instanceof B;", "(expr (bin instanceof (id a) (id B)))"},
        {"'k' in o == true;", "(expr (bin == (bin in (str \"k\") (id o)) (true)))"},
        {"(a + b) * c;", "(expr (bin * (bin + (id a) (id b)) (id c)))"},
    });
}

TEST(Parser, CallsMembersAndNew) {
    check({
        {"f(1, g(2))(3);", "(expr (call (call (id f) (num 1) (call (id g) (num 2))) (num 3)))"},
        {"new A;", "(expr (new noargs (id A)))"},
        {"new a.B(1).c;", "(expr (member c (new (member B (id a)) (num 1))))"},
        {"new new A()();", "(expr (new (new (id A))))"},
        {"new f()(1);", "(expr (call (new (id f)) (num 1)))"},
        {"new (f())();", "(expr (new (call (id f))))"},
        {"a.if.b;", "(expr (member b (member if (id a))))"},
        {"x.@name;", "(expr (attr name (id x)))"},
        {"ns::f(1);", "(expr (call (id f ns=ns) (num 1)))"},
        {"o.ns::p = 1;", "(expr (assign = (member p ns=ns (id o)) (num 1)))"},
        {"new Vector.<int>();", "(expr (new (apply :int (id Vector))))"},
        {"v = new Vector.<Vector.<String>>(2);",
         "(expr (assign = (id v) (new (apply :Vector.<String> (id Vector)) (num 2))))"},
        {"super.f();", "(expr (call (member f (super))))"},
        {"this.x;", "(expr (member x (this)))"},
    });
}

TEST(Parser, Literals) {
    check({
        {"[1, , 'a', [null]];", "(expr (array (num 1) _ (str \"a\") (array (null))))"},
        {"[1, 2,];", "(expr (array (num 1) (num 2)))"},
        {"x = {a: 1, 'b c': 2, 3: f, if: 0};",
         "(expr (assign = (id x) (object (prop a (num 1)) (prop b c (num 2)) (prop 3 (id f)) (prop if (num 0)))))"},
        {"x = function (a) { return a; };",
         "(expr (assign = (id x) (function (params (param a _)) (block (return (id a))))))"},
        {"true; ", "(expr (true))"},
        {"'\\t';", "(expr (str \"\\x09\"))"},
    });
}

TEST(Parser, DeclarationsAndFunctions) {
    check({
        {"var a, b: int = 2;", "(decl var (bind a _) (bind b :int (num 2)))"},
        {"const k: String = 'x';", "(decl const (bind k :String (str \"x\")))"},
        {"var v: Vector.<*>;", "(decl var (bind v :Vector.<*> _))"},
        {"var q: a.b.C;", "(decl var (bind q :a.b.C _))"},
        {"function f(a: int, b = 3, ...rest): void {}",
         "(function f :void (params (param a :int _) (param b (num 3)) (param rest rest _)) (block))"},
        {"function g() { var x = 1; function h() { return x; } return h; }",
         "(function g (params) (block (decl var (bind x (num 1))) (function h (params) (block (return (id x)))) (return (id h))))"},
        {"function f() { var i; for (var i = 0;;) {} }",
         "(function f (params) (block (decl var (bind i _)) (for (decl var (bind i (num 0))) _ _ (block))))"},
        {"function f(a) { var a; }", "(function f (params (param a _)) (block (decl var (bind a _))))"},
    });
}

TEST(Parser, Statements) {
    check({
        {"if (a) b; else if (c) d; else e;",
         "(if (id a) (expr (id b)) (if (id c) (expr (id d)) (expr (id e))))"},
        {"for (var i = 0, n = 3; i < n; i++) ;",
         "(for (decl var (bind i (num 0)) (bind n (num 3))) (bin < (id i) (id n)) (update ++ (id i)) (empty))"},
        {"for (;;) break;", "(for _ _ _ (break))"},
        {"for (var k in o) continue;", "(forin (decl var (bind k _)) (id o) (continue))"},
        {"for (k in o) ;", "(forin (id k) (id o) (empty))"},
        {"for (var i = ('a' in o) ? 1 : 2; i;) ;",
         "(for (decl var (bind i (cond (bin in (str \"a\") (id o)) (num 1) (num 2)))) (id i) _ (empty))"},
        {"while (x) x--;", "(while (id x) (expr (update -- (id x))))"},
        {"do x++; while (x < 3)", "(do (expr (update ++ (id x))) (bin < (id x) (num 3)))"},
        {"switch (x) { case 1: case 2: f(); break; default: g(); }",
         "(switch (id x) (case (num 1)) (case (num 2) (expr (call (id f))) (break)) (case _ (expr (call (id g)))))"},
        {"outer: for (;;) { for (;;) { continue outer; } }",
         "(label outer (for _ _ _ (block (for _ _ _ (block (continue outer))))))"},
        {"b: { break b; }", "(label b (block (break b)))"},
        {"a: b: for (;;) { continue a; }", "(label a (label b (for _ _ _ (block (continue a)))))"},
        {"try { f(); } catch (e) { g(e); } finally { h(); }",
         "(try (block (expr (call (id f)))) (catch e (block (expr (call (id g) (id e))))) (block (expr (call (id h)))))"},
        {"try {} catch (e: RangeError) {} catch (e: Error) {}",
         "(try (block) (catch e :RangeError (block)) (catch e :Error (block)) _)"},
        {"try {} finally {}", "(try (block) (block))"},
        {"throw new Error('x');", "(throw (new (id Error) (str \"x\")))"},
        {"function f() { return }", "(function f (params) (block (return _)))"},
    });
}

// Automatic semicolon insertion, with the restricted productions.
TEST(Parser, SemicolonInsertion) {
    struct Program {
        const char* src;
        const char* tree;
    } cases[] = {
        {"a = 1\nb = 2", "(program (expr (assign = (id a) (num 1))) (expr (assign = (id b) (num 2))))"},
        {"a\n++b", "(program (expr (id a)) (expr (update ++ prefix (id b))))"},
        {"function f() { return\n1 }",
         "(program (function f (params) (block (return _) (expr (num 1)))))"},
        {"for (;;) { break\nfoo }", "(program (for _ _ _ (block (break) (expr (id foo)))))"},
        {"a\n(b)", "(program (expr (call (id a) (id b))))"},
        {"{ a } b", "(program (block (expr (id a))) (expr (id b)))"},
        {"do ; while (0) x", "(program (do (empty) (num 0)) (expr (id x)))"},
        {"var a = 1\nvar b", "(program (decl var (bind a (num 1))) (decl var (bind b _)))"},
    };
    for (const Program& c : cases) {
        Diagnostics diags("t.zs");
        NodePtr program = parseProgram(c.src, diags);
        EXPECT_EQ(diags.format(), "") << c.src;
        EXPECT_EQ(dumpTree(*program), c.tree) << c.src;
    }
}

TEST(Parser, Classes) {
    check({
        {"class A extends B { x: int = 1; static n = 0; constructor(a) { super(a); } "
         "get v() { return this.x; } set v(y) { this.x = y; } static make() { return new A(1); } }",
         "(class A :B (implements) (decl var (bind x :int (num 1))) (decl var static {static} (bind n (num 0))) "
         "(function constructor (params (param a _)) (block (expr (call (super) (id a))))) "
         "(function v get (params) (block (return (member x (this))))) "
         "(function v set (params (param y _)) (block (expr (assign = (member x (this)) (id y))))) "
         "(function make static {static} (params) (block (return (new (id A) (num 1))))))"},
        {"public final class P implements I, J { private var a: int; "
         "override public function get n(): int { return 1; } native function m(): void; "
         "mx function q() {} }",
         "(class P {public final} _ (implements :I :J) (decl var {private} (bind a :int _)) "
         "(function n get :int {override public} (params) (block (return (num 1)))) "
         "(function m :void {native} (params) _) (function q {mx} (params) (block)))"},
        {"class G { get() { return 1; } static() {} }",
         "(class G _ (implements) (function get (params) (block (return (num 1)))) (function static (params) (block)))"},
        {"interface I extends J { function f(a: int): void; function get g(): String }",
         "(interface I (implements :J) (function f :void (params (param a :int _)) _) "
         "(function g get :String (params) _))"},
    });
}

TEST(Parser, LibraryDirectives) {
    check({
        {"package a.b { import c.D; import e.*; public class X {} }",
         "(package a.b (import c.D) (import e.*) (class X {public} _ (implements)))"},
        {"package { }", "(package)"},
        {"namespace ns = 'http://x';", "(namespace ns (str \"http://x\"))"},
        {"public namespace ns2;", "(namespace ns2 {public} _)"},
        {"use namespace ns;", "(use ns)"},
        {"[Meta(key=\"v\", 2)] [Bare] public class M {}",
         "(class M {public} (meta Meta (arg key=\"v\") (arg=\"2\")) (meta Bare) _ (implements))"},
        {"[native(cls=\"X\")] class N { [Inline] static function f() {} }",
         "(class N (meta native (arg cls=\"X\")) _ (implements) "
         "(function f static {static} (meta Inline) (params) (block)))"},
        {"[a, b];", "(expr (array (id a) (id b)))"},
        {"[x] + 1;", "(expr (bin + (array (id x)) (num 1)))"},
        {"static function f() {}", "(function f {static} (params) (block))"},
        {"ns var v = 1;", "(decl var {ns} (bind v (num 1)))"},
    });
}

}  // namespace
