// Invoker thunks and compiled methods: thunks against the generic invoker over the same native
// entry, methods compiled by the execution manager against the interpreter, the code's pages.
#include "CompiledWorld.h"
#include "vm/exec/ExecManager.h"
#include "vm/jit/AssemblyListener.h"
#include "vm/jit/InvokerCompiler.h"
#include "vm/jit/testing/ThunkProbe.h"

#include <cstring>
#include <fstream>

namespace {

// What the recording entry returns in the next call.
uint64_t g_resultWord = 0;
double g_resultDouble = 0;

struct Listened : AssemblyListener {
    void codeAssembled(MethodInfo* method, const uint8_t* codeStart) override { calls.push_back({method, codeStart}); }
    std::vector<std::pair<MethodInfo*, const uint8_t*>> calls;
};

class CompiledMethodTest : public CompiledWorld {
protected:
    // A binding of the file's method 0, whose native entry is the recording one.
    MethodBinding* nativeMethod(const std::string& declaration) {
        AbcPool* pool = load(".method f " + declaration + "\n.script f\n.body f\nreturnvoid\n.end\n");
        MethodBinding* binding = bind(pool, 0);
        ThunkProbe::install(binding->method());
        return binding;
    }

    // One call: the area the entry saw, then the boxed result or the error.
    std::string call(MethodBinding* binding, MethodInfo::Invoker invoker, const std::vector<Atom>& args) {
        static std::vector<Atom> argv;
        argv.assign(1, kNullAtom);
        argv.insert(argv.end(), args.begin(), args.end());
        static Atom result;
        ThunkProbe::prepare(g_resultWord, g_resultDouble);
        std::string failure = error([&] { result = invoker(binding, static_cast<int32_t>(args.size()), argv.data()); });
        return ThunkProbe::describeCall(binding->method()->getMethodSignature()) + " -> " +
               (failure.empty() ? valueText(keepAtom(result)) : failure);
    }

    Atom num(double d) { return keepAtom(core()->doubleToAtom(d)); }
};

struct ThunkCase {
    const char* declaration;
    std::vector<std::vector<Atom>> calls;
};

TEST_F(CompiledMethodTest, ThunksConvertCountAndBoxAsTheGenericInvokerDoes) {
    const Atom big = intToAtomFast(int64_t{1} << 40 | 5);  // an int atom beyond 32 bits
    const std::vector<ThunkCase> cases = {
        {"(int, uint) : int",
         {{ZvmCore::intToAtom(5), ZvmCore::intToAtom(-1)},
          {num(3e9), num(4294967297.5)},
          {str("12"), str("x")},
          {kTrueAtom, kUndefinedAtom},
          {kNullAtom, big},
          {ZvmCore::intToAtom(1)},
          {ZvmCore::intToAtom(1), ZvmCore::intToAtom(2), ZvmCore::intToAtom(3)}}},
        {"(Number, Boolean) : Number",
         {{ZvmCore::intToAtom(3), kTrueAtom},
          {num(0.5), kFalseAtom},
          {str("2.5"), str("")},
          {kUndefinedAtom, str("0")},
          {kNullAtom, ZvmCore::intToAtom(0)},
          {num(-0.0), num(std::nan(""))}}},
        {"(*, Object) : *",
         {{kUndefinedAtom, kUndefinedAtom}, {str("s"), ZvmCore::intToAtom(4)}, {kNullAtom, kNullAtom}}},
        {"(String) : String", {{kUndefinedAtom}, {kNullAtom}, {ZvmCore::intToAtom(7)}, {str("text")}, {num(0.25)}}},
        {"(Boolean) : Boolean", {{kTrueAtom}, {kFalseAtom}, {ZvmCore::intToAtom(2)}, {str("")}}},
        {"() : uint", {{}, {kTrueAtom}}},
        {"(Array) : Array", {{kNullAtom}, {kUndefinedAtom}, {str("not an array")}, {ZvmCore::intToAtom(1)}}},
        {"(Namespace) : Namespace", {{kNullAtom}, {ZvmCore::intToAtom(1)}}},
        {"(int, int) : int optional=(int(7))",
         {{ZvmCore::intToAtom(1)},
          {ZvmCore::intToAtom(1), str("2")},
          {},
          {ZvmCore::intToAtom(1), ZvmCore::intToAtom(2), ZvmCore::intToAtom(3)}}},
        {"(int, Number, String) : int optional=(int(1), undefined)",
         {{num(1.5)}, {num(1.5), str("2")}, {num(1.5), str("2"), ZvmCore::intToAtom(3)}}},
        {"(int) : int rest", {{}, {str("9")}, {ZvmCore::intToAtom(1), str("extra"), kTrueAtom}}},
        {"(uint) : * rest optional=(uint(3))", {{}, {ZvmCore::intToAtom(-1), kNullAtom}}},
    };
    const uint64_t results[] = {0, 1, 0xFFFFFFFFu, 0xFFFFFFFF80000000u};
    const double numbers[] = {0.5, 3.0, -0.0};
    for (const ThunkCase& c : cases) {
        MethodBinding* binding = nativeMethod(c.declaration);
        MethodInfo::Invoker thunk = jit->compileInvoker(binding->method(), binding->method()->getMethodSignature());
        ASSERT_NE(thunk, nullptr) << c.declaration;
        Traits* returns = binding->method()->getMethodSignature()->returnTraits();
        BuiltinType type = returns != nullptr ? returns->builtinType() : kBuiltinAny;
        const bool scalar = type == kBuiltinInt || type == kBuiltinUint || type == kBuiltinBoolean;
        for (size_t k = 0; k < c.calls.size(); ++k) {
            // Integer words for integer results, an atom for untyped ones, null for pointers.
            g_resultWord = scalar                ? results[k % std::size(results)]
                           : type == kBuiltinAny ? ZvmCore::intToAtom(static_cast<int32_t>(k))
                                                 : 0;
            g_resultDouble = numbers[k % std::size(numbers)];
            std::string generic = call(binding, &ExecManager::genericInvoker, c.calls[k]);
            std::string compiled = call(binding, thunk, c.calls[k]);
            EXPECT_EQ(compiled, generic) << c.declaration << ", call " << k;
        }
    }
}

TEST_F(CompiledMethodTest, ThunksAgreeOnBoxedStringAndObjectResults) {
    MethodBinding* strings = nativeMethod("() : String");
    MethodBinding* objects = nativeMethod("() : Array");
    String* text = keep(core()->newStringLatin1("kept"));
    for (MethodBinding* binding : {strings, objects}) {
        MethodInfo::Invoker thunk = jit->compileInvoker(binding->method(), binding->method()->getMethodSignature());
        ASSERT_NE(thunk, nullptr);
        for (uint64_t word : {uint64_t{0}, reinterpret_cast<uint64_t>(text)}) {
            if (binding == objects && word != 0) continue;  // no Array instance in this world
            g_resultWord = word;
            EXPECT_EQ(call(binding, thunk, {}), call(binding, &ExecManager::genericInvoker, {}));
        }
    }
}

// The script calls f twice and then with one argument too few; f is compiled in run mode 1.
std::string twoCallsThenAMiss(const char* signature, const char* body, const char* first, const char* second) {
    return std::string(".method main ()\n.method f ") + signature +
           "\n.script main\n.body main locals=2\ngetlocal_0\npushscope\nnewfunction f\nsetlocal_1\n"
           "getlocal_1\npushnull\n" +
           first +
           "call 2\n"
           "getlocal_1\npushnull\n" +
           second + "call 2\nadd\nreturnvalue\n.end\n.body f\n" + body + "\n.end\n";
}

TEST_F(CompiledMethodTest, TheSecondCallOfACompiledMethodInstallsItsThunk) {
    Listened listener;
    jit->setListener(&listener);
    const std::string text =
        twoCallsThenAMiss("(int, Number) : Number", "getlocal_1\ngetlocal_2\nadd\nreturnvalue",
                          "pushbyte 1\npushstring \"2.5\"\n", "pushstring \"4\"\npushdouble 0.5\n");
    config().runMode = kRunInterpretOnly;
    std::string interpreted = runMain(load(text));
    config().runMode = kRunCompileAll;
    AbcPool* pool = load(text);
    EXPECT_EQ(runMain(pool), interpreted);
    EXPECT_EQ(interpreted, "number 8");
    MethodInfo* f = pool->methods().get(1);
    EXPECT_NE(f->flags() & MethodInfo::kCompiled, 0u);
    MethodInfo::Invoker invoker = f->invoker();
    EXPECT_NE(invoker, &ExecManager::genericInvoker);
    EXPECT_NE(invoker, &ExecManager::compileInvokerNext);
    EXPECT_NE(invoker, &ExecManager::compileInvokerNow);
    // The listener heard of the method's code and then of its thunk (and of the script's code,
    // which is compiled too).
    std::vector<std::pair<MethodInfo*, const uint8_t*>> ofF;
    for (const auto& call : listener.calls) {
        if (call.first == f) ofF.push_back(call);
    }
    ASSERT_EQ(ofF.size(), 2u);
    EXPECT_EQ(reinterpret_cast<const void*>(ofF[0].second), reinterpret_cast<const void*>(f->nativeEntry()));
    EXPECT_EQ(reinterpret_cast<const void*>(ofF[1].second), reinterpret_cast<const void*>(invoker));
    jit->setListener(nullptr);
}

TEST_F(CompiledMethodTest, CountAndCoercionErrorsOfThunkCallsAreTheInterpretersErrors) {
    struct Case {
        const char* name;
        const char* signature;
        const char* second;  // the arguments of the second call, after the first ran well
        const char* secondCall;
    };
    const Case cases[] = {
        {"too_few", "(int, int) : int", "pushbyte 1\n", "call 1\n"},
        {"too_many", "(int, int) : int", "pushbyte 1\npushbyte 2\npushbyte 3\n", "call 3\n"},
        {"in_range", "(int, int) : int", "pushbyte 1\npushbyte 2\n", "call 2\n"},
    };
    for (const Case& c : cases) {
        std::string text = std::string(".method main ()\n.method f ") + c.signature +
                           "\n.script main\n.body main locals=2\ngetlocal_0\npushscope\nnewfunction f\nsetlocal_1\n"
                           "getlocal_1\npushnull\npushbyte 5\npushbyte 6\ncall 2\npop\n"
                           "getlocal_1\npushnull\npushbyte 5\npushbyte 6\ncall 2\npop\n"
                           "getlocal_1\npushnull\n" +
                           c.second + c.secondCall +
                           "returnvalue\n.end\n"
                           ".body f\ngetlocal_1\ngetlocal_2\nadd_i\nreturnvalue\n.end\n";
        config().runMode = kRunInterpretOnly;
        std::string interpreted = runMain(load(text));
        config().runMode = kRunCompileAll;
        AbcPool* pool = load(text);
        EXPECT_EQ(runMain(pool), interpreted) << c.name;
        EXPECT_NE(pool->methods().get(1)->flags() & MethodInfo::kCompiled, 0u) << c.name;
    }
}

TEST_F(CompiledMethodTest, MethodsTheCompilerRefusesRunInterpreted) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    std::string values;
    for (int k = 0; k < 2000; ++k) values += "pushbyte 1\n";
    const std::string tooLargeForTheStackFrame =
        ".method main ()\n.method f () : int\n.script main\n.body main\ngetlocal_0\npushscope\nnewfunction f\n"
        "pushnull\ncall 0\nreturnvalue\n.end\n.body f maxstack=2000 locals=2\n" +
        values +
        "newarray 2000\npop\npushbyte 0\nsetlocal_1\njump C\nL:\nlabel\ninclocal_i 1\nC:\ngetlocal_1\npushbyte 7\niflt "
        "L\n"
        "getlocal_1\nreturnvalue\n.end\n";
    const Case cases[] = {
        // An Array of 2,000 values: its argument block and the frame do not fit the machine
        // code's stack frame together.
        {"stack_frame_too_large", tooLargeForTheStackFrame.c_str(), "number 7"},
    };
    for (const Case& c : cases) {
        for (RunMode mode : {kRunInterpretOnly, kRunCompileAll, kRunMixed}) {
            config().runMode = mode;
            AbcPool* pool = load(c.text);
            EXPECT_EQ(runMain(pool), c.expected) << c.name << " in run mode " << mode;
            MethodInfo* f = pool->methods().get(1);
            EXPECT_EQ(f->flags() & MethodInfo::kCompiled, 0u) << c.name;
            if (mode != kRunInterpretOnly) {
                EXPECT_NE(f->flags() & MethodInfo::kCompileFailed, 0u) << c.name;
            }
        }
    }
}

TEST_F(CompiledMethodTest, OptionalParametersLeftOutTakeTheirDefaultsInCompiledCode) {
    // f's entry keeps the default unless the argument count says the argument was passed.
    for (const auto& [arguments, expected] :
         {std::pair{"pushbyte 1\ncall 1", "number 8"}, std::pair{"pushbyte 1\npushbyte 2\ncall 2", "number 3"}}) {
        const std::string text =
            std::string(".method main ()\n.method f (int, int) : int optional=(int(7))\n.script main\n"
                        ".body main\ngetlocal_0\npushscope\nnewfunction f\npushnull\n") +
            arguments + "\nreturnvalue\n.end\n.body f\ngetlocal_1\ngetlocal_2\nadd_i\nreturnvalue\n.end\n";
        for (RunMode mode : {kRunCompileAll, kRunMixed}) {
            config().runMode = mode;
            AbcPool* pool = load(text);
            EXPECT_EQ(runMain(pool), expected) << arguments << " in run mode " << mode;
            EXPECT_NE(pool->methods().get(1)->flags() & MethodInfo::kCompiled, 0u) << arguments;
        }
    }
}

// The permissions of the mapping that holds address, from /proc/self/maps ("r-xp").
std::string permissionsAt(const uint8_t* address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    auto at = reinterpret_cast<uintptr_t>(address);
    while (std::getline(maps, line)) {
        uintptr_t low = 0, high = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &low, &high, perms) == 3 && at >= low && at < high) return perms;
    }
    return "unmapped";
}

TEST_F(CompiledMethodTest, CodeBlocksAreExecutableAndNeverWritableOnceCompiled) {
    const std::string text = twoCallsThenAMiss("(int, int) : int", "getlocal_1\ngetlocal_2\nadd_i\nreturnvalue",
                                               "pushbyte 1\npushbyte 2\n", "pushbyte 3\npushbyte 4\n");
    config().runMode = kRunCompileAll;
    AbcPool* pool = load(text);
    EXPECT_EQ(runMain(pool), "number 10");
    MethodInfo* f = pool->methods().get(1);
    ASSERT_NE(f->flags() & MethodInfo::kCompiled, 0u);
    size_t chunks = 0;
    jit->codeBlocks().forEachChunk([&](const uint8_t* start, size_t size) {
        ++chunks;
        for (size_t offset = 0; offset < size; offset += 4096) {
            EXPECT_EQ(permissionsAt(start + offset).substr(0, 3), "r-x") << "chunk page at " << offset;
        }
    });
    EXPECT_GE(chunks, 1u);
    EXPECT_EQ(permissionsAt(reinterpret_cast<const uint8_t*>(f->nativeEntry())).substr(0, 3), "r-x");
    EXPECT_EQ(permissionsAt(reinterpret_cast<const uint8_t*>(f->invoker())).substr(0, 3), "r-x");
}

}  // namespace
