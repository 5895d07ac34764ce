// A class may extend classes the file defines after it; a derived class made first makes its
// bases then.
class C extends B { function h(): String { return "C" + f(); } }
class B extends A {
    static var mark: String = "!";
    function f(): String { return "B" + g() + mark; }
}
class A {
    var d: D;
    function g(): String { return "A" + (d == null); }
}
class D {}
print(new C().h(), new C() is A, new B().f());
