// Events and the display chain from compiled programs: each scenario is a program that builds a
// small tree of display objects, adds listeners and dispatches, tracing what each listener saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using Lines = std::vector<std::string>;

// The imports and the helper every scenario uses: a tree root > mid > leaf of sprites and a
// helper that traces "label phase currentTarget target" for a listener.
const char* const kPrelude =
    "import zorvel.events.*;\n"
    "import zorvel.display.*;\n"
    "var root = new Sprite(); root.name = \"root\";\n"
    "var mid = new Sprite(); mid.name = \"mid\";\n"
    "var leaf = new Sprite(); leaf.name = \"leaf\";\n"
    "root.addChild(mid); mid.addChild(leaf);\n"
    "function show(label: String, e): void { trace(label, e.eventPhase, e.currentTarget.name, e.target.name); }\n";

struct Scenario {
    const char* name;
    const char* body;
    Lines expected;
};

TEST(EventDispatch, ScenariosThroughTheDisplayChain) {
    const Scenario scenarios[] = {
        {"capture, target and bubble in order; the target's capture listeners stay silent",
         "root.addEventListener(\"x\", function(e): void { show(\"rootC\", e); }, true);\n"
         "mid.addEventListener(\"x\", function(e): void { show(\"midC\", e); }, true);\n"
         "leaf.addEventListener(\"x\", function(e): void { show(\"leafC\", e); }, true);\n"
         "leaf.addEventListener(\"x\", function(e): void { show(\"leafT\", e); });\n"
         "mid.addEventListener(\"x\", function(e): void { show(\"midB\", e); });\n"
         "root.addEventListener(\"x\", function(e): void { show(\"rootB\", e); });\n"
         "trace(leaf.dispatchEvent(new Event(\"x\", true)));\n",
         {"rootC 1 root leaf", "midC 1 mid leaf", "leafT 2 leaf leaf", "midB 3 mid leaf", "rootB 3 root leaf", "true"}},
        {"a non-bubbling event reaches capture listeners and the target only",
         "root.addEventListener(\"x\", function(e): void { show(\"rootC\", e); }, true);\n"
         "leaf.addEventListener(\"x\", function(e): void { show(\"leafT\", e); });\n"
         "root.addEventListener(\"x\", function(e): void { show(\"rootB\", e); });\n"
         "leaf.dispatchEvent(new Event(\"x\"));\n",
         {"rootC 1 root leaf", "leafT 2 leaf leaf"}},
        {"higher priority first, equal priorities in the order added",
         "leaf.addEventListener(\"x\", function(e): void { show(\"first\", e); });\n"
         "leaf.addEventListener(\"x\", function(e): void { show(\"high\", e); }, false, 5);\n"
         "leaf.addEventListener(\"x\", function(e): void { show(\"second\", e); });\n"
         "leaf.addEventListener(\"x\", function(e): void { show(\"low\", e); }, false, -3);\n"
         "leaf.dispatchEvent(new Event(\"x\"));\n",
         {"high 2 leaf leaf", "first 2 leaf leaf", "second 2 leaf leaf", "low 2 leaf leaf"}},
        {"stopPropagation lets the dispatcher's other listeners run but stops bubbling",
         "leaf.addEventListener(\"x\", function(e): void { trace(\"stop\"); e.stopPropagation(); });\n"
         "leaf.addEventListener(\"x\", function(e): void { show(\"other\", e); });\n"
         "mid.addEventListener(\"x\", function(e): void { show(\"midB\", e); });\n"
         "leaf.dispatchEvent(new Event(\"x\", true));\n",
         {"stop", "other 2 leaf leaf"}},
        {"stopImmediatePropagation stops the remaining listeners too",
         "leaf.addEventListener(\"x\", function(e): void { e.stopImmediatePropagation(); trace(\"stopped\"); });\n"
         "leaf.addEventListener(\"x\", function(e): void { show(\"other\", e); });\n"
         "mid.addEventListener(\"x\", function(e): void { show(\"midB\", e); });\n"
         "leaf.dispatchEvent(new Event(\"x\", true));\n",
         {"stopped"}},
        {"stopPropagation in the capture phase ends the dispatch after that dispatcher",
         "mid.addEventListener(\"x\", function(e): void { trace(\"midC\"); e.stopPropagation(); }, true);\n"
         "mid.addEventListener(\"x\", function(e): void { show(\"midC2\", e); }, true);\n"
         "leaf.addEventListener(\"x\", function(e): void { show(\"leafT\", e); });\n"
         "leaf.dispatchEvent(new Event(\"x\", true));\n",
         {"midC", "midC2 1 mid leaf"}},
        {"a listener added during the dispatch waits for the next one; a removed one still runs",
         "var late: Function = function(e): void { show(\"late\", e); };\n"
         "var doomed: Function = function(e): void { show(\"doomed\", e); };\n"
         "leaf.addEventListener(\"x\", function(e): void {\n"
         "    trace(\"adder\"); leaf.addEventListener(\"x\", late); leaf.removeEventListener(\"x\", doomed); });\n"
         "leaf.addEventListener(\"x\", doomed);\n"
         "leaf.dispatchEvent(new Event(\"x\"));\n"
         "trace(\"again\");\n"
         "leaf.dispatchEvent(new Event(\"x\"));\n",
         {"adder", "doomed 2 leaf leaf", "again", "adder", "late 2 leaf leaf"}},
        {"the same listener twice keeps the first priority; phases are separate registrations",
         "var f: Function = function(e): void { show(\"f\", e); };\n"
         "leaf.addEventListener(\"x\", f);\n"
         "leaf.addEventListener(\"x\", f, false, 9);\n"
         "leaf.addEventListener(\"x\", function(e): void { show(\"nine\", e); }, false, 9);\n"
         "root.addEventListener(\"x\", f, true);\n"
         "root.addEventListener(\"x\", f);\n"
         "root.removeEventListener(\"x\", f, true);\n"
         "leaf.dispatchEvent(new Event(\"x\", true));\n"
         "leaf.removeEventListener(\"x\", f);\n"
         "leaf.removeEventListener(\"x\", f);\n"
         "trace(leaf.hasEventListener(\"x\"), mid.hasEventListener(\"x\"), leaf.willTrigger(\"x\"));\n",
         {"nine 2 leaf leaf", "f 2 leaf leaf", "f 3 root leaf", "true false true"}},
        {"removing the last listener leaves nothing to trigger",
         "var f: Function = function(e): void { show(\"f\", e); };\n"
         "mid.addEventListener(\"y\", f);\n"
         "trace(leaf.willTrigger(\"y\"), leaf.hasEventListener(\"y\"));\n"
         "mid.removeEventListener(\"y\", f);\n"
         "trace(leaf.willTrigger(\"y\"), mid.hasEventListener(\"y\"));\n",
         {"true false", "false false"}},
        {"preventDefault works on cancelable events only",
         "leaf.addEventListener(\"x\", function(e): void { e.preventDefault(); trace(e.isDefaultPrevented()); });\n"
         "trace(leaf.dispatchEvent(new Event(\"x\", false, true)));\n"
         "trace(leaf.dispatchEvent(new Event(\"x\", false, false)));\n"
         "trace(leaf.dispatchEvent(new Event(\"nobody\", false, true)));\n",
         {"true", "false", "false", "true", "true"}},
        {"an event dispatched again travels as a copy",
         "var seen;\n"
         "leaf.addEventListener(\"x\", function(e): void { seen = e; });\n"
         "mid.addEventListener(\"x\", function(e): void { trace(e == seen, e.target.name); }, false);\n"
         "var first = new Event(\"x\");\n"
         "leaf.dispatchEvent(first);\n"
         "trace(seen == first);\n"
         "mid.dispatchEvent(first);\n"
         "trace(first.currentTarget.name, first.eventPhase);\n",
         {"true", "false mid", "leaf 2"}},
        {"a dispatcher standing in for a display object walks that object's chain",
         "var proxy = new EventDispatcher(leaf);\n"
         "root.addEventListener(\"x\", function(e): void { show(\"rootC\", e); }, true);\n"
         "proxy.addEventListener(\"x\", function(e): void { trace(\"proxy\", e.target == leaf); });\n"
         "leaf.addEventListener(\"x\", function(e): void { show(\"leaf\", e); });\n"
         "proxy.dispatchEvent(new Event(\"x\"));\n",
         {"rootC 1 root leaf", "proxy true"}},
        {"a plain dispatcher calls its own listeners at target",
         "var d = new EventDispatcher();\n"
         "d.addEventListener(\"x\", function(e): void { trace(e.eventPhase, e.target == d, e.currentTarget == d); });\n"
         "d.addEventListener(\"x\", function(e): void { trace(\"capture\"); }, true);\n"
         "d.dispatchEvent(new Event(\"x\", true));\n",
         {"2 true true"}},
        {"a listener's error is reported and the next listener runs",
         "leaf.addEventListener(\"x\", function(e): void { throw new Error(\"boom\"); });\n"
         "leaf.addEventListener(\"x\", function(e): void { show(\"after\", e); });\n"
         "trace(leaf.dispatchEvent(new Event(\"x\")));\n",
         {"Error: boom", "after 2 leaf leaf", "true"}},
        {"children are reordered, swapped, found and removed by range",
         "var a = new Shape(); a.name = \"a\"; var b = new Shape(); b.name = \"b\";\n"
         "var c = new Shape(); c.name = \"c\";\n"
         "root.addChild(a); root.addChild(b); root.addChild(c);\n"
         "function names(): void {\n"
         "    var s: String = \"\"; for (var i: int = 0; i < root.numChildren; i++) s += root.getChildAt(i).name + \" "
         "\";\n"
         "    trace(s);\n"
         "}\n"
         "root.setChildIndex(c, 0); names();\n"
         "root.swapChildren(a, c); names();\n"
         "root.swapChildrenAt(1, 3); names();\n"
         "root.addChildAt(mid, 0); names();\n"
         "trace(root.getChildIndex(b), root.getChildByName(\"c\") == c, root.getChildByName(\"x\"));\n"
         "try { root.removeChildren(1, 9); } catch (e: RangeError) { trace(e.errorID, root.numChildren); }\n"
         "root.removeChildren(1); names();\n"
         "trace(a.parent, mid.parent == root);\n",
         {"c mid a b ", "a mid c b ", "a b c mid ", "mid a b c ", "2 true null", "2006 4", "mid ", "null true"}},
        {"geometry properties in pixels, fractions and degrees",
         "leaf.x = 10.25; leaf.y = -3; leaf.scaleX = 2; leaf.scaleY = 0.5; leaf.alpha = 0.5;\n"
         "trace(leaf.x, leaf.y, leaf.scaleX, leaf.scaleY, leaf.alpha, leaf.visible);\n"
         "leaf.visible = false; leaf.rotation = 90; leaf.x = NaN;\n"
         "trace(leaf.visible, Math.round(leaf.rotation), leaf.x, leaf.width);\n",
         {"10.25 -3 2 0.5 0.5 true", "false 90 0 0"}},
        {"a mask links both ways and can be taken off",
         "var m = new Shape(); m.name = \"m\";\n"
         "trace(leaf.mask); leaf.mask = m; trace(leaf.mask.name, m.mask);\n"
         "mid.mask = m; trace(leaf.mask, mid.mask == m); mid.mask = null; trace(mid.mask);\n",
         {"null", "m null", "null true", "null"}},
        {"added and removed bubble from the child while it is in the tree",
         "var extra = new Shape(); extra.name = \"extra\";\n"
         "root.addEventListener(\"added\", function(e): void { show(\"added\", e); });\n"
         "root.addEventListener(\"removed\", function(e): void { show(\"removed\", e); });\n"
         "mid.addChild(extra);\n"
         "mid.removeChild(extra);\n"
         "trace(extra.parent == null, mid.numChildren);\n",
         {"added 3 root extra", "removed 3 root extra", "true 1"}},
    };
    for (const Scenario& scenario : scenarios) {
        ScriptRun run = RunPrograms({std::string(kPrelude) + scenario.body});
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.lines, scenario.expected) << scenario.name;
    }
}

TEST(EventDispatch, EventObjectFieldsAndText) {
    ScriptRun run = RunPrograms({
        "import zorvel.events.*;\n"
        "var e = new Event(\"open\", true, false);\n"
        "trace(e.eventPhase, e.target, e.currentTarget, e.bubbles, e.cancelable);\n"
        "e.preventDefault(); trace(e.isDefaultPrevented());\n"
        "trace(e);\n"
        "var c = e.clone(); trace(c.type, c.bubbles, c.cancelable, c == e);\n"
        "trace(new ProgressEvent(\"progress\", false, false, 3, 10));\n"
        "trace(Event.ENTER_FRAME, Event.WINDOWUNPALETTED, EventPhase.BUBBLING_PHASE);\n"
        "trace(EventDispatcher.trimHeaderValue(\" \\t value \\t\"));\n"
        "try { new Event(null); } catch (err: TypeError) { trace(err.errorID); }\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines,
              (Lines{"2 null null true false", "false",
                     "[Event type=\"open\" bubbles=true cancelable=false eventPhase=2]", "open true false false",
                     "[ProgressEvent type=\"progress\" bubbles=false cancelable=false eventPhase=2 "
                     "bytesLoaded=3 bytesTotal=10]",
                     "enterFrame windowUnPaletted 3", "value", "2007"}));
}

TEST(EventDispatch, ErrorEventsNobodyHearsGoToTheConsole) {
    ScriptRun run = RunPrograms({
        "import zorvel.events.*;\n"
        "var d = new EventDispatcher();\n"
        "trace(d.dispatchEvent(new IOErrorEvent(IOErrorEvent.IO_ERROR, false, false, \"gone\", 2032)));\n"
        "d.dispatchEvent(new StatusEvent(StatusEvent.STATUS, false, false, \"Camera.Muted\", \"error\"));\n"
        "d.dispatchEvent(new StatusEvent(StatusEvent.STATUS, false, false, \"Camera.Unmuted\", \"status\"));\n"
        "d.dispatchEvent(new Event(\"plain\"));\n"
        "d.dispatchEvent(new NetStatusEvent(\"netStatus\", false, false, {level: \"error\", code: "
        "\"NetConnection.Call.Failed\"}));\n"
        "d.dispatchEvent(new NetStatusEvent(\"netStatus\", false, false, {level: \"status\", code: "
        "\"NetConnection.Connect.Success\"}));\n"
        "d.dispatchEvent(new NetStatusEvent(\"netStatus\", false, false, null));\n"
        "d.addEventListener(ErrorEvent.ERROR, function(e): void { trace(\"heard\", e.text, e.errorID); });\n"
        "d.dispatchEvent(new ErrorEvent(ErrorEvent.ERROR, false, false, \"boom\", 7));\n"
        "trace(new ErrorEvent(\"error\", false, false, \"x\"), new SecurityErrorEvent(\"securityError\").clone());\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(
        run.lines,
        (Lines{"Error #2044 text=gone", "true", "Error #2044 level=error, code=Camera.Muted",
               "Error #2044 level=error, code=NetConnection.Call.Failed", "heard boom 7",
               "[ErrorEvent type=\"error\" bubbles=false cancelable=false eventPhase=2 text=\"x\"] "
               "[SecurityErrorEvent type=\"securityError\" bubbles=false cancelable=false eventPhase=2 text=\"\"]"}));
}

TEST(EventDispatch, ArgumentErrors) {
    ScriptRun run = RunPrograms({
        std::string(kPrelude) +
            "function check(label: String, f: Function): void {\n"
            "    try { f(); trace(label, \"no error\"); } catch (err: Error) { trace(label, err.errorID); }\n"
            "}\n"
            "check(\"null type\", function(): void { leaf.addEventListener(null, function(e): void { show(\"x\", e); "
            "}); });\n"
            "check(\"null listener\", function(): void { leaf.addEventListener(\"x\", null); });\n"
            "check(\"has null\", function(): void { leaf.hasEventListener(null); });\n"
            "check(\"dispatch null\", function(): void { leaf.dispatchEvent(null); });\n"
            "check(\"frameLabel\", function(): void { leaf.addEventListener(\"frameLabel\", function(e): void { "
            "show(\"x\", e); }); });\n"
            "check(\"self\", function(): void { mid.addChild(mid); });\n"
            "check(\"ancestor\", function(): void { leaf.addChild(root); });\n"
            "check(\"not a child\", function(): void { root.removeChild(leaf); });\n"
            "check(\"index\", function(): void { root.getChildAt(1); });\n"
            "check(\"addAt\", function(): void { root.addChildAt(new Shape(), 2); });\n"
            "trace(leaf.hasEventListener(\"frameLabel\"), root.contains(leaf), leaf.contains(root));\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines,
              (Lines{"null type 2007", "null listener 2007", "has null 2007", "dispatch null 2007", "frameLabel 3722",
                     "self 2024", "ancestor 2150", "not a child 2025", "index 2006", "addAt 2006", "true true false"}));
}

TEST(EventDispatch, WeakListenersGoWithTheirFunction) {
    ScriptRun run = RunPrograms({
        "import zorvel.events.*;\n"
        "class Holder { public static var d; public static var kept: Function; }\n"
        "Holder.d = new EventDispatcher();\n"
        "Holder.kept = function(e): void { trace(\"kept weak\"); };\n"
        "Holder.d.addEventListener(\"x\", Holder.kept, false, 0, true);\n"
        "Holder.d.addEventListener(\"x\", function(e): void { trace(\"strong\"); });\n"
        "Holder.d.addEventListener(\"x\", function(e): void { trace(\"dropped weak\"); }, false, 0, true);\n",
        "import zorvel.events.*;\n"
        "Holder.d.dispatchEvent(new Event(\"x\"));\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"kept weak", "strong"}));
}

}  // namespace

namespace {

// Native code raising events on display objects that scripts made.
// A list long enough to keep an index of its listeners answers as a short one: duplicates of
// functions and of bound methods are refused (at any priority), removals and adds again keep it
// exact, across two programs.
TEST(EventDispatch, LongListenerListsRefuseDuplicatesAndKeepTheirOrder) {
    ScriptRun run = RunPrograms({
        "import zorvel.events.*;\n"
        "class Counter { public var n: int = 0; public function heard(e): void { this.n++; Big.calls++; } }\n"
        "class Big {\n"
        "    public static var d; public static var calls: int = 0;\n"
        "    public static var fs: Array = []; public static var counters: Array = [];\n"
        "    public static function count(): int { Big.calls = 0; Big.d.dispatchEvent(new Event(\"x\"));\n"
        "                                          return Big.calls; } }\n"
        "function counter(): Function { return function(e): void { Big.calls++; }; }\n"
        "Big.d = new EventDispatcher();\n"
        "for (var i: int = 0; i < 60; i++) { Big.fs.push(counter()); Big.d.addEventListener(\"x\", Big.fs[i]); }\n"
        "for (i = 0; i < 60; i++) Big.d.addEventListener(\"x\", Big.fs[i]);\n"
        "Big.d.addEventListener(\"x\", Big.fs[59], false, 3);\n"
        "trace(Big.count());\n"
        "for (i = 0; i < 60; i += 2) Big.d.removeEventListener(\"x\", Big.fs[i]);\n"
        "trace(Big.count());\n"
        "for (i = 0; i < 60; i++) Big.d.addEventListener(\"x\", Big.fs[i]);\n"
        "trace(Big.count());\n"
        "for (i = 0; i < 55; i++) { var c: Counter = new Counter(); Big.counters.push(c);\n"
        "    Big.d.addEventListener(\"x\", c.heard); Big.d.addEventListener(\"x\", c.heard); }\n"
        "trace(Big.count());\n",
        "import zorvel.events.*;\n"
        "for (var i: int = 0; i < 60; i++) Big.d.addEventListener(\"x\", Big.fs[i]);\n"
        "for (i = 0; i < 55; i++) Big.d.addEventListener(\"x\", Big.counters[i].heard);\n"
        "trace(Big.count());\n"
        "for (i = 0; i < 55; i++) Big.d.removeEventListener(\"x\", Big.counters[i].heard);\n"
        "trace(Big.count(), Big.counters[0].n, Big.d.hasEventListener(\"x\"));\n"
        "for (i = 0; i < 60; i++) Big.d.removeEventListener(\"x\", Big.fs[i]);\n"
        "trace(Big.count(), Big.d.hasEventListener(\"x\"));\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"60", "30", "60", "115", "115", "60 2 true", "0 false"}));
}

TEST(EventDispatch, NativeRoutinesBuildEventsOnlyForListeners) {
    std::vector<DisplayObject*> made;
    DisplayObject::SetCreationObserver(
        [](DisplayObject* object, void* context) {
            static_cast<std::vector<DisplayObject*>*>(context)->push_back(object);
        },
        &made);
    std::vector<bool> results;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.size(), 2u);
        DisplayObject* parent = made[0];
        DisplayObject* child = made[1];
        // A broadcast reaches the object's own listeners at target, never its ancestors'.
        child->DispatchBroadcastEvent(core->internConstantString("enterFrame"), nullptr);
        results.push_back(child->DispatchSimpleEvent(core->internConstantString("nobody"), true, true));
        results.push_back(child->DispatchSimpleEvent(core->internConstantString("cancel"), true, true));
        // An I/O error event: heard by the listener, and written to the console when nobody listens.
        child->DispatchIOErrorEvent(core->internConstantString("ioError"), false, false, 2035);
        parent->DispatchIOErrorEvent(core->internConstantString("ioError"), false, false, 2032);
        parent->DispatchStatusEvent(core->internConstantString("status"), false, false,
                                    core->internConstantString("Net.Failed"), core->internConstantString("error"));
        parent->DispatchStatusEvent(core->internConstantString("status"), false, false,
                                    core->internConstantString("Net.Ok"), core->internConstantString("status"));
        child->DispatchErrorEventWithErrorId(core->internConstantString("error"), false, false, nullptr, 1);
        child->DispatchErrorEventWithErrorId(core->internConstantString("error"), false, false,
                                             core->internConstantString("lost"), 9);
        // Counts beyond 31 bits are reported as the largest int, negative ones as 0.
        child->DispatchProgressEvent(core->internConstantString("progress"), true, false, int64_t{3} << 30, -5);
        // To a subtree: the parent, then every object below it, top down.
        parent->DispatchSimpleEventToSubtree(core->internConstantString("walk"), false, false, parent->node());
        results.push_back(parent->GetBroadcastCount(EventListenerTable::kEnterFrame) == 1);
        results.push_back(child->GetBroadcastCount(EventListenerTable::kEnterFrame) == 3);
    };
    ScriptRun run = RunPrograms(
        {"import zorvel.events.*;\nimport zorvel.display.*;\n"
         "var parent = new Sprite(); var child = new Sprite(); parent.addChild(child);\n"
         "parent.addEventListener(\"enterFrame\", function(e): void { trace(\"parent heard\", e.eventPhase); });\n"
         "child.addEventListener(\"enterFrame\", function(e): void { trace(\"child\", e.eventPhase, e.target == "
         "child); });\n"
         "var again = function(e): void { trace(\"again\"); };\n"
         "child.addEventListener(\"enterFrame\", again); child.addEventListener(\"enterFrame\", again, true);\n"
         "parent.addEventListener(\"cancel\", function(e): void { e.preventDefault(); trace(\"cancel\", e.eventPhase); "
         "});\n"
         "parent.addEventListener(\"walk\", function(e): void { trace(\"walk parent\", e.target == parent); });\n"
         "child.addEventListener(\"ioError\", function(e): void { trace(e.errorID, e.text, e is IOErrorEvent); });\n"
         "child.addEventListener(\"walk\", function(e): void { trace(\"walk child\", e.target == child); });\n"
         "parent.addEventListener(\"progress\", function(e): void { trace(e.bytesLoaded, e.bytesTotal, e is "
         "ProgressEvent); });\n"},
        options);
    DisplayObject::SetCreationObserver(nullptr, nullptr);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"child 2 true", "again", "cancel 3", "2035 Error #2035 true",
                                                   "Error #2044 text=Error #2032",
                                                   "Error #2044 level=error, code=Net.Failed", "Error #2044 text=lost",
                                                   "2147483647 0 true", "walk parent true", "walk child true"}));
    EXPECT_EQ(results, (std::vector<bool>{false, true, true, true}));
}

// The player's telemetry as a list of the spans written.
class SpanNames : public zvm::PlayerTelemetry {
public:
    SpanNames() { active = true; }
    uint64_t GetTime() override { return 0; }
    void WriteStringMetric(const char*, const char*) override {}
    void WriteSpan(const char* name, uint64_t, bool) override { names.emplace_back(name); }
    std::vector<std::string> names;
};

// The error, status, timer and output routines: their classes and texts, the console line when
// nobody listens, and an asynchronous error value that is no object stopping the player's script.
TEST(EventDispatch, ErrorStatusTimerAndOutputRoutines) {
    std::vector<DisplayObject*> made;
    DisplayObject::SetCreationObserver(
        [](DisplayObject* object, void* context) {
            static_cast<std::vector<DisplayObject*>*>(context)->push_back(object);
        },
        &made);
    SpanNames spans;
    std::vector<bool> aborted;
    ScriptRunOptions options;
    options.before = [&](PlayerZvmCore* core) { core->player()->telemetry = &spans; };
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.size(), 2u);
        DisplayObject* parent = made[0];
        DisplayObject* child = made[1];
        const auto name = [&](const char* text) { return core->internConstantString(text); };
        child->DispatchSecurityErrorEvent(2048);
        parent->DispatchSecurityErrorEvent(2048);
        ClassClosure* errorClass = core->toplevel()->getBuiltinClass(Toplevel::kErrorClassIndex);
        Atom argv[2] = {errorClass->toAtom(), name("boom")->toAtom()};
        const Atom error = errorClass->construct(1, argv);
        child->DispatchAsyncErrorEvent(name("asyncError"), false, false, 2095, error);
        parent->DispatchAsyncErrorEvent(name("asyncError"), false, false, 2095, error);
        aborted.push_back(core->player()->abortStatus());
        child->DispatchAsyncErrorEvent(name("asyncError"), false, false, 2095, kUndefinedAtom);
        aborted.push_back(core->player()->abortStatus());
        child->DispatchAsyncErrorEvent(name("asyncError"), false, false, 2095, name("thrown text")->toAtom());
        aborted.push_back(core->player()->abortStatus());
        core->player()->SetPlayerAbortStatus(false);
        parent->DispatchAsyncErrorEvent(name("asyncError"), false, false, 2095, kUndefinedAtom);
        aborted.push_back(core->player()->abortStatus());
        parent->DispatchAsyncErrorEvent(name("asyncError"), false, false, 2095, name("thrown text")->toAtom());
        aborted.push_back(core->player()->abortStatus());
        core->player()->SetPlayerAbortStatus(false);
        child->DispatchNetStatusEvent(name("netStatus"), false, false, nullptr);
        parent->DispatchNetStatusEvent(name("netStatus"), false, false, nullptr);
        child->DispatchProgressEvent(name("outputProgress"), false, false, 5, 3);
        child->DispatchTimerEvent(name("timer"), false, false);
        child->DispatchErrorEventById(name("fault"), true, false, 2032);
        core->player()->telemetry = nullptr;
    };
    ScriptRun run = RunPrograms(
        {"import zorvel.events.*;\nimport zorvel.display.*;\n"
         "var parent = new Sprite(); var child = new Sprite(); parent.addChild(child);\n"
         "child.addEventListener(\"securityError\", function(e): void {\n"
         "    trace(\"security\", e.errorID, e.text, e.bubbles, e is SecurityErrorEvent); });\n"
         "child.addEventListener(\"asyncError\", function(e): void {\n"
         "    trace(\"async\", e.errorID, e.text, e.error is Error ? e.error.message : String(e.error),\n"
         "          e is AsyncErrorEvent); });\n"
         "child.addEventListener(\"netStatus\", function(e): void { trace(\"net\", e.info, e is NetStatusEvent); });\n"
         "child.addEventListener(\"outputProgress\", function(e): void {\n"
         "    trace(\"output\", e.bytesPending, e.bytesTotal, e is OutputProgressEvent, e is ProgressEvent); });\n"
         "child.addEventListener(\"timer\", function(e): void { trace(\"timer\", e is TimerEvent); });\n"
         "parent.addEventListener(\"fault\", function(e): void { trace(\"fault\", e.eventPhase, e.errorID, e.text); "
         "});\n"},
        options);
    DisplayObject::SetCreationObserver(nullptr, nullptr);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"security 2048 Error #2048 false true", "Error #2044 text=Error #2048",
                                        "async 2095 Error #2095 boom true", "Error #2044 text=Error #2095",
                                        "async 2095 Error #2095 null true", "net null true", "output 5 3 true false",
                                        "timer true", "fault 3 2032 Error #2032"}));
    // No value is heard with a null error and, unheard, reported nowhere; a value that is no
    // object stops the script.
    EXPECT_EQ(aborted, (std::vector<bool>{false, false, true, false, true}));
    // One span for each dispatcher whose listeners ran.
    EXPECT_EQ(std::count(spans.names.begin(), spans.names.end(), ".as.event"), 8)
        << ::testing::PrintToString(spans.names);
    EXPECT_EQ(spans.nesting, 0);
}

// Input settings of interactive objects: defaults, the tab index's range and change event, and
// what each value makes of the focus rectangle.
TEST(EventDispatch, InteractiveObjectSettings) {
    ScriptRun run = RunPrograms({
        "import zorvel.display.*;\n"
        "import zorvel.events.*;\n"
        "import zorvel.utils.getDefinitionByName;\n"
        "var s = new Sprite();\n"
        "trace(s.mouseEnabled, s.doubleClickEnabled, s.needsSoftKeyboard, s.tabIndex, s.focusRect);\n"
        "s.mouseEnabled = false; s.doubleClickEnabled = true; s.needsSoftKeyboard = true;\n"
        "trace(s.mouseEnabled, s.doubleClickEnabled, s.needsSoftKeyboard);\n"
        // A text field's own keyboard request is not script's to set.
        "var field = new (getDefinitionByName(\"zorvel.text.TextField\"))(); field.needsSoftKeyboard = true;\n"
        "trace(field.needsSoftKeyboard);\n"
        "var changes = 0;\n"
        "s.addEventListener(\"tabIndexChange\", function (e): void { changes++; trace(e.bubbles); });\n"
        "s.tabIndex = 4; s.tabIndex = 4; s.tabIndex = -1;\n"
        "trace(changes, s.tabIndex);\n"
        "try { s.tabIndex = -2; } catch (e: RangeError) { trace(e.errorID, s.tabIndex); }\n"
        "var values = [true, false, null, 5, \"x\", undefined, {}];\n"
        "var seen = [];\n"
        "for (var i = 0; i < values.length; i++) { s.focusRect = values[i]; seen.push(String(s.focusRect)); }\n"
        "trace(seen.join(\" \"));\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"true false false -1 null", "false true true", "false", "true", "true", "2 -1",
                                        "2027 -1", "true false null false false null false"}));
}

// A response's status from the dispatcher's own script method: its header lines become
// URLRequestHeaders (values trimmed, lines without a colon skipped); a listener's error is
// reported as uncaught and the caller goes on.
TEST(EventDispatch, ResponseStatusCarriesItsHeadersAndAddress) {
    ScriptRun run = RunPrograms({
        "import zorvel.events.*;\n"
        "var d = new EventDispatcher();\n"
        "d.addEventListener('httpResponseStatus', function (e): void {\n"
        "    var names = [];\n"
        "    for (var i = 0; i < e.responseHeaders.length; i++)\n"
        "        names.push(e.responseHeaders[i].name + '=' + e.responseHeaders[i].value + '.');\n"
        "    trace(e.type, e.status, e.redirected, e.responseURL, e.bubbles, e.cancelable, names.join(' '));\n"
        "    throw new Error('listener');\n"
        "});\n"
        "d.dispatchHttpStatusEvent(302, true, 'http://b.example/x',\n"
        "    'Content-Type: text/plain \\r\\nbroken line\\r\\nX-Empty:\\r\\nX-Time:\\t10:20 \\t');\n"
        "trace('after', EventDispatcher.trimHeaderValue(' \\t a b \\t'));\n"
        "var copy = new HTTPStatusEvent('httpStatus', false, false, 404, true);\n"
        "copy.responseURL = 'u';\n"
        "var again = copy.clone();\n"
        "trace(again.status, again.redirected, again.responseURL, again.responseHeaders.length);\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"httpResponseStatus 302 true http://b.example/x false false "
                                "Content-Type=text/plain. X-Empty=. X-Time=10:20.",
                                "Error: listener", "after a b", "404 true u 0"}));
}

TEST(EventDispatch, ARedirectIsAnotherAddressThanTheOneAskedQueryAside) {
    const struct {
        const char* request;
        const char* response;
        bool redirected;
    } rows[] = {
        {"http://a.example/m.dwz", "http://a.example/m.dwz", false},
        {"http://a.example/m.dwz?x=1", "http://a.example/m.dwz?x=2", false},
        {"http://a.example/m.dwz", "http://b.example/m.dwz", true},
        {"http://a.example/m.dwz?to=b", "http://a.example/n.dwz?to=b", true},
        {nullptr, "http://a.example/m.dwz", false},
        {"http://a.example/m.dwz", nullptr, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(EventDispatcherObject::IsRedirectedURL(row.request, row.response), row.redirected)
            << (row.request != nullptr ? row.request : "null") << " "
            << (row.response != nullptr ? row.response : "null");
}

// A LoaderInfo is shared by both sides of a load: asked by code of another domain, hasEventListener
// and willTrigger leave out the listeners the first domain's code added (its capture listeners
// still count); its own code and a plain dispatcher see them all.
TEST(EventDispatch, ALoaderInfoShowsOnlyTheListenersTheAskingCodeMayAccess) {
    SecurityContext* owner = nullptr;
    SecurityContext* guest = nullptr;
    ScriptRunOptions options;
    options.collectBetween = false;
    options.beforeEach = [&](PlayerZvmCore* core, size_t index) {
        if (owner == nullptr) {
            SecurityContextTable& table = core->player()->SecurityContexts();
            owner = table.CreateContext("http://owner.example/a.dwz", 12, true, SecurityContextTable::kNetworkDefault,
                                        nullptr);
            guest = table.CreateContext("http://guest.example/b.dwz", 12, true, SecurityContextTable::kNetworkDefault,
                                        nullptr);
        }
        core->SetContentSecurityContext(index == 1 ? guest : owner);
    };
    ScriptRun run = RunPrograms(
        {
            "package { public class Shared { public static var info: Object; public static var plain: Object; } }\n"
            "import zorvel.display.Loader;\n"
            "import zorvel.events.EventDispatcher;\n"
            "Shared.info = new Loader().contentLoaderInfo;\n"
            "Shared.info.addEventListener('complete', function (e): void {});\n"
            "Shared.info.addEventListener('open', function (e): void {}, true);\n"
            "Shared.plain = new EventDispatcher();\n"
            "Shared.plain.addEventListener('complete', function (e): void {});\n"
            "trace('owner', Shared.info.hasEventListener('complete'), Shared.info.willTrigger('complete'));\n",
            "import zorvel.utils.getDefinitionByName;\n"
            "var shared: Object = getDefinitionByName('Shared');\n"
            "trace('guest', shared.info.hasEventListener('complete'), shared.info.willTrigger('complete'),\n"
            "      shared.info.hasEventListener('open'), shared.plain.hasEventListener('complete'));\n"
            "shared.info.addEventListener('complete', function (e): void {});\n"
            "trace('guest added', shared.info.hasEventListener('complete'));\n",
            "import zorvel.utils.getDefinitionByName;\n"
            "trace('owner again', getDefinitionByName('Shared').info.hasEventListener('complete'));\n",
        },
        options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines,
              (Lines{"owner true true", "guest false false true true", "guest added true", "owner again true"}));
}

// A display object's listener that dispatches its own event again goes as deep as a nested
// player's limit, 175; the dispatch past it raises Error 2094 once. (The main player's 256 levels
// of script and dispatch take more machine stack than a sanitized build's frames leave: the
// engine's own stack guard ends such a run first. A movie's script-limits setting is checked with
// the stage's movies.)
TEST(EventDispatch, NestedDispatchesStopAtThePlayersRecursionLimit) {
    {
        ScriptRunOptions options;
        options.mainPlayer = false;
        ScriptRun run = RunPrograms(
            {
                "import zorvel.display.Sprite;\n"
                "import zorvel.events.Event;\n"
                "var s = new Sprite();\n"
                "var depth = 0;\n"
                "var deepest = 0;\n"
                "s.addEventListener('again', function (e): void {\n"
                "    depth++;\n"
                "    if (depth > deepest) deepest = depth;\n"
                "    try { s.dispatchEvent(new Event('again')); } catch (err: Error) { trace('refused', err.errorID, "
                "depth); }\n"
                "    depth--;\n"
                "});\n"
                "s.dispatchEvent(new Event('again'));\n"
                "trace(deepest, depth);\n",
            },
            options);
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.lines, (Lines{"refused 2094 175", "175 0"}));
    }
}

}  // namespace
