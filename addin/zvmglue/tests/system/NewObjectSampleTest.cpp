// NewObjectSample: script's own sample reads undefined and 0; a sampled object is read with the
// size recorded for it, or its own allocation's size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "vm/builtin/NewObjectSampleNatives.h"
#include "vm/core/ClassClosure.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCRoot.h"
#include "zvmbuiltinNatives.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using Lines = std::vector<std::string>;

constexpr double kGivenSize = 64;

}  // namespace

TEST(NewObjectSample, ASampleReadsItsObjectAndItsRecordedOrOwnSize) {
    bool checked = false;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore* core) {
        ClassClosure* cls = core->toplevel()->getBuiltinClass(zvmbuiltin::kNewObjectSampleClassId);
        ASSERT_NE(cls, nullptr);
        ZvmObject* held[3] = {cls->constructNoArgs(), cls->constructNoArgs(), cls->constructNoArgs()};
        zvm::GCRoot root(core->gc(), held, sizeof held);
        auto* target = static_cast<NewObjectSampleObject*>(held[0]);
        auto* measured = static_cast<NewObjectSampleObject*>(held[1]);
        auto* given = static_cast<NewObjectSampleObject*>(held[2]);
        measured->SetSampled(target, 0);
        given->SetSampled(target, kGivenSize);
        EXPECT_EQ(measured->object(), target->toAtom());
        // Without a recorded size the object's own allocation answers.
        EXPECT_GE(measured->size(), static_cast<double>(sizeof(NewObjectSampleObject)));
        EXPECT_EQ(given->size(), kGivenSize);
        measured->SetSampled(nullptr, 0);
        EXPECT_EQ(measured->object(), kUndefinedAtom);
        EXPECT_EQ(measured->size(), 0);
        checked = true;
    };
    ScriptRun run = RunPrograms({"import zorvel.sampler.NewObjectSample;\n"
                                 "var s: NewObjectSample = new NewObjectSample();\n"
                                 "trace(s.object === undefined, s.size);\n"},
                                options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"true 0"}));
    EXPECT_TRUE(checked);
}
