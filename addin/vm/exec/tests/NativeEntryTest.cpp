// Native methods entered through the execution manager: the thunk of their table row on the
// caller's atoms, compiled callers through the native entry, the frame-recording thunk while a
// sampler is attached, and a native without a thunk raising Error #1001 instead of stopping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/core/ThunkAbi.h"
#include "vm/exec/ArgumentCoercion.h"
#include "vm/exec/testing/ExecWorld.h"

namespace {

struct ThunkCall {
    bool framed;
    uint32_t argc;
    std::vector<Atom> argv;
};
std::vector<ThunkCall> g_thunkCalls;
Atom g_thunkResult = kUndefinedAtom;

ThunkAtom record(bool framed, uint32_t argc, const ThunkAtom* argv) {
    g_thunkCalls.push_back(ThunkCall{framed, argc, std::vector<Atom>(argv, argv + argc + 1)});
    return g_thunkResult;
}
ThunkAtom plainThunk(ZvmCore*, uint32_t argc, const ThunkAtom* argv) { return record(false, argc, argv); }
ThunkAtom framedThunk(ZvmCore*, uint32_t argc, const ThunkAtom* argv) { return record(true, argc, argv); }

constexpr uint32_t kF = 1;

// A file whose method 1, f, is native with the given signature.
std::string nativeFile(const std::string& signature) {
    return ".method main ()\n.method f " + signature + " native\n.script main\n  .trait method f id=1 method=f\n" +
           ".body main\nreturnvoid\n.end\n";
}

// The native tables of such a file: row for method 1, none for main.
struct Natives {
    explicit Natives(NativeMethodEntry entry) : row(entry) {
        methods[1] = &row;
        library.methods = methods;
        library.methodCount = 2;
        library.classes = classes;
    }
    NativeMethodEntry row;
    const void* methods[2] = {nullptr, nullptr};
    NativeClassDescriptor classes[1] = {NativeClassDescriptor{}};
    NativeLibrary library;
};

struct CountingSampler : CoreSamplingHook {
    void sample() override {}
};

constexpr RunMode kModes[] = {kRunInterpretOnly, kRunCompileAll, kRunMixed};

}  // namespace

class NativeEntryTest : public ExecWorld {
protected:
    void SetUp() override {
        ExecWorld::SetUp();
        g_thunkCalls.clear();
        g_thunkResult = kUndefinedAtom;
    }
    void TearDown() override {
        core()->setSamplingHook(nullptr);
        g_thunkCalls.clear();
        ExecWorld::TearDown();
    }
    MethodBinding* boundNative(RunMode mode, const std::string& signature, const Natives& natives) {
        vmConfig().runMode = mode;
        manager->libraryAsHost = false;
        AbcPool* pool = load(nativeFile(signature), &natives.library);
        if (pool == nullptr) return nullptr;
        return bind(pool, kF);
    }
};

TEST_F(NativeEntryTest, ANativeRunsItsThunkOnTheCallersAtoms) {
    const Natives natives(NativeMethodEntry{&plainThunk, &framedThunk, static_cast<int32_t>(kF)});
    for (RunMode mode : kModes) {
        SCOPED_TRACE(mode);
        g_thunkCalls.clear();
        MethodBinding* b = boundNative(mode, "(int, *) : int optional=(int(4))", natives);
        ASSERT_NE(b, nullptr);
        g_thunkResult = ZvmCore::intToAtom(9);
        Atom s = str("7");
        // The thunk converts its arguments itself: it gets them as they were passed.
        EXPECT_EQ(call(b, {s, kNullAtom}), ZvmCore::intToAtom(9));
        ASSERT_EQ(g_thunkCalls.size(), 1u);
        EXPECT_FALSE(g_thunkCalls[0].framed);
        EXPECT_EQ(g_thunkCalls[0].argc, 2u);
        EXPECT_EQ(g_thunkCalls[0].argv[1], s);
        EXPECT_EQ(g_thunkCalls[0].argv[2], kNullAtom);
        // The optional one left out is the thunk's to fill.
        EXPECT_EQ(call(b, {s}), ZvmCore::intToAtom(9));
        ASSERT_EQ(g_thunkCalls.size(), 2u);
        EXPECT_EQ(g_thunkCalls[1].argc, 1u);
        // Counts the signature refuses never reach the thunk.
        EXPECT_EQ(error([&] { call(b, {}); }), "ArgumentError 1063");
        EXPECT_EQ(error([&] { call(b, {s, s, s}); }), "ArgumentError 1063");
        EXPECT_EQ(g_thunkCalls.size(), 2u);
        MethodInfo* m = b->method();
        EXPECT_EQ(m->invoker(), ExecManager::nativeThunkInvoker(false));
        EXPECT_EQ(m->nativeEntry(), ExecManager::nativeThunkEntry(false, false));
        EXPECT_EQ(compiler.requestsFor(m), 0);
    }
}

// Compiled callers pass the native convention: the area is boxed for the thunk and its result
// unboxed, a Number result as a double.
TEST_F(NativeEntryTest, CompiledCallersReachTheThunkThroughTheNativeEntry) {
    const Natives natives(NativeMethodEntry{&plainThunk, &framedThunk, static_cast<int32_t>(kF)});
    for (RunMode mode : kModes) {
        SCOPED_TRACE(mode);
        g_thunkCalls.clear();
        MethodBinding* b = boundNative(mode, "(int) : int", natives);
        ASSERT_NE(b, nullptr);
        g_thunkResult = ZvmCore::intToAtom(-3);
        // The first call comes before any verification: through the first-call native entry.
        Atom args[1] = {str("7")};
        EXPECT_EQ(manager->invokeWithArgv(b, kNullAtom, 1, args), ZvmCore::intToAtom(-3));
        ASSERT_EQ(g_thunkCalls.size(), 1u);
        EXPECT_EQ(g_thunkCalls[0].argv[1], ZvmCore::intToAtom(7));
        EXPECT_EQ(error([&] { manager->invokeWithArgv(b, kNullAtom, 0, nullptr); }), "ArgumentError 1063");

        MethodBinding* n = boundNative(mode, "(Number, *) : Number", natives);
        ASSERT_NE(n, nullptr);
        g_thunkResult = ZvmCore::intToAtom(3);
        Atom pair[2] = {str("0.5"), str("x")};
        Atom result = manager->invokeWithArgv(n, kNullAtom, 2, pair);
        EXPECT_EQ(core()->number(result), 3.0);
        ASSERT_EQ(g_thunkCalls.size(), 2u);
        EXPECT_EQ(core()->number(g_thunkCalls[1].argv[1]), 0.5);
        EXPECT_EQ(g_thunkCalls[1].argv[2], pair[1]);
        EXPECT_EQ(n->method()->nativeEntry(), ExecManager::nativeThunkEntry(false, true));
        // Straight through the entry, as compiled code calls it.
        uint64_t area[3] = {kNullAtom, ArgumentCoercion::doubleWord(-2.25), pair[1]};
        auto entry = MethodInfo::entryCast<MethodInfo::NativeDoubleEntry>(n->method()->nativeEntry());
        EXPECT_EQ(entry(n, 2, area), 3.0);
        EXPECT_EQ(core()->number(g_thunkCalls.back().argv[1]), -2.25);
    }
}

TEST_F(NativeEntryTest, ASamplerAttachedAtTheFirstCallGetsTheFrameRecordingThunk) {
    struct Row {
        const char* name;
        bool sampler;
        bool hasFramed;
        bool framed;
    };
    const Row rows[] = {
        {"no_sampler", false, true, false},
        {"sampler", true, true, true},
        {"sampler_without_framed_thunk", true, false, false},
    };
    CountingSampler sampler;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Natives natives(
            NativeMethodEntry{&plainThunk, row.hasFramed ? &framedThunk : nullptr, static_cast<int32_t>(kF)});
        core()->setSamplingHook(row.sampler ? &sampler : nullptr);
        g_thunkCalls.clear();
        MethodBinding* b = boundNative(kRunInterpretOnly, "()", natives);
        ASSERT_NE(b, nullptr);
        call(b, {});
        // The choice is made once: detaching the sampler later keeps the thunk.
        core()->setSamplingHook(nullptr);
        call(b, {});
        ASSERT_EQ(g_thunkCalls.size(), 2u);
        EXPECT_EQ(g_thunkCalls[0].framed, row.framed);
        EXPECT_EQ(g_thunkCalls[1].framed, row.framed);
        EXPECT_EQ(b->method()->invoker(), ExecManager::nativeThunkInvoker(row.framed));
    }
}

// The test library's natives and any row without code: a script error the caller can catch,
// on every call and through either entry.
TEST_F(NativeEntryTest, ANativeWithoutAThunkRaisesError1001) {
    const Natives natives(NativeMethodEntry{nullptr, nullptr, static_cast<int32_t>(kF)});
    for (RunMode mode : kModes) {
        SCOPED_TRACE(mode);
        MethodBinding* b = boundNative(mode, "(int) : Number", natives);
        ASSERT_NE(b, nullptr);
        Atom one[1] = {ZvmCore::intToAtom(1)};
        EXPECT_EQ(error([&] { manager->invokeWithArgv(b, kNullAtom, 1, one); }), "Error 1001");
        EXPECT_EQ(error([&] { call(b, {one[0]}); }), "Error 1001");
        EXPECT_EQ(error([&] { call(b, {one[0]}); }), "Error 1001");
        uint64_t area[2] = {kNullAtom, 1};
        auto entry = MethodInfo::entryCast<MethodInfo::NativeDoubleEntry>(b->method()->nativeEntry());
        EXPECT_EQ(error([&] { entry(b, 1, area); }), "Error 1001");
    }
    EXPECT_TRUE(g_thunkCalls.empty());
}
