// Calls into a method: argument counts, the coercion of each argument in the atom and the native
// convention, an argument area too large for the native stack, and calls with argument lists
// and arrays, the sparse array whose length no call can take among them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vm/core/builtins/ArrayObject.h"
#include "vm/exec/ArgumentCoercion.h"
#include "vm/exec/testing/ExecWorld.h"

namespace {

// A file whose method 1, f, has the given signature and an empty body.
std::string withMethod(const std::string& signature, const std::string& body = "returnvoid",
                       const std::string& limits = "") {
    return ".method main ()\n.method f " + signature + "\n.script main\n  .trait method f id=1 method=f\n" +
           ".body main\nreturnvoid\n.end\n.body f " + limits + "\n" + body + "\n.end\n";
}

constexpr uint32_t kF = 1;

}  // namespace

class InvocationTest : public ExecWorld {
protected:
    // The method bound under a run mode: 2 runs the recording interpreter, 1 the fake compiled code.
    MethodBinding* boundUnder(RunMode mode, const std::string& text) {
        vmConfig().runMode = mode;
        AbcPool* pool = load(text);
        if (pool == nullptr) return nullptr;
        return bind(pool, kF);
    }
    // What the method body saw of argument i: the atom (interpreted) or the native word (compiled).
    uint64_t seen(RunMode mode, int32_t i) {
        if (mode == kRunInterpretOnly) return execworld::g_entered.back().argv[static_cast<size_t>(i)];
        return execworld::g_compiledCalls.back().area[static_cast<size_t>(i)];
    }
};

TEST_F(InvocationTest, ArgumentCountsWithAndWithoutRest) {
    struct Row {
        const char* name;
        const char* signature;
        int32_t argc;
        std::string error;
    };
    const Row rows[] = {
        {"required_only", "(int, int, int) optional=(int(1))", 2, ""},
        {"all", "(int, int, int) optional=(int(1))", 3, ""},
        {"one_short", "(int, int, int) optional=(int(1))", 1, "ArgumentError 1063"},
        {"one_extra", "(int, int, int) optional=(int(1))", 4, "ArgumentError 1063"},
        {"one_extra_with_rest", "(int, int, int) optional=(int(1)) rest", 4, ""},
        {"one_extra_with_arguments", "(int, int, int) optional=(int(1)) arguments", 4, ""},
        {"untyped_extra", "(*, *)", 3, "ArgumentError 1063"},
        {"untyped_extra_with_rest", "(*, *) rest", 3, ""},
    };
    for (RunMode mode : {kRunInterpretOnly, kRunCompileAll}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (mode == kRunInterpretOnly ? " interpreted" : " compiled"));
            MethodBinding* f = boundUnder(mode, withMethod(row.signature));
            ASSERT_NE(f, nullptr);
            Atom extra = str("extra");
            Atom args[4] = {ZvmCore::intToAtom(1), ZvmCore::intToAtom(2), ZvmCore::intToAtom(3), extra};
            size_t before = execworld::g_entered.size() + execworld::g_compiledCalls.size();
            EXPECT_EQ(error([&] { manager->invokeWithArgv(f, kNullAtom, row.argc, args); }), row.error);
            size_t after = execworld::g_entered.size() + execworld::g_compiledCalls.size();
            EXPECT_EQ(after - before, row.error.empty() ? 1u : 0u);
            if (row.error.empty() && row.argc == 4) {
                execworld::g_compiledAreaWords = 5;
                manager->invokeWithArgv(f, kNullAtom, row.argc, args);
                // The extra argument goes after the declared ones, unchanged.
                EXPECT_EQ(seen(mode, 4), extra);
                EXPECT_EQ(seen(mode, 1), mode == kRunInterpretOnly ? ZvmCore::intToAtom(1) : 1u);
                execworld::g_compiledAreaWords = 0;
            }
        }
    }
}

TEST_F(InvocationTest, EachArgumentIsCoercedToItsDeclaredType) {
    struct Row {
        const char* type;
        Atom value;
        // The atom the interpreted body sees, and the word compiled code sees.
        Atom interpreted;
        uint64_t native;
        std::string error;
    };
    Atom seven = str("7");
    const Row rows[] = {
        {"Object", kUndefinedAtom, kNullAtom, kNullAtom, ""},
        {"String", kUndefinedAtom, kStringType, 0, ""},
        {"Boolean", kUndefinedAtom, kFalseAtom, 0, ""},
        {"Boolean", seven, kTrueAtom, 1, ""},
        {"int", seven, ZvmCore::intToAtom(7), 7, ""},
        {"uint", ZvmCore::intToAtom(-1), ZvmCore::uintToAtom(0xFFFFFFFFu), 0xFFFFFFFFu, ""},
        // Int atoms hold 54 bits: one outside 32 bits wraps as ToInt32 does.
        {"int", intToAtomFast((int64_t{1} << 32) + 5), ZvmCore::intToAtom(5), 5, ""},
        {"Number", ZvmCore::intToAtom(5), ZvmCore::intToAtom(5), ArgumentCoercion::doubleWord(5.0), ""},
        {"String", kNullAtom, kStringType, 0, ""},
        {"Error", kNullAtom, kNullAtom, 0, ""},
        {"Error", seven, 0, 0, "TypeError 1034"},
        {"Array", ZvmCore::intToAtom(1), 0, 0, "TypeError 1034"},
    };
    for (RunMode mode : {kRunInterpretOnly, kRunCompileAll}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.type) + (mode == kRunInterpretOnly ? " interpreted" : " compiled"));
            MethodBinding* f = boundUnder(mode, withMethod(std::string("(") + row.type + ")"));
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(error([&] { call(f, {row.value}); }), row.error);
            if (!row.error.empty()) continue;
            if (mode == kRunInterpretOnly) {
                EXPECT_EQ(seen(mode, 1), row.interpreted);
            } else {
                EXPECT_EQ(seen(mode, 1), row.native);
            }
        }
    }
    // A String argument reaches compiled code as the string's own pointer.
    MethodBinding* f = boundUnder(kRunCompileAll, withMethod("(String)"));
    call(f, {ZvmCore::intToAtom(42)});
    auto* passed = reinterpret_cast<String*>(seen(kRunCompileAll, 1));
    EXPECT_EQ(text(passed), "42");
}

// 601 words do not fit the 4000 bytes kept on the native stack: the area comes from the
// collector's segments, both ways between the conventions.
TEST_F(InvocationTest, SixHundredNumberParameters) {
    constexpr int32_t kCount = 600;
    std::string signature = "(";
    for (int32_t i = 0; i < kCount; ++i) signature += i == 0 ? "Number" : ", Number";
    signature += ")";

    MethodBinding* compiled = boundUnder(kRunCompileAll, withMethod(signature));
    ASSERT_NE(compiled, nullptr);
    Atom args[kCount];
    for (int32_t i = 0; i < kCount; ++i) args[i] = ZvmCore::intToAtom(i);
    manager->invokeWithArgv(compiled, kNullAtom, kCount, args);
    ASSERT_EQ(execworld::g_compiledCalls.size(), 1u);
    const std::vector<uint64_t>& area = execworld::g_compiledCalls.back().area;
    ASSERT_EQ(area.size(), static_cast<size_t>(kCount) + 1);
    for (int32_t i = 0; i < kCount; ++i) ASSERT_EQ(ArgumentCoercion::wordDouble(area[i + 1]), i) << i;

    // Interpreted behind a native entry (mixed mode, the compilation failed): the words are boxed
    // back to atoms for the interpreter.
    compiler.fail = true;
    MethodBinding* interpreted = boundUnder(kRunMixed, withMethod(signature));
    ASSERT_NE(interpreted, nullptr);
    manager->invokeWithArgv(interpreted, kNullAtom, kCount, args);
    MethodInfo* m = interpreted->method();
    ASSERT_NE(m->flags() & MethodInfo::kCompileFailed, 0u);
    ASSERT_NE(m->nativeEntry(), nullptr);
    std::vector<uint64_t> words(kCount + 1);
    words[0] = kNullAtom;
    for (int32_t i = 1; i <= kCount; ++i) words[i] = ArgumentCoercion::doubleWord(i * 0.5);
    execworld::g_entered.clear();
    m->nativeEntry()(interpreted, kCount, words.data());
    ASSERT_EQ(execworld::g_entered.size(), 1u);
    for (int32_t i = 1; i <= kCount; ++i) {
        ASSERT_EQ(ZvmCore::atomToDouble(execworld::g_entered[0].argv[i]), i * 0.5) << i;
    }
}

TEST_F(InvocationTest, ApplyAndArgumentLists) {
    ClassClosure* arrayClass = toplevel->getBuiltinClass(Toplevel::kArrayClassIndex);
    Atom receiver = str("this");
    Atom values[3] = {ZvmCore::intToAtom(1), str("a"), kTrueAtom};
    ArrayObject* empty = keep(ArrayClass::newArray(arrayClass, nullptr, 0));
    ArrayObject* three = keep(ArrayClass::newArray(arrayClass, values, 3));
    ArrayObject* sparse = keep(ArrayClass::newArray(arrayClass, nullptr, 0));
    sparse->setLengthProperty(0x80000000u);

    for (RunMode mode : {kRunInterpretOnly, kRunCompileAll}) {
        SCOPED_TRACE(mode == kRunInterpretOnly ? "interpreted" : "compiled");
        MethodBinding* f = boundUnder(mode, withMethod("() rest"));
        ASSERT_NE(f, nullptr);
        execworld::g_compiledAreaWords = 4;

        manager->applyWithArguments(f, receiver, empty);
        if (mode == kRunInterpretOnly) {
            ASSERT_EQ(execworld::g_entered.back().argc, 0);
            EXPECT_EQ(execworld::g_entered.back().argv[0], receiver);
        } else {
            ASSERT_EQ(execworld::g_compiledCalls.back().argc, 0);
        }

        manager->applyWithArguments(f, receiver, three);
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(seen(mode, i + 1), values[i]) << i;

        manager->invokeWithArgv(f, receiver, 3, values);
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(seen(mode, i + 1), values[i]) << i;
        manager->invokeWithArgv(f, receiver, 0, nullptr);
        if (mode == kRunInterpretOnly) EXPECT_EQ(seen(mode, 0), receiver);

        // A sparse array of length 2^31 asks for a 16 GiB area: the engine's stack-overflow
        // error, not the end of the process. The host's own error when it throws one.
        size_t calls = execworld::g_entered.size() + execworld::g_compiledCalls.size();
        core()->throwOnOverflow = true;
        int32_t overflows = core()->overflows;
        Thrown t = thrown([&] { manager->applyWithArguments(f, receiver, sparse); });
        EXPECT_TRUE(t.threw);
        EXPECT_EQ(t.value, ZvmCore::intToAtom(-1));
        EXPECT_EQ(core()->overflows, overflows + 1);
        core()->throwOnOverflow = false;
        EXPECT_EQ(error([&] { manager->applyWithArguments(f, receiver, sparse); }), "Error 1023");
        EXPECT_EQ(execworld::g_entered.size() + execworld::g_compiledCalls.size(), calls);
        execworld::g_compiledAreaWords = 0;
    }
}
