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

// A callable object whose body is a plain function, for the natives that call back.
using CallbackBody = Atom (*)(int32_t, Atom*);
struct Callback : ZvmObject {
    explicit Callback(CallbackBody f) : ZvmObject(nullptr, nullptr), body(f) {}
    Atom call(int32_t argc, Atom* argv) override { return body(argc, argv); }
    CallbackBody body;
};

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
        return keep(
            ArrayClass::newArray(builtin(Toplevel::kArrayClassIndex), v.data(), static_cast<uint32_t>(v.size())));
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

    Callback* newNativeFunction(CallbackBody body) { return new (core()->gc()) Callback(body); }

    // A row's outcome for content of version 1 (compatibility bit 0x4 clear) and of version 2.
    struct VersionRow {
        const char* what;
        std::function<Atom()> op;
        const char* oldContent;
        const char* newContent;
    };
    void checkByVersion(const std::vector<VersionRow>& rows, const std::function<void()>& reset = {}) {
        for (int version : {1, 2}) {
            if (reset) reset();
            asVersion(version, [&] {
                for (const VersionRow& r : rows) {
                    EXPECT_EQ(outcome(r.op), version == 1 ? r.oldContent : r.newContent) << r.what << " v" << version;
                }
            });
        }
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
    // Each table derives from Vector.<*>'s, as its type derives from Vector.<*>'s type: the
    // statics of Vector.<*> keep their bindings.
    EXPECT_EQ(first->base(), any->vtable());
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

// Method names of the four builtin vector types use their internal names when the core says so.
TEST_F(VectorTest, MethodNamesGiveTheBuiltinVectorsInternalNamesOnRequest) {
    struct Row {
        int32_t classIndex;
        const char* script;
        const char* internal;
    } rows[] = {
        {Toplevel::kVectorIntClassIndex, "Vector.<int>", "Vector$int"},
        {Toplevel::kVectorUIntClassIndex, "Vector.<uint>", "Vector$uint"},
        {Toplevel::kVectorDoubleClassIndex, "Vector.<Number>", "Vector$double"},
        {Toplevel::kVectorObjectClassIndex, "Vector.<*>", "Vector$object"},
    };
    for (const Row& r : rows) {
        Traits* itraits = typed(r.classIndex)->itraits();
        ASSERT_NE(itraits->init(), nullptr) << r.script;
        const std::string plain = text(itraits->init()->getMethodName(itraits));
        core()->setInternalVectorNames(true);
        const std::string internal = text(itraits->init()->getMethodName(itraits));
        core()->setInternalVectorNames(false);
        EXPECT_NE(plain.find(r.script), std::string::npos) << plain;
        EXPECT_NE(internal.find(r.internal), std::string::npos) << internal;
        EXPECT_EQ(internal.find("Vector.<"), std::string::npos) << internal;
    }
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
        {"Vector.<Number>", [&] { return same(apply({builtin(Toplevel::kNumberClassIndex)->toAtom()}), ofNumber); },
         "true"},
        {"Vector.<*> of null", [&] { return same(apply({kNullAtom}), any); }, "true"},
        {"Vector.<*> of undefined", [&] { return same(apply({kUndefinedAtom}), any); }, "true"},
        {"Vector.<Foo>", [&] { return same(apply({foo->toAtom()}), ofFoo); }, "true"},
        {"two type arguments",
         [&] {
             return apply({foo->toAtom(), foo->toAtom()});
         },
         "TypeError 1128"},
        {"a plain object as type", [&] { return apply({plain()->toAtom()}); }, "VerifyError 1107"},
        {"an int as type", [&] { return apply({ZvmCore::intToAtom(3)}); }, "VerifyError 1107"},
        {"new Vector()", [&] { return construct(vector(), {}); }, "TypeError 1007"},
        {"new Vector.<int>(1, true, 3)",
         [&] {
             return construct(ofInt, {ZvmCore::intToAtom(1), kTrueAtom, kTrueAtom});
         },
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
        {"Vector.<int> of itself", [&] { return call(ofInt, {intVector}) == intVector ? kTrueAtom : kFalseAtom; },
         "true"},
        {"Vector.<uint> of a Vector.<int> copies", [&] { return keepAtom(call(ofUint, {intVector})); }, "[0 0]"},
        {"Vector.<int>([1.5, '7', -2])",
         [&] {
             return keepAtom(
                 call(ofInt, {array({core()->doubleToAtom(1.5), str("7"), ZvmCore::intToAtom(-2)})->toAtom()}));
         },
         "[1 7 -2]"},
        {"Vector.<uint>([-1])", [&] { return keepAtom(call(ofUint, {array({ZvmCore::intToAtom(-1)})->toAtom()})); },
         "[4294967295]"},
        {"Vector.<Number>(['2.5'])", [&] { return keepAtom(call(ofNumber, {array({str("2.5")})->toAtom()})); },
         "[2.5]"},
        {"Vector.<Foo>([Foo, Bar, null])",
         [&] {
             return keepAtom(call(ofFoo, {array({fooObject, barObject, kNullAtom})->toAtom()}));
         },
         "[Foo Bar null]"},
        {"Vector.<Foo>([plain])", [&] { return call(ofFoo, {array({plain()->toAtom()})->toAtom()}); },
         "TypeError 1034"},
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
        {"fixed: store at 1",
         [&] {
             fixed->setUintProperty(1, core()->doubleToAtom(-7.9));
             return fixed->getUintProperty(1);
         },
         "-7"},
        {"fixed: store at the length",
         [&] {
             fixed->setUintProperty(2, kTrueAtom);
             return kUndefinedAtom;
         },
         "RangeError 1125"},
        {"fixed: push", [&] { return ZvmCore::uintToAtom(fixed->push(kTrueAtom)); }, "RangeError 1126"},
        {"fixed: new length",
         [&] {
             fixed->setLengthProperty(5);
             return kUndefinedAtom;
         },
         "RangeError 1126"},
        {"fixed: read past the end", [&] { return fixed->getUintProperty(2); }, "RangeError 1125"},
        {"growing: store at the length appends",
         [&] {
             growing->setUintProperty(1, str("12"));
             return growing->getUintProperty(1);
         },
         "12"},
        {"growing: store past the length",
         [&] {
             growing->setUintProperty(5, kTrueAtom);
             return kUndefinedAtom;
         },
         "RangeError 1125"},
        {"growing: push answers the length", [&] { return ZvmCore::uintToAtom(growing->push(kTrueAtom)); }, "3"},
        {"Foo: push a Bar", [&] { return ZvmCore::uintToAtom(ofFoo->push(instance(bar)->toAtom())); }, "1"},
        {"Foo: push a plain object", [&] { return ZvmCore::uintToAtom(ofFoo->push(plain()->toAtom())); },
         "TypeError 1034"},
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

// Names and numbers as element addresses, against the compatibility bit that turns the
// reference errors of bad numeric names into range errors (content versions 1 and 2).
TEST_F(VectorTest, NamesAddressElementsAndBadNumbersFailByContentVersion) {
    TypedVectorClass* ofInt = typed(Toplevel::kVectorIntClassIndex);
    VectorBaseObject* v = nullptr;
    auto get = [&](const char* n) { return [&, n] { return v->getAtomProperty(str(n)); }; };
    auto set = [&](const char* n) {
        return [&, n] {
            v->setAtomProperty(str(n), ZvmCore::intToAtom(9));
            return ZvmCore::uintToAtom(v->getLength());
        };
    };
    auto has = [&](const char* n) { return [&, n] { return v->hasAtomProperty(str(n)) ? kTrueAtom : kFalseAtom; }; };
    const std::vector<VersionRow> rows = {
        {"read '1'", get("1"), "5", "5"},
        {"read '1.5'", get("1.5"), "ReferenceError 1069", "RangeError 1125"},
        {"read '-1' (prototype chain)", get("-1"), "undefined", "RangeError 1125"},
        {"read '3'", get("3"), "RangeError 1125", "RangeError 1125"},
        {"read 'x'", get("x"), "undefined", "undefined"},
        {"read ''", get(""), "undefined", "undefined"},
        {"has '2'", has("2"), "true", "true"},
        {"has '3'", has("3"), "false", "false"},
        {"has '1.5'", has("1.5"), "false", "false"},
        {"has '-1'", has("-1"), "false", "false"},
        {"write '1.5'", set("1.5"), "ReferenceError 1056", "RangeError 1125"},
        {"write '-1'", set("-1"), "ReferenceError 1056", "RangeError 1125"},
        {"write 'x'", set("x"), "ReferenceError 1056", "ReferenceError 1056"},
        {"write '3e0' appends", set("3e0"), "4", "4"},
        {"write '6'", set("6"), "RangeError 1125", "RangeError 1125"},
    };
    checkByVersion(rows, [&] {
        v = keep(ofInt->newVector(3, false));
        v->setUintProperty(1, ZvmCore::intToAtom(5));
    });
    // An int atom name is an index; a name written in exponent form addresses its element.
    EXPECT_EQ(show(v->getAtomProperty(ZvmCore::intToAtom(1))), "5");
    VectorBaseObject* thousand = keep(ofInt->newVector(1000, false));
    thousand->setAtomProperty(str("1e3"), ZvmCore::intToAtom(7));
    EXPECT_EQ(thousand->getLength(), 1001u);
    EXPECT_EQ(show(thousand->getUintProperty(1000)), "7");
}

TEST_F(VectorTest, FastPathsReportIndexesAsTheyCame) {
    VectorBaseObject* v = keep(typed(Toplevel::kVectorDoubleClassIndex)->newVector(2, false));
    const std::vector<VersionRow> rows = {
        {"int -1", [&] { return v->getIntProperty(-1); }, "RangeError 1125", "RangeError 1125"},
        {"int 1", [&] { return v->getIntProperty(1); }, "0", "0"},
        {"int store at the length",
         [&] {
             v->setIntProperty(2, ZvmCore::intToAtom(3));
             return v->getIntProperty(2);
         },
         "3", "3"},
        {"double 1.5 read", [&] { return v->getDoubleProperty(1.5); }, "ReferenceError 1069", "RangeError 1125"},
        {"double 9 read", [&] { return v->getDoubleProperty(9); }, "RangeError 1125", "RangeError 1125"},
        {"double 4294967295 read", [&] { return v->getDoubleProperty(4294967295.0); }, "ReferenceError 1069",
         "RangeError 1125"},
        {"double 0.5 write",
         [&] {
             v->setDoubleProperty(0.5, kTrueAtom);
             return kUndefinedAtom;
         },
         "ReferenceError 1056", "RangeError 1125"},
        {"double 7 write",
         [&] {
             v->setDoubleProperty(7, kTrueAtom);
             return kUndefinedAtom;
         },
         "RangeError 1125", "RangeError 1125"},
    };
    checkByVersion(rows);
}

TEST_F(VectorTest, EnumerationYieldsTheIndexesInOrder) {
    VectorBaseObject* v = keep(typed(Toplevel::kVectorUIntClassIndex)->newVector(0, false));
    for (int32_t x : {-1, 2, 3}) v->push(ZvmCore::intToAtom(x));
    std::string seen;
    for (int32_t k = v->nextNameIndex(0); k != 0; k = v->nextNameIndex(k)) {
        seen += show(v->nextName(k)) + "=" + show(v->nextValue(k)) + " ";
    }
    EXPECT_EQ(seen, "0=4294967295 1=2 2=3 ");
    EXPECT_EQ(v->nextName(4), static_cast<Atom>(kStringType));
    EXPECT_EQ(v->nextValue(4), kUndefinedAtom);
}

// The natives on every kind, the length changes refused on a fixed vector, and the lengths no
// list can hold reported as MemoryError 1000 rather than ending the process.
TEST_F(VectorTest, NativesChangeTheLengthUnlessFixed) {
    TypedVectorClass* ofInt = typed(Toplevel::kVectorIntClassIndex);
    TypedVectorClass* ofNumber = typed(Toplevel::kVectorDoubleClassIndex);
    TypedVectorClass* any = typed(Toplevel::kVectorObjectClassIndex);
    auto ints = [&](std::initializer_list<int32_t> xs, bool fixed = false) {
        VectorBaseObject* v = keep(ofInt->newVector(0, false));
        for (int32_t x : xs) v->push(ZvmCore::intToAtom(x));
        v->setFixed(fixed);
        return v;
    };
    auto after = [&](VectorBaseObject* v, Atom result) {
        return keepAtom(result), elements(v->toAtom()) + " " + show(result);
    };
    Atom two[2] = {ZvmCore::intToAtom(8), str("9")};
    struct Row {
        const char* what;
        std::function<std::string()> op;
        std::string expected;
    } rows[] = {
        {"push",
         [&] {
             VectorBaseObject* v = ints({1});
             return after(v, ZvmCore::uintToAtom(v->pushValues(2, two)));
         },
         "[1 8 9] 3"},
        {"unshift",
         [&] {
             VectorBaseObject* v = ints({1});
             return after(v, ZvmCore::uintToAtom(v->unshiftValues(2, two)));
         },
         "[8 9 1] 3"},
        {"pop",
         [&] {
             VectorBaseObject* v = ints({1, 2});
             return after(v, v->pop());
         },
         "[1] 2"},
        {"shift",
         [&] {
             VectorBaseObject* v = ints({1, 2});
             return after(v, v->shift());
         },
         "[2] 1"},
        {"pop of an empty Number vector",
         [&] {
             VectorBaseObject* v = keep(ofNumber->newVector());
             return after(v, v->pop());
         },
         "[] 0"},
        {"shift of an empty Vector.<*>",
         [&] {
             VectorBaseObject* v = keep(any->newVector());
             return after(v, v->shift());
         },
         "[] undefined"},
        {"insertAt 1",
         [&] {
             VectorBaseObject* v = ints({1, 2});
             v->insertAt(1, two[0]);
             return after(v, kUndefinedAtom);
         },
         "[1 8 2] undefined"},
        {"insertAt -1",
         [&] {
             VectorBaseObject* v = ints({1, 2});
             v->insertAt(-1, two[0]);
             return after(v, kUndefinedAtom);
         },
         "[1 8 2] undefined"},
        {"insertAt -9",
         [&] {
             VectorBaseObject* v = ints({1, 2});
             v->insertAt(-9, two[0]);
             return after(v, kUndefinedAtom);
         },
         "[8 1 2] undefined"},
        {"insertAt 9 appends",
         [&] {
             VectorBaseObject* v = ints({1, 2});
             v->insertAt(9, two[0]);
             return after(v, kUndefinedAtom);
         },
         "[1 2 8] undefined"},
        {"removeAt -1",
         [&] {
             VectorBaseObject* v = ints({1, 2, 3});
             return after(v, v->removeAt(-1));
         },
         "[1 2] 3"},
        {"reverse",
         [&] {
             VectorBaseObject* v = ints({1, 2, 3});
             v->reverse();
             return after(v, kUndefinedAtom);
         },
         "[3 2 1] undefined"},
        {"splice replaces",
         [&] {
             VectorBaseObject* v = ints({1, 2, 3});
             v->spliceHelper(1, 1, 2, ints({7, 8})->toAtom(), 1);
             return after(v, kUndefinedAtom);
         },
         "[1 8] undefined"},
        {"splice from itself",
         [&] {
             VectorBaseObject* v = ints({1, 2, 3});
             v->spliceHelper(0, 3, 0, v->toAtom(), 0);
             return after(v, kUndefinedAtom);
         },
         "[1 2 3 1 2 3] undefined"},
        {"splice converts an array",
         [&] {
             VectorBaseObject* v = ints({1});
             v->spliceHelper(1, 2, 0, array({str("4"), core()->doubleToAtom(5.5)})->toAtom(), 0);
             return after(v, kUndefinedAtom);
         },
         "[1 4 5] undefined"},
        {"splice of a non-object deletes",
         [&] {
             VectorBaseObject* v = ints({1, 2, 3});
             v->spliceHelper(0, 5, 2, kNullAtom, 0);
             return after(v, kUndefinedAtom);
         },
         "[3] undefined"},
        {"splice past the source",
         [&] {
             VectorBaseObject* v = ints({1});
             v->spliceHelper(0, 3, 0, ints({7})->toAtom(), 0);
             return std::string();
         },
         "RangeError 1125"},
        {"fixed splice keeping the length",
         [&] {
             VectorBaseObject* v = ints({1, 2}, true);
             v->spliceHelper(0, 1, 1, ints({7})->toAtom(), 0);
             return after(v, kUndefinedAtom);
         },
         "[7 2] undefined"},
        {"removeAt 5",
         [&] {
             VectorBaseObject* v = ints({1});
             v->removeAt(5);
             return std::string();
         },
         "RangeError 1125"},
        {"new Vector.<int>(-1)",
         [&] {
             construct(ofInt, {ZvmCore::intToAtom(-1)});
             return std::string();
         },
         "MemoryError 1000"},
        {"length 2^27",
         [&] {
             VectorBaseObject* v = ints({});
             v->setLength(0x8000000);
             return std::string();
         },
         "MemoryError 1000"},
    };
    for (const Row& r : rows) {
        static std::string got;
        got.clear();
        std::string thrownError = error([&] { got = r.op(); });
        EXPECT_EQ(thrownError.empty() ? got : thrownError, r.expected) << r.what;
    }

    using Change = std::function<void(VectorBaseObject*)>;
    std::pair<const char*, Change> changes[] = {
        {"push", [&](VectorBaseObject* v) { v->pushValues(1, two); }},
        {"push nothing", [&](VectorBaseObject* v) { v->pushValues(0, two); }},
        {"unshift", [&](VectorBaseObject* v) { v->unshiftValues(1, two); }},
        {"pop", [&](VectorBaseObject* v) { v->pop(); }},
        {"shift", [&](VectorBaseObject* v) { v->shift(); }},
        {"insertAt", [&](VectorBaseObject* v) { v->insertAt(0, two[0]); }},
        {"removeAt", [&](VectorBaseObject* v) { v->removeAt(0); }},
        {"length", [&](VectorBaseObject* v) { v->setLength(1); }},
        {"splice inserting", [&](VectorBaseObject* v) { v->spliceHelper(0, 1, 0, ints({7})->toAtom(), 0); }},
        {"splice deleting", [&](VectorBaseObject* v) { v->spliceHelper(0, 0, 1, kNullAtom, 0); }},
    };
    for (auto& row : changes) {
        VectorBaseObject* v = ints({1, 2}, true);
        EXPECT_EQ(error([&] { row.second(v); }), "RangeError 1126") << row.first;
        EXPECT_EQ(elements(v->toAtom()), "[1 2]") << row.first;
    }
}

TEST_F(VectorTest, StoreLengthWordKeepsTheCheckedCopy) {
    VectorBaseObject* v = keep(typed(Toplevel::kVectorIntClassIndex)->newVector(4, false));
    v->storeLengthWord(2);
    // A length read checks the copy: a plain length word alone would stop the process here.
    EXPECT_EQ(v->getLength(), 2u);
    v->push(ZvmCore::intToAtom(1));
    EXPECT_EQ(elements(v->toAtom()), "[0 0 1]");
    VectorBaseObject* atoms = keep(typed(Toplevel::kVectorObjectClassIndex)->newVector(3, false));
    atoms->storeLengthWord(1);
    EXPECT_EQ(atoms->getLength(), 1u);
}

TEST_F(VectorTest, MapAndFilterMakeVectorsOfTheSameClass) {
    TypedVectorClass* ofInt = typed(Toplevel::kVectorIntClassIndex);
    VectorBaseObject* v = keep(ofInt->newVector(0, false));
    for (int32_t x : {1, 2, 3}) v->push(ZvmCore::intToAtom(x));
    // Callbacks that see (element, index, vector) and the receiver they were given.
    static VectorBaseObject* seenVector;
    static Atom seenReceiver;
    seenVector = nullptr;
    seenReceiver = kUndefinedAtom;
    ZvmObject* receiver = plain();
    auto* twice = keep(newNativeFunction([](int32_t argc, Atom* argv) -> Atom {
        seenReceiver = argv[0];
        seenVector = argc == 3 ? static_cast<VectorBaseObject*>(atomPtr(argv[3])) : nullptr;
        return ZvmCore::intToAtom(static_cast<int32_t>(atomToInt(argv[1]) * 2 + atomToInt(argv[2])));
    }));
    auto* odd = keep(newNativeFunction(
        [](int32_t, Atom* argv) -> Atom { return atomToInt(argv[1]) % 2 == 1 ? kTrueAtom : ZvmCore::intToAtom(1); }));
    VectorBaseObject* mapped = keep(v->map(twice->toAtom(), receiver->toAtom()));
    EXPECT_EQ(elements(mapped->toAtom()), "[2 5 8]");
    EXPECT_EQ(mapped->vectorClass(), ofInt);
    EXPECT_EQ(seenVector, v);
    EXPECT_EQ(seenReceiver, receiver->toAtom());
    EXPECT_EQ(elements(keep(v->map(kNullAtom, kNullAtom))->toAtom()), "[0 0 0]");
    // Only an answer of exactly true keeps an element.
    EXPECT_EQ(elements(keep(v->filter(odd->toAtom(), kNullAtom))->toAtom()), "[1 3]");
    EXPECT_EQ(elements(keep(v->filter(kNullAtom, kNullAtom))->toAtom()), "[]");
}

// concat and map as the script library's methods do them, against the content versions before
// and after their fixes (bugzilla 504525: version 2, 574600: version 4).
TEST_F(VectorTest, ConcatAndMapFollowTheirBugzillaSwitches) {
    TypedVectorClass* ofInt = typed(Toplevel::kVectorIntClassIndex);
    auto ints = [&](std::initializer_list<int32_t> xs) {
        VectorBaseObject* v = keep(ofInt->newVector(0, false));
        for (int32_t x : xs) v->push(ZvmCore::intToAtom(x));
        return v;
    };
    VectorBaseObject* base = ints({1, 2});
    Atom items[2] = {ints({3})->toAtom(), array({ZvmCore::intToAtom(4), str("5")})->toAtom()};
    auto* identity = keep(newNativeFunction([](int32_t, Atom* argv) -> Atom { return argv[1]; }));
    struct Row {
        int version;
        std::string concat;
        std::string map;
    } rows[] = {
        {1, "[1 2 4 5 3]", "undefined"},
        {2, "[1 2 3 4 5]", "undefined"},
        {4, "[1 2 3 4 5]", "[1 2]"},
    };
    for (const Row& r : rows) {
        asVersion(r.version, [&] {
            EXPECT_EQ(vectorOutcome([&] { return base->concat(2, items)->toAtom(); }), r.concat) << r.version;
            EXPECT_EQ(vectorOutcome([&] { return base->mapMethod(identity->toAtom(), kNullAtom); }), r.map)
                << r.version;
        });
    }
    // An item that is no vector and no array-like object cannot be cast.
    Atom bad[1] = {ZvmCore::intToAtom(3)};
    EXPECT_EQ(error([&] { base->concat(1, bad); }), "TypeError 1034");
    EXPECT_EQ(elements(base->toAtom()), "[1 2]");
}

}  // namespace
