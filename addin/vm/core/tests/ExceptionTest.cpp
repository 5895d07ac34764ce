// Throwing and catching by long jump: nested frames with their method frames and scanned stack
// segments restored, rethrows outward, exit exceptions past every handler, handler ranges, the
// telemetry record of a throw, error messages and stack traces.

#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/ExceptionHandlerTable.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/StackTrace.h"
#include "vm/core/Traits.h"
#include "vm/core/testing/TestToplevel.h"

namespace {

// What one throw reported; a test's own observer.
class RecordingSink : public CoreTelemetrySink {
public:
    bool isActive() const override { return active; }
    void recordText(const char* name, const char* utf8) override { records.push_back(std::string(name) + "|" + utf8); }
    bool active = false;
    std::vector<std::string> records;
};

void* segmentTop(zvm::GC* gc) {
    zvm::GCAllocaToken token;
    gc->allocaPush(0, token);
    return token.top;
}

class ExceptionTest : public CoreFixture {
protected:
    void TearDown() override {
        core()->setCurrentMethodFrame(nullptr);
        core()->setTelemetrySink(nullptr);
        CoreFixture::TearDown();
    }
    MethodInfo* method(const char* name) {
        String* text = keep(core()->newStringLatin1(name));
        auto* info = new (gc(), zvm::kGCZero) MethodInfo();
        info->setName(text);
        return info;
    }

    // Pushes a method frame and scanned scratch memory, then throws value from inside.
    [[gnu::noinline]] void deepThrow(Atom value, MethodBinding* env) {
        MethodFrame frame;
        frame.envOrContext = reinterpret_cast<uintptr_t>(env);
        frame.next = core()->currentMethodFrame();
        core()->setCurrentMethodFrame(&frame);
        zvm::GCAllocaToken token;
        // Larger than a segment: a new one is pushed and must be popped by the catch.
        gc()->allocaPush(4000, token);
        core()->throwAtom(value);
    }

    // The inner level: catches, checks the restore, and rethrows outward.
    [[gnu::noinline]] void innerLevel(MethodBinding* env, Atom value, int* innerCaught) {
        MethodFrame mine;
        mine.envOrContext = reinterpret_cast<uintptr_t>(env);
        mine.next = core()->currentMethodFrame();
        core()->setCurrentMethodFrame(&mine);
        void* top = segmentTop(gc());
        ExceptionFrame frame;
        frame.beginTry(core());
        if (setjmp(frame.jumpBuffer) == 0) {
            deepThrow(value, env);
            frame.endTry();
        } else {
            frame.beginCatch();
            ++*innerCaught;
            EXPECT_EQ(core()->currentMethodFrame(), &mine);
            EXPECT_EQ(segmentTop(gc()), top);
            EXPECT_EQ(core()->currentExceptionFrame(), frame.previous);
            Exception* e = core()->pendingException();
            core()->throwException(e);
        }
    }
};

TEST_F(ExceptionTest, NestedFramesRestoreAndRethrowOutward) {
    MethodBinding* env = newTestBinding(core(), method("thrower"), nullptr, nullptr, nullptr);
    String* boom = keep(latin1("boom"));
    volatile int outerCaught = 0;
    int innerCaught = 0;
    void* top = segmentTop(gc());
    ExceptionFrame outer;
    outer.beginTry(core());
    EXPECT_EQ(core()->stackBaseCalls, 1);
    if (setjmp(outer.jumpBuffer) == 0) {
        innerLevel(env, boom->toAtom(), &innerCaught);
        outer.endTry();
    } else {
        outer.beginCatch();
        outerCaught = outerCaught + 1;
    }
    EXPECT_EQ(outerCaught, 1);
    EXPECT_EQ(innerCaught, 1);
    // Only the outermost frame asked for the stack base.
    EXPECT_EQ(core()->stackBaseCalls, 1);
    EXPECT_EQ(core()->lastCatchKind, ExceptionFrame::kDefaultCatchAction);
    EXPECT_EQ(core()->currentMethodFrame(), nullptr);
    EXPECT_EQ(core()->currentExceptionFrame(), nullptr);
    EXPECT_EQ(segmentTop(gc()), top);
    EXPECT_EQ(core()->pendingException()->value(), boom->toAtom());

    // A frame that ends normally restores the same state and disarms once.
    ExceptionFrame quiet;
    quiet.beginTry(core());
    if (setjmp(quiet.jumpBuffer) == 0) {
        zvm::GCAllocaToken token;
        gc()->allocaPush(64, token);
        quiet.endTry();
        quiet.endTry();
    }
    EXPECT_FALSE(quiet.armed());
    EXPECT_EQ(segmentTop(gc()), top);
    EXPECT_EQ(core()->currentExceptionFrame(), nullptr);
}

TEST_F(ExceptionTest, HandlersCoverEndExclusiveRangesAndExitExceptionsPassThem) {
    ExceptionHandlerTable* table = ExceptionHandlerTable::create(gc(), 3);
    zvm::GCRoot root(gc(), &table, sizeof table);
    auto* pool = new (gc(), zvm::kGCZero) AbcPool(core(), true, 0);
    Traits* typed = Traits::newTraits(pool, nullptr, 32, 0, nullptr, Traits::kNoAbcTraits);
    // The thrown string is no Number.
    typed->setBuiltinType(kBuiltinNumber);
    table->setHandler(0, typed, nullptr, 100, 10, 20);
    table->setHandler(1, nullptr, nullptr, 200, 10, 20);
    table->setHandler(2, nullptr, nullptr, 300, 15, 30);
    Atom text = latin1("thrown")->toAtom();
    auto* thrown = new (gc()) Exception(text);
    zvm::GCRoot thrownRoot(gc(), &thrown, sizeof thrown);
    struct Case {
        uint32_t pc;
        int32_t index;
    } cases[] = {{9, -1}, {10, 1}, {19, 1}, {20, 2}, {29, 2}, {30, -1}};
    for (const Case& c : cases) {
        int32_t index = 99;
        const ExceptionHandler* h = core()->findExceptionHandlerNoRethrow(table, c.pc, thrown, &index);
        EXPECT_EQ(index, c.index) << c.pc;
        EXPECT_EQ(h != nullptr, c.index >= 0) << c.pc;
    }
    // Once its type admits the value the typed handler, first in the table, wins.
    typed->setBuiltinType(kBuiltinString);
    int32_t index = -1;
    core()->findExceptionHandlerNoRethrow(table, 12, thrown, &index);
    EXPECT_EQ(index, 0);

    thrown->setFlags(Exception::kExitException);
    for (uint32_t pc : {10u, 15u, 25u}) {
        EXPECT_EQ(core()->findExceptionHandlerNoRethrow(table, pc, thrown, &index), nullptr);
        EXPECT_EQ(index, -1);
    }
    // No handler: the same exception goes on to the next frame.
    volatile bool rethrown = false;
    ExceptionFrame frame;
    frame.beginTry(core());
    if (setjmp(frame.jumpBuffer) == 0) {
        core()->findExceptionHandler(table, 12, thrown);
        frame.endTry();
    } else {
        frame.beginCatch();
        rethrown = core()->pendingException() == thrown;
    }
    EXPECT_TRUE(rethrown);
}

TEST_F(ExceptionTest, TelemetryRecordsThrowsUnlessQuiet) {
    RecordingSink sink;
    core()->setTelemetrySink(&sink);
    MethodBinding* env = newTestBinding(core(), method("caller"), nullptr, nullptr, nullptr);
    MethodFrame frame;
    frame.envOrContext = reinterpret_cast<uintptr_t>(env);
    core()->setCurrentMethodFrame(&frame);
    auto throwOnce = [&](bool active, uint32_t flags) {
        sink.active = active;
        Atom text = latin1("bad")->toAtom();
        auto* e = new (gc()) Exception(text);
        e->setFlags(flags);
        ExceptionFrame ef;
        ef.beginTry(core());
        if (setjmp(ef.jumpBuffer) == 0) {
            core()->throwException(e);
        } else {
            ef.beginCatch();
        }
    };
    throwOnce(false, 0);
    EXPECT_TRUE(sink.records.empty());
    throwOnce(true, Exception::kQuiet);
    EXPECT_TRUE(sink.records.empty());
    throwOnce(true, 0);
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0], ".as.exception|bad\ncaller\n");
    // The catch restored the frame chain it found.
    EXPECT_EQ(core()->currentMethodFrame(), &frame);
}

TEST_F(ExceptionTest, ErrorMessagesAndErrorsByClass) {
    EXPECT_TRUE(core()->getErrorMessage(1009)->equalsLatin1("Error #1009"));
    EXPECT_TRUE(core()->toErrorString(intToAtomFast(3))->equals(*core()->emptyString()));
    // Without an error class (no toplevel yet) the message itself is thrown.
    volatile Atom caught = 0;
    ExceptionFrame frame;
    frame.beginTry(core());
    if (setjmp(frame.jumpBuffer) == 0) {
        core()->throwErrorV(nullptr, 2007);
    } else {
        frame.beginCatch();
        caught = core()->pendingException()->value();
    }
    EXPECT_TRUE(static_cast<String*>(atomPtr(caught))->equalsLatin1("Error #2007"));
}

TEST_F(ExceptionTest, StackTracesFollowTheContentVersion) {
    auto* userPool = new (gc(), zvm::kGCZero) AbcPool(core(), false, 0);
    zvm::GCRoot poolRoot(gc(), &userPool, sizeof userPool);
    MethodInfo* outerMethod = method("outer");
    MethodInfo* innerMethod = method("inner");
    outerMethod->setPool(userPool);
    innerMethod->setPool(userPool);
    CompatFlags before9(8), from9(9);
    ExecContext oldContent{&before9, 0}, newContent{&from9, 0};
    AbcScope* oldScope = AbcScope::create(userPool, &oldContent);
    AbcScope* newScope = AbcScope::create(userPool, &newContent);
    auto binding = [&](MethodInfo* m, AbcScope* scope) {
        return reinterpret_cast<uintptr_t>(newTestBinding(core(), m, scope, nullptr, nullptr));
    };
    uintptr_t oldEnvs[2] = {binding(outerMethod, oldScope), binding(innerMethod, oldScope)};
    uintptr_t newEnvs[2] = {binding(outerMethod, newScope), binding(innerMethod, newScope)};
    MethodFrame outer, marker, inner;
    outer.envOrContext = oldEnvs[0];
    marker.envOrContext = 1;
    marker.next = &outer;
    inner.envOrContext = oldEnvs[1];
    inner.next = &marker;
    core()->setCurrentMethodFrame(&inner);
    EXPECT_EQ(core()->newStackTrace(), nullptr);
    outer.envOrContext = newEnvs[0];
    inner.envOrContext = newEnvs[1];
    StackTrace* trace = core()->newStackTrace();
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->depth(), 2);
    EXPECT_TRUE(trace->format(core())->equalsLatin1("\tat inner()\n\tat outer()"));

    // A debugger's call stack is copied whatever the version.
    outer.envOrContext = oldEnvs[0];
    inner.envOrContext = oldEnvs[1];
    String* file = core()->internConstantString("a.zs");
    String* pseudo = core()->internConstantString("[pseudo]");
    DebuggerCallStackNode third{outerMethod, nullptr, file, 7, 0x5A, nullptr};
    DebuggerCallStackNode second{nullptr, pseudo, file, 5, 0x77, &third};
    DebuggerCallStackNode first{innerMethod, nullptr, nullptr, 3, 0, &second};
    core()->setDebuggerCallStack(&first);
    trace = core()->newStackTrace();
    core()->setDebuggerCallStack(nullptr);
    ASSERT_NE(trace, nullptr);
    ASSERT_EQ(trace->depth(), 3);
    // Methods keep their file and debugger word; a pseudo-frame is the marker 1 with its name.
    EXPECT_EQ(trace->element(0).method, reinterpret_cast<uintptr_t>(innerMethod));
    EXPECT_EQ(trace->element(0).line, 3);
    EXPECT_EQ(trace->element(1).method, StackTrace::kNoMethod);
    EXPECT_EQ(trace->element(1).file, pseudo);
    EXPECT_EQ(trace->element(1).line, 5);
    EXPECT_EQ(trace->element(1).debuggerWord, 0u);
    EXPECT_EQ(trace->element(2).method, reinterpret_cast<uintptr_t>(outerMethod));
    EXPECT_EQ(trace->element(2).file, file);
    EXPECT_EQ(trace->element(2).debuggerWord, 0x5Au);
}

using ExceptionDeathTest = ExceptionTest;

TEST_F(ExceptionDeathTest, AThrowWithNoFrameStops) {
    EXPECT_DEATH(core()->throwAtom(intToAtomFast(1)), "no exception frame");
}

}  // namespace
