// Object atoms in the conversions and operators: ToNumber, ToInt32, ToString, ==, < and the
// increment through the object's default value and string form; the default operations throw
// TypeError 1050, 1006 and 1007.
#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/ZvmObject.h"

namespace {

// The number hint answers `primitive`; the string hint answers `text`.
struct Valued : ZvmObject {
    Valued(Atom value, String* s) : ZvmObject(nullptr, nullptr), text(s) {
        ZvmCore::atomWriteBarrierInit(zvm::GC::GetGC(this), this, &primitive, value);
    }
    ~Valued() override { ZvmCore::clearAtomSlot(&primitive); }
    bool gcTrace(zvm::GC* gc, size_t cursor) override {
        ZvmObject::gcTrace(gc, cursor);
        gc->markAtom(primitive);
        gc->markItem(text);
        return false;
    }
    Atom defaultValue() override { return primitive; }
    Atom defaultStringValue() override { return text->toAtom(); }
    Atom primitive = kEmptyAtom;
    // Kept by the fixture.
    String* text;
};

class AtomObjectTest : public CoreFixture {
protected:
    // Counted and rooted for the test's length.
    Atom object(Atom primitive, const char* text = "text") {
        String* s = keep(latin1(text));
        if (atomKind(primitive) == kStringType) keep(static_cast<String*>(atomPtr(primitive)));
        auto* o = new (gc()) Valued(primitive, s);
        o->incrementRef();
        m_objects.push_back(o);
        return o->toAtom();
    }
    void TearDown() override {
        for (ZvmObject* o : m_objects) o->decrementRef();
        CoreFixture::TearDown();
    }
    Atom str(const char* text) { return keep(latin1(text))->toAtom(); }
    // The text of what was thrown ("Error #<id>" until the error classes land), or "".
    template <class F>
    std::string thrown(F&& f) {
        ExceptionFrame frame;
        frame.beginTry(core());
        if (setjmp(frame.jumpBuffer) == 0) {
            f();
            frame.endTry();
            return "";
        }
        frame.beginCatch();
        return utf8(core()->string(core()->pendingException()->value()));
    }
    static std::string utf8(const String* s) {
        std::string out;
        for (int32_t i = 0; i < s->length(); ++i) out.push_back(static_cast<char>(s->charAt(i)));
        return out;
    }

private:
    std::vector<ZvmObject*> m_objects;
};

}  // namespace

TEST_F(AtomObjectTest, ConvertAndCompareThroughTheDefaultValue) {
    Atom five = object(ZvmCore::intToAtom(5), "five");
    Atom twelve = object(str("12"));
    Atom big = object(core()->doubleToAtom(4294967297.0));
    Atom one = object(ZvmCore::intToAtom(1));
    Atom letter = object(str("a"));
    Atom other = object(ZvmCore::intToAtom(5));

    EXPECT_EQ(core()->number(five), 5);
    EXPECT_EQ(core()->numberAtom(twelve), ZvmCore::intToAtom(12));
    EXPECT_EQ(core()->integer(big), 1);
    EXPECT_EQ(core()->increment_i(big, 1), ZvmCore::intToAtom(2));
    EXPECT_EQ(core()->primitive(five), ZvmCore::intToAtom(5));
    EXPECT_TRUE(core()->string(five)->equalsLatin1("five"));
    EXPECT_TRUE(core()->coerce_s(five)->equalsLatin1("five"));
    EXPECT_TRUE(core()->safeString(five)->equalsLatin1("null"));
    EXPECT_TRUE(ZvmCore::boolean(object(ZvmCore::intToAtom(0))));
    EXPECT_EQ(core()->_typeof(five), core()->constantString(kObjectString));

    struct Case {
        Atom a, b, equals, stricteq, less;
    } cases[] = {
        {five, ZvmCore::intToAtom(5), kTrueAtom, kFalseAtom, kFalseAtom},
        {ZvmCore::intToAtom(5), five, kTrueAtom, kFalseAtom, kFalseAtom},
        {str("5"), five, kTrueAtom, kFalseAtom, kFalseAtom},
        {five, five, kTrueAtom, kTrueAtom, kFalseAtom},
        {five, other, kFalseAtom, kFalseAtom, kFalseAtom},
        {one, kTrueAtom, kTrueAtom, kFalseAtom, kFalseAtom},
        {one, ZvmCore::intToAtom(2), kFalseAtom, kFalseAtom, kTrueAtom},
        {letter, str("b"), kFalseAtom, kFalseAtom, kTrueAtom},
        {five, kNullAtom, kFalseAtom, kFalseAtom, kFalseAtom},
        {five, kUndefinedAtom, kFalseAtom, kFalseAtom, kUndefinedAtom},
        {letter, ZvmCore::intToAtom(1), kFalseAtom, kFalseAtom, kUndefinedAtom},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core()->equals(c.a, c.b), c.equals) << &c - cases;
        EXPECT_EQ(ZvmCore::stricteq(c.a, c.b), c.stricteq) << &c - cases;
        EXPECT_EQ(core()->compare(c.a, c.b), c.less) << &c - cases;
    }
}

TEST_F(AtomObjectTest, TheDefaultOperationsThrowTheirTypeErrors) {
    auto* plain = new (gc()) ZvmObject(nullptr, nullptr);
    plain->incrementRef();
    Atom argv[1] = {kNullAtom};
    EXPECT_EQ(thrown([&] { core()->number(plain->toAtom()); }), "Error #1050");
    EXPECT_EQ(thrown([&] { plain->call(0, argv); }), "Error #1006");
    EXPECT_EQ(thrown([&] { plain->construct(0, argv); }), "Error #1007");
    EXPECT_EQ(utf8(core()->string(plain->toAtom())), "[object Object]");
    plain->decrementRef();
}
