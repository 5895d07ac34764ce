// The Vector class family over the test builtin library: type application (builtin
// specialisations, applied classes cached per domain, their types found again by name), the
// classes' calls and construction, and the stores of the four element kinds.

#include <functional>
#include <string>
#include <vector>

#include "ObjectFixture.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/VectorClass.h"
#include "vm/core/builtins/VectorObject.h"

namespace {

class VectorTest : public ObjectFixture {
protected:
    void SetUp() override {
        ObjectFixture::SetUp();
        UserFile f;
        f.addClass("Foo", f.abc.publicName("Object"));
        f.addClass("Bar", f.abc.publicName("Foo"));
        script = run(f.abc, f.init, f.scriptTraits);
        foo = testClassNamed(script, "Foo");
        bar = testClassNamed(script, "Bar");
    }
    VectorClass* vector() { return static_cast<VectorClass*>(builtin(Toplevel::kVectorClassIndex)); }
    TypedVectorClass* typed(uint32_t index) { return static_cast<TypedVectorClass*>(builtin(index)); }
    Atom apply(std::initializer_list<Atom> args) {
        Atom argv[kMaxArgs + 1] = {vector()->toAtom()};
        std::copy(args.begin(), args.end(), argv + 1);
        return vector()->applyTypeArgs(static_cast<int32_t>(args.size()), argv);
    }
    TypedVectorClass* applied(ClassClosure* element) { return keep(vector()->applyType(element)); }
    ArrayObject* array(std::initializer_list<Atom> values) {
        std::vector<Atom> v(values);
        return keep(ArrayClass::newArray(builtin(Toplevel::kArrayClassIndex), v.data(), static_cast<uint32_t>(v.size())));
    }
    VectorBaseObject* asVector(Atom a) {
        if (atomKind(a) != kObjectType || atomIsNull(a)) return nullptr;
        return dynamic_cast<VectorBaseObject*>(static_cast<ZvmObject*>(atomPtr(a)));
    }
    // The elements as a row spells them.
    std::string elements(Atom a) {
        VectorBaseObject* v = asVector(a);
        if (v == nullptr) return show(a);
        std::string out = "[";
        for (uint32_t i = 0; i < v->getLength(); ++i) out += (i != 0 ? " " : "") + show(v->getElement(i));
        return out + "]";
    }

    // What a row answers, a vector by its elements, or the error it throws.
    std::string vectorOutcome(const std::function<Atom()>& op) {
        return outcome(op, [this](Atom a) { return elements(a); });
    }

    ScriptBinding* script = nullptr;
    ClassClosure* foo = nullptr;
    ClassClosure* bar = nullptr;
};

TEST_F(VectorTest, VectorAppliedTwiceFindsTheTypesOfTheFirstApplication) {
    String* name = VectorClass::makeName(foo->itraits());
    EXPECT_EQ(text(name), "Vector.<Foo>");
    VTable* first = keep(VectorClass::newAppliedVTable(vector()->vtable(), foo->itraits(), name));
    VTable* second = keep(VectorClass::newAppliedVTable(vector()->vtable(), foo->itraits(), name));
    EXPECT_NE(first, second);
    EXPECT_NE(first->ivtable(), second->ivtable());
    EXPECT_EQ(first->traits(), second->traits());
    EXPECT_EQ(first->ivtable()->traits(), second->ivtable()->traits());
    EXPECT_EQ(text(first->traits()->name()), "Vector.<Foo>$");
    EXPECT_EQ(first->traits()->itraits(), first->ivtable()->traits());

    TypedVectorClass* any = typed(Toplevel::kVectorObjectClassIndex);
    Traits* itraits = first->ivtable()->traits();
    EXPECT_EQ(itraits->paramTraits(), foo->itraits());
    EXPECT_EQ(itraits->base(), any->itraits());
    // The loader's name for the type is the same type.
    EXPECT_EQ(builtins->resolveParameterizedType(toplevel, vector()->itraits(), foo->itraits()), itraits);
    // All applied vectors share the generic vector's constructor; both tables are linked.
    EXPECT_EQ(first->ivtable()->init(), any->ivtable()->init());
    EXPECT_TRUE(first->linked());
    EXPECT_TRUE(first->ivtable()->linked());
    EXPECT_EQ(first->base(), builtin(Toplevel::kClassClassIndex)->ivtable());
    EXPECT_EQ(first->ivtable()->base(), any->ivtable());

    // Applying the type makes one class object per element class, over the same types.
    TypedVectorClass* ofFoo = applied(foo);
    EXPECT_EQ(applied(foo), ofFoo);
    EXPECT_EQ(ofFoo->itraits(), itraits);
    EXPECT_EQ(ofFoo->elementTraits(), foo->itraits());
    EXPECT_NE(applied(bar), ofFoo);
    EXPECT_EQ(ofFoo->prototypePtr(), any->prototypePtr());
    EXPECT_EQ(ofFoo->getDelegate(), builtin(Toplevel::kClassClassIndex)->prototypePtr());
    EXPECT_EQ(text(ofFoo->toString()), "[class Vector.<Foo>]");
}

TEST_F(VectorTest, TypeApplicationCallsAndConstruction) {
    TypedVectorClass* ofInt = typed(Toplevel::kVectorIntClassIndex);
    TypedVectorClass* ofUint = typed(Toplevel::kVectorUIntClassIndex);
    TypedVectorClass* ofNumber = typed(Toplevel::kVectorDoubleClassIndex);
    TypedVectorClass* any = typed(Toplevel::kVectorObjectClassIndex);
    TypedVectorClass* ofFoo = applied(foo);
    auto same = [](Atom a, ZvmObject* o) { return a == o->toAtom() ? kTrueAtom : kFalseAtom; };
    Atom intVector = keepAtom(construct(ofInt, {ZvmCore::intToAtom(2)}));
    Atom fooObject = instance(foo)->toAtom();
    Atom barObject = instance(bar)->toAtom();
    struct Row {
        const char* what;
        std::function<Atom()> op;
        std::string expected;
    } rows[] = {
        {"Vector.<int>", [&] { return same(apply({builtin(Toplevel::kIntClassIndex)->toAtom()}), ofInt); }, "true"},
        {"Vector.<uint>", [&] { return same(apply({builtin(Toplevel::kUintClassIndex)->toAtom()}), ofUint); }, "true"},
        {"Vector.<Number>", [&] { return same(apply({builtin(Toplevel::kNumberClassIndex)->toAtom()}), ofNumber); }, "true"},
        {"Vector.<*> of null", [&] { return same(apply({kNullAtom}), any); }, "true"},
        {"Vector.<*> of undefined", [&] { return same(apply({kUndefinedAtom}), any); }, "true"},
        {"Vector.<Foo>", [&] { return same(apply({foo->toAtom()}), ofFoo); }, "true"},
        {"two type arguments", [&] { return apply({foo->toAtom(), foo->toAtom()}); }, "TypeError 1128"},
        {"a plain object as type", [&] { return apply({plain()->toAtom()}); }, "VerifyError 1107"},
        {"an int as type", [&] { return apply({ZvmCore::intToAtom(3)}); }, "VerifyError 1107"},
        {"new Vector()", [&] { return construct(vector(), {}); }, "TypeError 1007"},
        {"new Vector.<int>(1, true, 3)", [&] { return construct(ofInt, {ZvmCore::intToAtom(1), kTrueAtom, kTrueAtom}); },
         "ArgumentError 1063"},
        {"new Vector.<int>(3)", [&] { return keepAtom(construct(ofInt, {ZvmCore::intToAtom(3)})); }, "[0 0 0]"},
        {"new Vector.<Foo>(2)", [&] { return keepAtom(construct(ofFoo, {ZvmCore::intToAtom(2)})); }, "[null null]"},
        {"new Vector.<*>()", [&] { return keepAtom(construct(any, {})); }, "[]"},
        {"Vector.<Foo> made by the instance routine",
         [&] { return ofFoo->ivtable()->createInstanceProc()(ofFoo)->toAtom(); }, "TypeError 1107"},
        {"Vector.<int>()", [&] { return call(ofInt, {}); }, "ArgumentError 1112"},
        {"Vector.<int>(null)", [&] { return call(ofInt, {kNullAtom}); }, "TypeError 1034"},
        {"Vector.<int>(undefined)", [&] { return call(ofInt, {kUndefinedAtom}); }, "TypeError 1034"},
        {"Vector.<int>(5)", [&] { return call(ofInt, {ZvmCore::intToAtom(5)}); }, "TypeError 1034"},
        {"Vector.<int> of itself", [&] { return call(ofInt, {intVector}) == intVector ? kTrueAtom : kFalseAtom; }, "true"},
        {"Vector.<uint> of a Vector.<int> copies",
         [&] { return keepAtom(call(ofUint, {intVector})); }, "[0 0]"},
        {"Vector.<int>([1.5, '7', -2])",
         [&] { return keepAtom(call(ofInt, {array({core()->doubleToAtom(1.5), str("7"), ZvmCore::intToAtom(-2)})->toAtom()})); },
         "[1 7 -2]"},
        {"Vector.<uint>([-1])", [&] { return keepAtom(call(ofUint, {array({ZvmCore::intToAtom(-1)})->toAtom()})); },
         "[4294967295]"},
        {"Vector.<Number>(['2.5'])", [&] { return keepAtom(call(ofNumber, {array({str("2.5")})->toAtom()})); }, "[2.5]"},
        {"Vector.<Foo>([Foo, Bar, null])",
         [&] { return keepAtom(call(ofFoo, {array({fooObject, barObject, kNullAtom})->toAtom()})); }, "[Foo Bar null]"},
        {"Vector.<Foo>([plain])", [&] { return call(ofFoo, {array({plain()->toAtom()})->toAtom()}); }, "TypeError 1034"},
    };
    for (const Row& r : rows) EXPECT_EQ(vectorOutcome(r.op), r.expected) << r.what;

    // A vector of Bar is a vector of * but not one of Foo: applied types stand side by side.
    Atom barVector = keepAtom(construct(applied(bar), {}));
    EXPECT_TRUE(any->isInstance(barVector));
    EXPECT_FALSE(ofFoo->isInstance(barVector));
    EXPECT_FALSE(ofInt->isInstance(barVector));
}

TEST_F(VectorTest, StoresConvertToTheElementKindAndKeepTheBounds) {
    TypedVectorClass* ofInt = typed(Toplevel::kVectorIntClassIndex);
    VectorBaseObject* fixed = keep(ofInt->newVector(2, true));
    VectorBaseObject* growing = keep(ofInt->newVector(1, false));
    VectorBaseObject* ofFoo = keep(applied(foo)->newVector(0, false));
    struct Row {
        const char* what;
        std::function<Atom()> op;
        std::string expected;
    } rows[] = {
        {"fixed: store at 1", [&] { fixed->setUintProperty(1, core()->doubleToAtom(-7.9)); return fixed->getUintProperty(1); }, "-7"},
        {"fixed: store at the length", [&] { fixed->setUintProperty(2, kTrueAtom); return kUndefinedAtom; }, "RangeError 1125"},
        {"fixed: push", [&] { return ZvmCore::uintToAtom(fixed->push(kTrueAtom)); }, "RangeError 1126"},
        {"fixed: new length", [&] { fixed->setLengthProperty(5); return kUndefinedAtom; }, "RangeError 1126"},
        {"fixed: read past the end", [&] { return fixed->getUintProperty(2); }, "RangeError 1125"},
        {"growing: store at the length appends", [&] { growing->setUintProperty(1, str("12")); return growing->getUintProperty(1); }, "12"},
        {"growing: store past the length", [&] { growing->setUintProperty(5, kTrueAtom); return kUndefinedAtom; }, "RangeError 1125"},
        {"growing: push answers the length", [&] { return ZvmCore::uintToAtom(growing->push(kTrueAtom)); }, "3"},
        {"Foo: push a Bar", [&] { return ZvmCore::uintToAtom(ofFoo->push(instance(bar)->toAtom())); }, "1"},
        {"Foo: push a plain object", [&] { return ZvmCore::uintToAtom(ofFoo->push(plain()->toAtom())); }, "TypeError 1034"},
        {"Foo: the failed push left the length", [&] { return ZvmCore::uintToAtom(ofFoo->getLength()); }, "1"},
    };
    for (const Row& r : rows) EXPECT_EQ(outcome(r.op), r.expected) << r.what;
    EXPECT_EQ(elements(growing->toAtom()), "[0 12 1]");
}

TEST_F(VectorTest, NewVectorOfMakesAVectorOfTheElementClass) {
    VectorBaseObject* foos = keep(newVectorOf(vector(), foo, 0));
    EXPECT_EQ(foos->vectorClass(), applied(foo));
    for (int i = 0; i < 3; ++i) foos->push(instance(foo)->toAtom());
    EXPECT_EQ(elements(foos->toAtom()), "[Foo Foo Foo]");
    VectorBaseObject* ints = keep(newVectorOf(vector(), builtin(Toplevel::kIntClassIndex), 2));
    EXPECT_NE(dynamic_cast<IntVectorObject*>(ints), nullptr);
    ints->setUintProperty(0, ZvmCore::intToAtom(4));
    EXPECT_EQ(elements(ints->toAtom()), "[4 0]");
    VectorBaseObject* anything = keep(newVectorOf(vector(), nullptr, 0));
    anything->push(str("s"));
    anything->push(ZvmCore::intToAtom(1));
    EXPECT_EQ(elements(anything->toAtom()), "['s' 1]");
}

}  // namespace
