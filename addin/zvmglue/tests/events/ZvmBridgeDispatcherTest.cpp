// A script VM object backed by a legacy peer (a PrintJob on the legacy engine's PrintJob): calls
// from the legacy side into the object's methods and back, netStatus events, and what goes out
// when a method is missing or throws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BridgePeerProcs.h"
#include "LegacyEnginePlayer.h"
#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/events/ZvmBridgeDispatcher.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ZvmBridgeLegacy.h"

namespace {

using namespace stagemovie;

const char* const kJobMovie = R"(
package {
import zorvel.display.Sprite;
import zorvel.printing.PrintJob;
public class Job extends PrintJob {
    public function onStatus(a: *, b: *): * { trace("onStatus", a, b); return a + b; }
    public function fails(): void { throw new Error("bad"); }
}
// The test reads the job through a dynamic property.
public dynamic class Document extends Sprite {
    public function Document() {
        super();
        var job: Job = new Job();
        job.addEventListener("netStatus", function(e: *): void {
            trace("netStatus", e.info.code, e.info.level, e.info.n, e.info.description, e.info.details);
        });
        job.addEventListener("asyncError", function(e: *): void { trace("asyncError", e.errorID, e.error.message); });
        this["job"] = job;
    }
}
}
)";

ZvmBridgeDispatcher* DocumentJob(CorePlayer* player, PlayerZvmCore* core) {
    ZvmObject* document = core->GetDocumentObject(player->RootMovie());
    if (document == nullptr) return nullptr;
    const Atom job = core->toplevel()->getPublicProperty(document->toAtom(), core->internConstantString("job"));
    return atomKind(job) == kObjectType && !atomIsNull(job) ? static_cast<ZvmBridgeDispatcher*>(atomPtr(job)) : nullptr;
}

CorePlayer* LegacyEngine(zvm::GC* gc, const int32_t* clock) {
    return NewLegacyEnginePlayer(gc, clock, [](const std::string&) {});
}

TEST(ZvmBridgeDispatcher, TheLegacySideCallsTheObjectsMethodsAndHearsTheirValues) {
    bool checked = false;
    MovieRun run = Play(
        DocumentMovie(kJobMovie, "Document", 1), 2,
        [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick != 1) return;
            ZvmBridgeDispatcher* job = DocumentJob(player, core);
            ASSERT_NE(job, nullptr);
            ASSERT_TRUE(job->HasPeer());
            EXPECT_EQ(job->legacyClassId(), 111);
            ActionInterpreter* in = job->LegacyEngine();
            ASSERT_NE(in, nullptr);

            // Numbered calls: a Number names its method truncated (9 the orientation's getter, which
            // answers 0 before the job starts; 10 its setter, which answers nothing).
            EXPECT_EQ(core->number(job->InvokeByAtom(core->doubleToAtom(9.9), nullptr, 0)), 0);
            EXPECT_EQ(job->InvokeByAtom(core->doubleToAtom(10.2), nullptr, 0), kUndefinedAtom);
            ArrayObject* none = ArrayClass::newArray(core->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
            EXPECT_EQ(core->number(job->InvokeWithArgsArray(9, none)), 0);

            // A method of the object through its bridge callback function on the peer.
            job->InstallPeerCallback("onStatus");
            ScriptAtom result = job->CallPeerInContext(&CallPeerStatus, 0, nullptr, 0);
            ASSERT_TRUE(result.IsNumber());
            EXPECT_EQ(result.GetNumber(), 5);

            // A variable set on the peer, read by a procedure called with the bridge.
            job->SetPeerVariable("answer", core->intToAtom(42));
            result = job->CallPeerInContext(&ReadPeerAnswer, 0, nullptr, 0);
            ASSERT_TRUE(result.IsNumber());
            EXPECT_EQ(result.GetNumber(), 42);

            // A missing method answers false and sends nothing; one that throws sends asyncError.
            const ScriptAtom args[2] = {ZvmBridgeLegacy::NewNumber(in, 1), ZvmBridgeLegacy::NewString(in, "x")};
            result = ZvmBridgeLegacy::NewNumber(in, 9);
            EXPECT_FALSE(job->InvokeCallback("missing", args, 2, nullptr, &result));
            EXPECT_TRUE(result.IsUndefined());
            EXPECT_TRUE(job->InvokeCallback("onStatus", args, 2, nullptr, &result));
            ASSERT_TRUE(result.IsString());
            EXPECT_EQ(result.GetString16()->text, "1x");
            EXPECT_FALSE(job->InvokeCallback("fails", nullptr, 0, nullptr, nullptr));

            // netStatus from a code and level with pairs, and none for an info that is no object.
            const char* const names[] = {"n", nullptr};
            const Atom values[] = {core->intToAtom(7)};
            job->DispatchNetStatus("NetConnection.Connect.Success", "status", "up", nullptr, nullptr, names, values);
            const ScriptAtom notAnObject = ScriptAtom::FromBoolean(true);
            EXPECT_FALSE(job->DispatchNetStatus(nullptr, nullptr, nullptr, nullptr, &notAnObject, nullptr, nullptr));
            checked = true;
        },
        true, nullptr, {}, LegacyEngine);
    EXPECT_TRUE(checked);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{
                             "-- tick",
                             "onStatus 2 3",
                             "onStatus 1 x",
                             "asyncError 2095 bad",
                             "netStatus NetConnection.Connect.Success status 7 up undefined",
                             "-- tick",
                         }));
}

// A player without the legacy engine makes no peer: every call answers undefined.
TEST(ZvmBridgeDispatcher, WithoutTheLegacyEngineThereIsNoPeer) {
    bool checked = false;
    MovieRun run = Play(
        DocumentMovie(kJobMovie, "Document", 1), 2,
        [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick != 1) return;
            ZvmBridgeDispatcher* job = DocumentJob(player, core);
            ASSERT_NE(job, nullptr);
            EXPECT_FALSE(job->HasPeer());
            EXPECT_EQ(job->LegacyEngine(), nullptr);
            EXPECT_EQ(job->Invoke(1, nullptr, 0), kUndefinedAtom);
            job->InstallPeerCallback("onStatus");
            job->SetPeerVariable("answer", core->intToAtom(1));
            EXPECT_TRUE(job->CallPeerInContext(&ReadPeerAnswer, 0, nullptr, 0).IsUndefined());
            checked = true;
        },
        true);
    EXPECT_TRUE(checked);
    EXPECT_EQ(run.uncaught, 0);
}

}  // namespace
