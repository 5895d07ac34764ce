// The run-time helpers: the + operator in its generic, fast and typed forms as a table of rows,
// and calls and constructions through a property by the kind of its binding, run by interpreted
// code on a class of the file, and super access from a subclass.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vm/core/Multiname.h"
#include "vm/core/builtins/ObjectClass.h"
#include "vm/exec/RuntimeHelpers.h"
#include "vm/exec/testing/InterpreterWorld.h"

namespace {

constexpr int64_t k53 = int64_t{1} << 53;

class RuntimeHelpersTest : public InterpreterWorld {
protected:
    Atom str(const char* s) { return keepAtom(core()->newStringLatin1(s)->toAtom()); }
    Atom num(double d) { return keepAtom(core()->doubleToAtom(d)); }
    Atom plainObject() {
        return keepAtom(static_cast<ObjectClass*>(toplevel->objectClass())->createInstance()->toAtom());
    }
    // The result's typed text, or the error a helper threw.
    std::string outcome(const std::function<Atom()>& op) {
        static Atom result;
        result = kEmptyAtom;
        if (!runInFrame(core(), [&] { result = op(); })) return describeThrown(core()->pendingException()->value());
        return typed(keepAtom(result));
    }
};

TEST_F(RuntimeHelpersTest, PlusOperatorRows) {
    ZvmCore* c = core();
    Atom object = plainObject();
    struct AddRow {
        const char* name;
        std::function<Atom()> op;
        std::string expected;
    };
    const std::vector<AddRow> rows = {
        {"ints_stay_ints", [&] { return opAdd(c, ZvmCore::intToAtom(40), ZvmCore::intToAtom(2)); }, "int 42"},
        {"int_sum_past_2_53_boxes", [&] { return opAdd(c, intToAtomFast(k53 - 1), ZvmCore::intToAtom(1)); },
         "double 9007199254740992"},
        {"int_sum_below_minus_2_53_boxes", [&] { return opAdd(c, intToAtomFast(-k53), ZvmCore::intToAtom(-1)); },
         "double -9007199254740992"},
        {"int_and_double", [&] { return opAdd(c, ZvmCore::intToAtom(1), num(0.5)); }, "double 1.5"},
        {"string_and_int", [&] { return opAdd(c, str("1"), ZvmCore::intToAtom(2)); }, "string '12'"},
        {"int_and_string", [&] { return opAdd(c, ZvmCore::intToAtom(1), str("2")); }, "string '12'"},
        {"null_and_int", [&] { return opAdd(c, kNullAtom, ZvmCore::intToAtom(1)); }, "int 1"},
        {"undefined_and_int", [&] { return opAdd(c, kUndefinedAtom, ZvmCore::intToAtom(1)); }, "double NaN"},
        {"booleans", [&] { return opAdd(c, kTrueAtom, kTrueAtom); }, "int 2"},
        {"string_and_null", [&] { return opAdd(c, str("a"), kNullAtom); }, "string 'anull'"},
        {"fast_strings", [&] { return opAddFast(c, str("ab"), str("cd")); }, "string 'abcd'"},
        {"fast_int_sum_past_2_53_boxes", [&] { return opAddFast(c, intToAtomFast(k53 - 1), ZvmCore::intToAtom(1)); },
         "double 9007199254740992"},
        {"fast_undefined_and_string", [&] { return opAddFast(c, kUndefinedAtom, str("x")); }, "string 'undefinedx'"},
        {"atom_int_string", [&] { return opAddAtomInt(c, str("a"), 1); }, "string 'a1'"},
        {"atom_int_past_2_53", [&] { return opAddAtomInt(c, intToAtomFast(k53 - 1), 1); }, "double 9007199254740992"},
        {"atom_int_null", [&] { return opAddAtomInt(c, kNullAtom, 5); }, "int 5"},
        // The small library's Object has no conversions: the default value fails before either path.
        {"object_without_conversions", [&] { return opAddAtomInt(c, object, 1); }, "TypeError 1050"},
        {"int_atom_string", [&] { return opAddIntAtom(c, -3, str("x")); }, "string '-3x'"},
        {"atom_double_boolean", [&] { return opAddAtomDouble(c, kTrueAtom, 0.5); }, "double 1.5"},
        {"double_atom_string", [&] { return opAddDoubleAtom(c, 0.5, str("x")); }, "string '0.5x'"},
        {"double_atom_undefined", [&] { return opAddDoubleAtom(c, 1.0, kUndefinedAtom); }, "double NaN"},
    };
    for (const AddRow& row : rows) EXPECT_EQ(outcome(row.op), row.expected) << row.name;
}

TEST_F(RuntimeHelpersTest, ObjectChecksOfCompiledCode) {
    ZvmCore* c = core();
    Traits* arrayType = c->builtinTraits(kBuiltinArray);
    Atom object = plainObject();
    EXPECT_EQ(outcome([&] { return coerceObjectAtom(builtinScript, kUndefinedAtom, arrayType); }), "null");
    EXPECT_EQ(outcome([&] { return coerceObjectAtom(builtinScript, object, arrayType); }), "TypeError 1034");
    EXPECT_EQ(outcome([&] { return coerceObjectAtom(builtinScript, object, c->builtinTraits(kBuiltinObject)); }),
              "object");
    EXPECT_EQ(outcome([&] { return applyTypeArgs(toplevel, ZvmCore::intToAtom(1), 0, nullptr); }), "TypeError 1127");
}

// A class C with a slot s, a slot f, a method m and a setter w; the script makes it, then runs
// the row's code on a new instance in local 1.
std::string classProgram(const std::string& code) {
    return ".multiname unused\n"
           ".method cinit ()\n.body cinit\ngetlocal_0\npushscope\nreturnvoid\n.end\n"
           ".method ctor ()\n.body ctor\ngetlocal_0\npushscope\ngetlocal_0\nconstructsuper 0\nreturnvoid\n.end\n"
           ".method mm ()\n.body mm\npushstring \"m\"\nreturnvalue\n.end\n"
           ".method ww (*)\n.body ww\nreturnvoid\n.end\n"
           ".method g ()\n.body g\npushstring \"g\"\nreturnvalue\n.end\n"
           ".class C C extends Object init=ctor cinit=cinit\n"
           "  .trait slot s id=1\n  .trait slot f id=2\n  .trait method m id=1 method=mm\n"
           "  .trait setter w id=2 method=ww\n"
           ".method main ()\n.script main\n  .trait class C id=1 class=C\n.body main locals=2\n"
           "getlocal_0\npushscope\ngetlocal_0\ngetlex Object\npushscope\ngetlex Object\nnewclass C\npopscope\n"
           "initproperty C\n"
           "findpropstrict C\nconstructprop C 0\nsetlocal_1\n" +
           code + "\n.end\n";
}

TEST_F(RuntimeHelpersTest, CallAndConstructByBindingKind) {
    struct KindRow {
        const char* name;
        std::string code;
        std::string expected;
    };
    const std::vector<KindRow> rows = {
        {"method_called_on_the_receiver", "getlocal_1\ncallproperty m 0\nreturnvalue", "string 'm'"},
        {"slot_holding_a_function_is_called",
         "getlocal_1\nnewfunction g\nsetproperty f\ngetlocal_1\ncallproperty f 0\nreturnvalue", "string 'g'"},
        {"slot_holding_a_number_1006",
         "getlocal_1\npushbyte 5\nsetproperty s\ngetlocal_1\ncallproperty s 0\nreturnvalue", "TypeError 1006"},
        {"dynamic_name_on_a_primitive_1006", "pushbyte 1\ncallproperty nothing 0\nreturnvalue", "TypeError 1006"},
        {"setter_only_called_1077", "getlocal_1\ncallproperty w 0\nreturnvalue", "ReferenceError 1077"},
        {"setter_only_constructed_1077", "getlocal_1\nconstructprop w 0\nreturnvalue", "ReferenceError 1077"},
        {"method_constructed_1064", "getlocal_1\nconstructprop m 0\nreturnvalue", "TypeError 1064"},
        {"slot_holding_a_number_constructed_1115",
         "getlocal_1\npushbyte 5\nsetproperty s\ngetlocal_1\nconstructprop s 0\nreturnvalue", "TypeError 1115"},
        {"slot_holding_a_function_constructed",
         "getlocal_1\nnewfunction g\nsetproperty f\ngetlocal_1\nconstructprop f 0\ntypeof\nreturnvalue",
         "string 'object'"},
        {"missing_property_constructed_1007", "getlocal_1\nconstructprop nothing 0\nreturnvalue", "TypeError 1007"},
        {"call_of_undefined_receiver_1010", "pushundefined\ncallproperty m 0\nreturnvalue", "TypeError 1010"},
    };
    for (const KindRow& row : rows) EXPECT_EQ(runTyped(classProgram(row.code)), row.expected) << row.name;
}

// D extends C: D's constructor runs C's through constructsuper (which sets the slot s), D's m
// calls C's m through callsuper, and D's t reads the slot through getsuper.
std::string subclassProgram(const std::string& code) {
    return ".multiname unused\n"
           ".method cinit ()\n.body cinit\ngetlocal_0\npushscope\nreturnvoid\n.end\n"
           ".method cctor ()\n.body cctor\ngetlocal_0\npushscope\ngetlocal_0\nconstructsuper 0\ngetlocal_0\n"
           "pushstring \"c\"\nsetproperty s\nreturnvoid\n.end\n"
           ".method cm ()\n.body cm\npushstring \"m\"\nreturnvalue\n.end\n"
           ".method dinit ()\n.body dinit\ngetlocal_0\npushscope\nreturnvoid\n.end\n"
           ".method dctor ()\n.body dctor\ngetlocal_0\npushscope\ngetlocal_0\nconstructsuper 0\nreturnvoid\n.end\n"
           ".method dm ()\n.body dm\ngetlocal_0\ncallsuper m 0\npushstring \"d\"\nadd\nreturnvalue\n.end\n"
           ".method dt ()\n.body dt\ngetlocal_0\ngetsuper s\nreturnvalue\n.end\n"
           ".class C C extends Object init=cctor cinit=cinit\n"
           "  .trait slot s id=1\n  .trait method m id=1 method=cm\n"
           ".class D D extends C init=dctor cinit=dinit\n"
           "  .trait method m id=1 method=dm override\n  .trait method t id=2 method=dt\n"
           ".method main ()\n.script main\n  .trait class C id=1 class=C\n  .trait class D id=2 class=D\n"
           ".body main locals=2\n"
           "getlocal_0\npushscope\ngetlocal_0\ngetlex Object\npushscope\ngetlex Object\nnewclass C\npopscope\n"
           "initproperty C\ngetlocal_0\ngetlex Object\npushscope\ngetlex C\npushscope\ngetlex C\nnewclass D\n"
           "popscope\npopscope\ninitproperty D\nfindpropstrict D\nconstructprop D 0\nsetlocal_1\n" +
           code + "\n.end\n";
}

TEST_F(RuntimeHelpersTest, SuperAccessReachesTheBaseClass) {
    EXPECT_EQ(runTyped(subclassProgram("getlocal_1\ncallproperty m 0\nreturnvalue")), "string 'md'");
    EXPECT_EQ(runTyped(subclassProgram("getlocal_1\ncallproperty t 0\nreturnvalue")), "string 'c'");
}

// An object whose default value is text adds as text in the typed forms too (not as NaN); beside
// a string it converts by ToString, its toString and not its valueOf.
TEST_F(RuntimeHelpersTest, TypedPlusOfAnObjectWhoseDefaultValueIsText) {
    const std::string program =
        ".multiname unused\n"
        ".method cinit ()\n.body cinit\ngetlocal_0\npushscope\nreturnvoid\n.end\n"
        ".method ctor ()\n.body ctor\ngetlocal_0\npushscope\ngetlocal_0\nconstructsuper 0\nreturnvoid\n.end\n"
        ".method vo ()\n.body vo\npushstring \"s\"\nreturnvalue\n.end\n"
        ".method ts ()\n.body ts\npushstring \"t\"\nreturnvalue\n.end\n"
        ".class V V extends Object init=ctor cinit=cinit\n  .trait method valueOf id=1 method=vo\n"
        "  .trait method toString id=2 method=ts\n"
        ".method main ()\n.script main\n  .trait class V id=1 class=V\n.body main\n"
        "getlocal_0\npushscope\ngetlocal_0\ngetlex Object\npushscope\ngetlex Object\nnewclass V\npopscope\n"
        "initproperty V\nfindpropstrict V\nconstructprop V 0\nreturnvalue\n.end\n";
    static Atom instance;
    instance = kEmptyAtom;
    AbcPool* pool = load(program);
    ASSERT_NE(pool, nullptr);
    ExecContext* context = lastContext();
    ASSERT_TRUE(runInFrame(core(), [&] { keep(runInterpretedScript(toplevel, pool, context, &instance)); }));
    keepAtom(instance);
    ZvmCore* c = core();
    EXPECT_EQ(outcome([&] { return opAdd(c, instance, ZvmCore::intToAtom(1)); }), "string 's1'");
    EXPECT_EQ(outcome([&] { return opAddAtomInt(c, instance, 1); }), "string 's1'");
    EXPECT_EQ(outcome([&] { return opAddIntAtom(c, 1, instance); }), "string '1s'");
    EXPECT_EQ(outcome([&] { return opAddAtomDouble(c, instance, 0.5); }), "string 's0.5'");
    EXPECT_EQ(outcome([&] { return opAddDoubleAtom(c, 0.5, instance); }), "string '0.5s'");
    EXPECT_EQ(outcome([&] { return opAdd(c, str("x"), instance); }), "string 'xt'");
    EXPECT_EQ(outcome([&] { return opAdd(c, instance, str("x")); }), "string 'tx'");
    EXPECT_EQ(outcome([&] { return opAddFast(c, instance, str("")); }), "string 't'");
    EXPECT_EQ(outcome([&] { return opAdd(c, instance, instance); }), "string 'ss'");
}

TEST_F(RuntimeHelpersTest, ConstructingAPlainObjectSlotDependsOnCompatibilityBit1) {
    const std::string code = "getlocal_1\nnewobject 0\nsetproperty s\ngetlocal_1\nconstructprop s 0\nreturnvalue";
    // Bit 1 set (the default record): any object is asked to construct, and a plain one cannot.
    EXPECT_EQ(runTyped(classProgram(code)), "TypeError 1007");
    compat.word0 = static_cast<uint16_t>(compat.word0 & ~(1u << 1));
    EXPECT_EQ(runTyped(classProgram(code)), "TypeError 1115");
}

}  // namespace

// A rest array left uncreated: indexes below the count read the arguments themselves; any other
// name makes the array once and reads from it.
TEST_F(RuntimeHelpersTest, LazyRestArrayReads) {
    ZvmCore* c = core();
    const Atom rest[3] = {str("a"), str("b"), str("c")};
    Multiname name(c->publicNamespace(), nullptr);
    name.setFlags(name.flags() | kMultinameRuntimeName);
    struct RestRow {
        const char* name;
        Atom key;
        std::string expected;
        bool makesArray;
    };
    const std::vector<RestRow> rows = {
        {"int_index", ZvmCore::intToAtom(1), "string 'b'", false},
        {"integral_double", num(2.0), "string 'c'", false},
        {"index_at_count", ZvmCore::intToAtom(3), "undefined", true},
        {"negative_int", ZvmCore::intToAtom(-1), "undefined", true},
        {"fraction", num(1.5), "undefined", true},
        {"index_past_uint", num(4294967296.0), "undefined", true},
        {"other_text", str("x"), "undefined", true},
        {"index_as_text", str("0"), "string 'a'", true},
    };
    for (const RestRow& row : rows) {
        static ZvmObject* cell;
        cell = nullptr;
        EXPECT_EQ(outcome([&] { return jitRestElement(toplevel, &name, row.key, &cell, 3, rest); }), row.expected)
            << row.name;
        EXPECT_EQ(cell != nullptr, row.makesArray) << row.name;
        EXPECT_EQ(jitRestLength(cell, 3), 3u) << row.name;
        if (cell == nullptr) continue;
        // Once made, every read goes to the array.
        ZvmObject* made = cell;
        EXPECT_EQ(outcome([&] { return jitRestElement(toplevel, &name, ZvmCore::intToAtom(2), &cell, 3, rest); }),
                  "string 'c'")
            << row.name;
        EXPECT_EQ(cell, made) << row.name;
    }
    EXPECT_EQ(jitRestLength(nullptr, 0), 0u);
    // No rest arguments: the first read makes an empty array.
    static ZvmObject* empty;
    empty = nullptr;
    EXPECT_EQ(outcome([&] { return jitRestElement(toplevel, &name, ZvmCore::intToAtom(0), &empty, 0, nullptr); }),
              "undefined");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(jitRestLength(empty, 7), 0u);
}
