// The tables and thunks generated at build time from data/natlib.zs, compiled into this test:
// rows by method index, class rows, stubs, and the declared defaults a thunk substitutes.
#include "NatlibClasses.h"
#include "TestThunkAbi.h"
#include "natlibNatives.h"

#include "zsc/abc/AbcBuilder.h"
#include "zsc/abc/AbcConstants.h"
#include "zsc/asm/Disassembler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

static_assert(natlib::kShapeClassId == 0 && natlib::kPaletteClassId == 1);

ClassClosure* createShapeClass(VTable*) { return nullptr; }
ClassClosure* createSensorClass(VTable*) { return nullptr; }

namespace {

// What the last native call received.
struct Received {
    std::vector<TestValue> args;
    uint32_t restCount = 0;
    std::vector<TestValue> rest;
    int self = -1;
};
Received g_received;

TestValue num(double d) { return TestValue::of(TestValue::kNumber, d); }
TestValue boolean(bool b) { return TestValue::of(TestValue::kBoolean, b); }
TestValue str(String* s) {
    TestValue v = TestValue::of(s ? TestValue::kString : TestValue::kNull);
    if (s) v.text = TestAtoms::textOf(s);
    return v;
}

void begin(ZvmCore* core, ScriptObject* self) {
    (void)core;
    g_received = Received{};
    g_received.self = self ? TestAtoms::idOf(self) : -1;
}

void takeRest(ZvmCore* core, uint32_t count, const ThunkAtom* rest) {
    g_received.restCount = count;
    for (uint32_t i = 0; i < count; ++i) g_received.rest.push_back(TestAtoms::of(core).at(rest[i]));
}

}  // namespace

namespace natlib {

double Shape_area(ZvmCore* core, ScriptObject* self, double scale, String* label) {
    begin(core, self);
    g_received.args = {num(scale), str(label)};
    return scale * 2;
}
int32_t Shape_getSides(ZvmCore* core, ScriptObject* self) {
    begin(core, self);
    return 4;
}
void Shape_setSides(ZvmCore* core, ScriptObject* self, int32_t n) {
    begin(core, self);
    g_received.args = {num(n)};
}
bool Shape_move(ZvmCore* core, ScriptObject* self, int32_t dx, uint32_t dy, bool snap) {
    begin(core, self);
    g_received.args = {num(dx), num(dy), boolean(snap)};
    return !snap;
}
ScriptObject* Shape_make(ZvmCore* core, ScriptObject* self, String* name, uint32_t restCount, const ThunkAtom* rest) {
    begin(core, self);
    g_received.args = {str(name)};
    takeRest(core, restCount, rest);
    return self;
}
String* Shape_describe(ZvmCore* core, ScriptObject* self, ThunkAtom a, ThunkAtom b, ThunkAtom c, double d, int32_t e) {
    begin(core, self);
    TestAtoms& atoms = TestAtoms::of(core);
    g_received.args = {atoms.at(a), atoms.at(b), atoms.at(c), num(d), num(e)};
    return atoms.string("described");
}
uint32_t Palette_mix(ZvmCore* core, ScriptObject* self, uint32_t a, uint32_t b, uint32_t restCount,
                     const ThunkAtom* rest) {
    begin(core, self);
    g_received.args = {num(a), num(b)};
    takeRest(core, restCount, rest);
    return a ^ b;
}

}  // namespace natlib

namespace {

class GeneratedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why = readAbc(natlibAbc, natlibAbcSize, m_abc);
        ASSERT_EQ(why, "");
    }

    // The method index of a native by its name in the ABC ("Shape/area"); a getter comes before
    // the setter of its name (nth 1).
    uint32_t methodIndex(const std::string& name, int nth = 0) const {
        for (uint32_t i = 0; i < m_abc.methodCount(); ++i) {
            uint32_t s = m_abc.methodAt(i).name;
            if (s >= 1 && s <= m_abc.strings().size() && m_abc.strings()[s - 1] == name && nth-- == 0) return i;
        }
        ADD_FAILURE() << "no method " << name;
        return 0;
    }

    const NativeMethodEntry* entry(const std::string& name, int nth = 0) const {
        return static_cast<const NativeMethodEntry*>(natlib::kLibrary.nativeMethod(methodIndex(name, nth)));
    }

    // Calls a native's plain thunk with a receiver and the given arguments.
    ThunkAtom call(const std::string& name, const std::vector<ThunkAtom>& args, int nth = 0) {
        std::vector<ThunkAtom> argv{m_atoms.object(7)};
        argv.insert(argv.end(), args.begin(), args.end());
        const NativeMethodEntry* e = entry(name, nth);
        if (!e) {
            ADD_FAILURE() << name << " has no row";
            return 0;
        }
        return e->thunk(m_atoms.core(), uint32_t(args.size()), argv.data());
    }

    AbcBuilder m_abc;
    TestAtoms m_atoms;
};

TEST_F(GeneratedLibraryTest, EveryNativeMethodHasItsRowAtItsIndexAndNoOtherMethodHasOne) {
    ASSERT_EQ(natlib::kLibrary.methodCount, m_abc.methodCount());
    ASSERT_EQ(natlib::kMethodCount, m_abc.methodCount());
    uint32_t natives = 0;
    for (uint32_t i = 0; i < m_abc.methodCount(); ++i) {
        auto* e = static_cast<const NativeMethodEntry*>(natlib::kLibrary.nativeMethod(i));
        bool native = m_abc.methodAt(i).flags & kMethodNative;
        natives += native;
        ASSERT_EQ(e != nullptr, native) << "method " << i;
        if (!e) continue;
        EXPECT_EQ(e->methodId, int32_t(i));
        EXPECT_NE(e->thunk, nullptr);
        EXPECT_NE(e->framedThunk, nullptr);
    }
    EXPECT_EQ(natives, 9u);
    EXPECT_EQ(natlib::kNativeCount, natives);
    // The row list ends with method id -1, as the loader reads it.
    uint32_t rows = 0;
    while (natlib::kMethodEntries[rows].methodId != -1) ++rows;
    EXPECT_EQ(rows, natives);
    EXPECT_EQ(natlib::kLibrary.nativeMethod(m_abc.methodCount()), nullptr);
}

TEST_F(GeneratedLibraryTest, ClassRowsCarryTheirIdsAndConstructFlags) {
    EXPECT_EQ(natlib::kClassCount, m_abc.classCount());
    const NativeClassDescriptor* shape = natlib::kLibrary.nativeClass(natlib::kShapeClassId);
    const NativeClassDescriptor* palette = natlib::kLibrary.nativeClass(natlib::kPaletteClassId);
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(shape->classIndex, 0);
    EXPECT_EQ(shape->flags[0] + shape->flags[1] + shape->customConstruct, 0);
    EXPECT_EQ(palette->classIndex, 1);
    EXPECT_EQ(palette->flags[0], 0);  // not restricted
    EXPECT_EQ(palette->flags[1], 1);  // abstract
    EXPECT_EQ(natlib::kLibrary.nativeClass(natlib::kClassCount), nullptr);
}

// A built native class gets its creator and the sizes of the C++ types its metadata names, its
// slots after the C++ object; a class nobody built keeps the loader's default layout.
TEST_F(GeneratedLibraryTest, BuiltNativeClassesCarryTheirCreatorAndSizes) {
    const NativeClassDescriptor* shape = natlib::kLibrary.nativeClass(natlib::kShapeClassId);
    const NativeClassDescriptor* palette = natlib::kLibrary.nativeClass(natlib::kPaletteClassId);
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(shape->createClassClosure, &createShapeClass);
    EXPECT_EQ(shape->classSize, sizeof(ShapeClass));
    EXPECT_EQ(shape->classSlotOffset, sizeof(ShapeClass));
    EXPECT_EQ(shape->instanceSize, sizeof(ShapeObject));
    EXPECT_EQ(shape->instanceSlotOffset, sizeof(ShapeObject));
    EXPECT_EQ(palette->createClassClosure, nullptr);
    EXPECT_EQ(palette->classSize + palette->classSlotOffset + palette->instanceSize + palette->instanceSlotOffset, 0);
}

// A class of construct "none" or "native" is made through the VM's refusing creator, with the
// class's own creator when it has one, else as a plain class object of the loader's layout (a row
// without a size would be dropped by the loader, and the class would construct silently).
TEST_F(GeneratedLibraryTest, ClassesScriptMayNotConstructGetTheRefusingCreator) {
    struct Case {
        const char* name;
        int32_t id;
        NativeClassCreator ownCreator;
        uint16_t classSize;
    };
    const Case cases[] = {
        {"Tools", natlib::kToolsClassId, nullptr, kThunkPlainClassSize},
        {"Sensor", natlib::kSensorClassId, &createSensorClass, static_cast<uint16_t>(sizeof(SensorClass))},
    };
    for (const Case& c : cases) {
        const NativeClassDescriptor* row = natlib::kLibrary.nativeClass(uint32_t(c.id));
        ASSERT_NE(row, nullptr) << c.name;
        ASSERT_NE(row->createClassClosure, nullptr) << c.name;
        EXPECT_EQ(row->classSize, c.classSize) << c.name;
        EXPECT_EQ(row->classSlotOffset, c.classSize) << c.name;
        EXPECT_EQ(row->instanceSize, 0) << c.name;
        g_lastRefusingClass = {};
        auto* cvtable = reinterpret_cast<VTable*>(this);
        row->createClassClosure(cvtable);
        EXPECT_EQ(g_lastRefusingClass.cvtable, cvtable) << c.name;
        EXPECT_EQ(g_lastRefusingClass.creator, c.ownCreator) << c.name;
    }
    // The other kinds keep what their rows had.
    EXPECT_EQ(natlib::kLibrary.nativeClass(natlib::kShapeClassId)->createClassClosure, &createShapeClass);
    EXPECT_EQ(natlib::kLibrary.nativeClass(natlib::kPaletteClassId)->createClassClosure, nullptr);
}

TEST_F(GeneratedLibraryTest, MissingArgumentsTakeTheDeclaredDefaults) {
    call("Shape/area", {});
    ASSERT_EQ(g_received.args.size(), 2u);
    EXPECT_EQ(g_received.self, 7);
    EXPECT_EQ(g_received.args[0].number, 1.5);
    EXPECT_EQ(g_received.args[1].text, "a, \"b\"\tc");

    call("Shape/area", {m_atoms.number(3)});
    EXPECT_EQ(g_received.args[0].number, 3);
    EXPECT_EQ(g_received.args[1].text, "a, \"b\"\tc");

    call("Shape/move", {m_atoms.number(-5.7)});
    ASSERT_EQ(g_received.args.size(), 3u);
    EXPECT_EQ(g_received.args[0].number, -5);
    EXPECT_EQ(g_received.args[1].number, 7);
    EXPECT_TRUE(g_received.args[2].boolean);

    call("Shape/describe", {});
    ASSERT_EQ(g_received.args.size(), 5u);
    EXPECT_EQ(g_received.args[0].kind, TestValue::kNull);
    EXPECT_EQ(g_received.args[1].kind, TestValue::kUndefined);
    EXPECT_EQ(g_received.args[2].kind, TestValue::kInt);
    EXPECT_EQ(g_received.args[2].number, 3);
    EXPECT_TRUE(std::isnan(g_received.args[3].number));
    EXPECT_EQ(g_received.args[4].number, -2);

    // A required argument not passed reads as undefined (the VM refuses such calls first).
    call("Shape/make", {});
    EXPECT_EQ(g_received.args[0].kind, TestValue::kNull);
    EXPECT_EQ(g_received.restCount, 0u);

    call("Palette/mix", {m_atoms.number(1)});
    ASSERT_EQ(g_received.args.size(), 2u);
    EXPECT_EQ(g_received.args[1].number, 4294967295.0);
    EXPECT_EQ(g_received.restCount, 0u);
}

TEST_F(GeneratedLibraryTest, ArgumentsAreConvertedToTheDeclaredTypesAndRestIsHandedOn) {
    // uint of -1 wraps, int truncates, a passed Boolean overrides the default.
    ThunkAtom r = call("Shape/move", {m_atoms.number(2.9), m_atoms.number(-1), m_atoms.integer(0)});
    EXPECT_EQ(g_received.args[0].number, 2);
    EXPECT_EQ(g_received.args[1].number, 4294967295.0);
    EXPECT_FALSE(g_received.args[2].boolean);
    EXPECT_EQ(m_atoms.at(r).kind, TestValue::kBoolean);
    EXPECT_TRUE(m_atoms.at(r).boolean);

    r = call("Shape/make", {m_atoms.text("tri"), m_atoms.integer(1), m_atoms.text("x"), m_atoms.number(0.5)});
    EXPECT_EQ(g_received.args[0].text, "tri");
    ASSERT_EQ(g_received.restCount, 3u);
    EXPECT_EQ(g_received.rest[1].text, "x");
    EXPECT_EQ(g_received.rest[2].number, 0.5);
    EXPECT_EQ(m_atoms.at(r).object, 7);

    r = call("Palette/mix", {m_atoms.number(12), m_atoms.number(10), m_atoms.number(9)});
    EXPECT_EQ(g_received.restCount, 1u);
    EXPECT_EQ(m_atoms.at(r).kind, TestValue::kUint);
    EXPECT_EQ(m_atoms.at(r).number, 6);

    r = call("Shape/sides", {});  // the getter
    EXPECT_EQ(m_atoms.at(r).number, 4);
    r = call("Shape/sides", {m_atoms.number(5.5)}, 1);  // the setter
    EXPECT_EQ(g_received.args[0].number, 5);
    EXPECT_EQ(m_atoms.at(r).kind, TestValue::kUndefined);

    // Object never holds undefined; * keeps it.
    r = call("Shape/describe", {thunkUndefined(m_atoms.core()), thunkUndefined(m_atoms.core())});
    EXPECT_EQ(g_received.args[0].kind, TestValue::kNull);
    EXPECT_EQ(g_received.args[1].kind, TestValue::kUndefined);
    EXPECT_EQ(m_atoms.at(r).text, "described");
}

TEST_F(GeneratedLibraryTest, UnimplementedNativesAreCountedStubsRaisingAnInternalError) {
    EXPECT_EQ(natlib::kStubCount, 2u);
    EXPECT_THROW(call("Shape/notBuilt", {m_atoms.integer(1)}), MissingNative);
    try {
        call("Palette/label", {});
        ADD_FAILURE() << "the stub returned";
    } catch (const MissingNative& e) {
        EXPECT_STREQ(e.what(), "Palette.label");
    }
}

TEST_F(GeneratedLibraryTest, TheFramedThunkCallsInsideANativeFrame) {
    const NativeMethodEntry* e = entry("Shape/area");
    ASSERT_NE(e, nullptr);
    ThunkAtom argv[] = {m_atoms.object(3), m_atoms.number(2)};
    ThunkAtom r = e->framedThunk(m_atoms.core(), 1, argv);
    EXPECT_EQ(m_atoms.at(r).number, 4);
    EXPECT_EQ(g_received.self, 3);
    EXPECT_EQ(m_atoms.framesEntered, 1);
    EXPECT_EQ(m_atoms.framesLeft, 1);
}

}  // namespace
