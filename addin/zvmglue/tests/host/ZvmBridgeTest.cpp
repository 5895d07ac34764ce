// Values between the script VM and the legacy engine: objects met twice and cycles, arrays both
// ways, what is left out, peers, and the identity table's growth and shrinking.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "BridgeLegacySide.h"
#include "ScriptRunner.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/DateObject.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ZvmBridge.h"

namespace {

// Runs the check inside a booted engine with a legacy interpreter beside it.
void WithEngines(const std::function<void(Toplevel*, BridgeLegacySide&)>& check) {
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore* core) {
        BridgeLegacySide legacy;
        check(core->toplevel(), legacy);
    };
    ScriptRun run = RunPrograms({"trace('up');\n"}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, std::vector<std::string>{"up"});
}

Atom Name(Toplevel* top, const char* name) { return top->core()->internStringUTF8(name)->toAtom(); }

std::string Text(Toplevel* top, Atom value) {
    String* s = top->core()->string(value);
    StringUtf8Buffer buffer(s);
    return std::string(buffer.c_str(), static_cast<size_t>(buffer.length()));
}

TEST(ZvmBridge, APrimitiveKeepsItsValueBothWays) {
    WithEngines([](Toplevel* top, BridgeLegacySide& side) {
        ActionInterpreter* in = side.in();
        ZvmCore* core = top->core();
        const std::string text = "caf\xc3\xa9 \xe2\x82\xac";
        const Atom values[] = {core->intToAtom(-7), core->doubleToAtom(2.5),
                               core->newStringUTF8(text.c_str())->toAtom(), kTrueAtom, kFalseAtom};
        for (Atom v : values) {
            const ScriptAtom legacy = ZvmBridge::ToZvm1Atom(top, in, v, nullptr);
            const Atom back = ZvmBridge::ToRuz2Atom(top, in, legacy);
            if (atomKind(v) == kStringType) {
                ASSERT_TRUE(legacy.IsString());
                EXPECT_EQ(legacy.GetString16()->text, text);
                EXPECT_EQ(Text(top, back), text);
            } else if (atomKind(v) == kBooleanType) {
                EXPECT_EQ(back, v);
            } else {
                EXPECT_EQ(legacy.GetNumber(), core->number(v));
                EXPECT_EQ(core->number(back), core->number(v));
            }
        }
        EXPECT_TRUE(ZvmBridge::ToZvm1Atom(top, in, kNullAtom, nullptr).IsNull());
        EXPECT_TRUE(ZvmBridge::ToZvm1Atom(top, in, kUndefinedAtom, nullptr).IsUndefined());
        EXPECT_EQ(ZvmBridge::ToRuz2Atom(top, in, ScriptAtom::Null()), kNullAtom);
        EXPECT_EQ(ZvmBridge::ToRuz2Atom(top, in, ScriptAtom::Undefined()), kUndefinedAtom);
    });
}

TEST(ZvmBridge, DeepConversionKeepsCyclesAndMakesArraysPlainObjects) {
    WithEngines([](Toplevel* top, BridgeLegacySide& side) {
        ActionInterpreter* in = side.in();
        ZvmCore* core = top->core();
        ZvmObject* o = top->objectClass()->constructNoArgs();
        ZvmObject* shared = top->objectClass()->constructNoArgs();
        shared->setAtomProperty(Name(top, "n"), core->intToAtom(3));
        ArrayObject* list = ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
        list->set(0, core->newStringUTF8("a")->toAtom());
        list->set(1, shared->toAtom());
        o->setAtomProperty(Name(top, "self"), o->toAtom());
        o->setAtomProperty(Name(top, "first"), shared->toAtom());
        o->setAtomProperty(Name(top, "list"), list->toAtom());
        ZvmConversionTable table;
        const ScriptAtom legacy = ZvmBridge::ToZvm1Atom(top, in, o->toAtom(), &table);
        ASSERT_TRUE(legacy.IsObject());
        // One legacy object per VM object: the cycle and the object met twice.
        EXPECT_EQ(side.Member(legacy, "self").GetObject(), legacy.GetObject());
        const ScriptAtom first = side.Member(legacy, "first");
        ASSERT_TRUE(first.IsObject());
        EXPECT_EQ(side.Member(first, "n").GetNumber(), 3);
        const ScriptAtom copied = side.Member(legacy, "list");
        ASSERT_TRUE(copied.IsObject());
        EXPECT_FALSE(BridgeLegacySide::IsArray(copied));
        EXPECT_EQ(side.Member(copied, "0").GetString16()->text, "a");
        EXPECT_EQ(side.Member(copied, "1").GetObject(), first.GetObject());
        EXPECT_EQ(table.Count(), 3u);
    });
}

TEST(ZvmBridge, LegacyArraysAndObjectsBecomeVmOnesWithoutHiddenMembersOrNativeFunctions) {
    WithEngines([](Toplevel* top, BridgeLegacySide& side) {
        ActionInterpreter* in = side.in();
        ZvmCore* core = top->core();
        ScriptObject* object = side.NewObject();
        ScriptObject* array = side.NewArray({side.Number(1), ScriptAtom::FromObjectPtr(object), side.String("z")});
        side.Add(object, "items", ScriptAtom::FromObjectPtr(array));
        side.Add(object, "again", ScriptAtom::FromObjectPtr(object));
        side.Add(object, "hidden", side.Number(5), true);
        side.Add(object, "native", side.NativeFunction());
        const Atom vm = ZvmBridge::ToRuz2Atom(top, in, ScriptAtom::FromObjectPtr(object));
        ASSERT_EQ(atomKind(vm), kObjectType);
        auto* made = static_cast<ZvmObject*>(atomPtr(vm));
        EXPECT_EQ(made->getAtomProperty(Name(top, "again")), vm);
        EXPECT_EQ(made->getAtomProperty(Name(top, "hidden")), kUndefinedAtom);
        EXPECT_EQ(made->getAtomProperty(Name(top, "native")), kUndefinedAtom);
        const Atom items = made->getAtomProperty(Name(top, "items"));
        auto* list = dynamic_cast<ArrayObject*>(static_cast<ZvmObject*>(atomPtr(items)));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->getLengthProperty(), 3u);
        EXPECT_EQ(core->number(list->get(0)), 1);
        EXPECT_EQ(list->get(1), vm);
        EXPECT_EQ(Text(top, list->get(2)), "z");
    });
}

// A legacy Date becomes a VM Date of its time clipped as VM Dates clip it; one Date met twice is
// one VM Date.
TEST(ZvmBridge, LegacyDatesBecomeVmDatesOfTheirClippedTime) {
    WithEngines([](Toplevel* top, BridgeLegacySide& side) {
        ActionInterpreter* in = side.in();
        const auto timeOf = [&](ScriptAtom legacy) {
            const Atom vm = ZvmBridge::ToRuz2Atom(top, in, legacy);
            auto* date =
                atomKind(vm) == kObjectType ? dynamic_cast<DateObject*>(static_cast<ZvmObject*>(atomPtr(vm))) : nullptr;
            EXPECT_NE(date, nullptr);
            return date != nullptr ? date->date().time() : -1.0;
        };
        EXPECT_EQ(timeOf(side.Date(1.5e12 + 0.75)), 1.5e12);
        EXPECT_EQ(timeOf(side.Date(-2.5)), -2);
        EXPECT_EQ(timeOf(side.Date(8.64e15)), 8.64e15);
        EXPECT_TRUE(std::isnan(timeOf(side.Date(8.64e15 + 1))));
        EXPECT_TRUE(std::isnan(timeOf(side.Date(NAN))));
        // Not script-only: it stands for what script reaches.
        ScriptObject* holder = side.NewObject();
        const ScriptAtom when = side.Date(86400000);
        side.Add(holder, "start", when);
        side.Add(holder, "again", when);
        const Atom vm = ZvmBridge::ToRuz2Atom(top, in, ScriptAtom::FromObjectPtr(holder));
        auto* made = static_cast<ZvmObject*>(atomPtr(vm));
        const Atom start = made->getAtomProperty(Name(top, "start"));
        EXPECT_NE(dynamic_cast<DateObject*>(static_cast<ZvmObject*>(atomPtr(start))), nullptr);
        EXPECT_EQ(made->getAtomProperty(Name(top, "again")), start);
    });
}

TEST(ZvmBridge, AShallowObjectIsAPeerThatConvertsBackToItself) {
    WithEngines([](Toplevel* top, BridgeLegacySide& side) {
        ActionInterpreter* in = side.in();
        ZvmCore* core = top->core();
        ZvmObject* o = top->objectClass()->constructNoArgs();
        o->setAtomProperty(Name(top, "k"), core->intToAtom(7));
        const ScriptAtom proxy = ZvmBridge::ToZvm1Atom(top, in, o->toAtom(), nullptr);
        ASSERT_TRUE(proxy.IsObject());
        EXPECT_EQ(BridgeLegacySide::Type(proxy), kLegacyObjectBridged);
        EXPECT_EQ(BridgeLegacySide::VariableCount(proxy), 0u);
        o = nullptr;
        // The peer lives as long as its legacy object does, through collections.
        core->gc()->collect();
        core->gc()->collect();
        ZvmObject* peer = ZvmBridge::PeerOf(proxy.GetObject());
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(core->number(peer->getAtomProperty(Name(top, "k"))), 7);
        EXPECT_EQ(ZvmBridge::ToRuz2Atom(top, in, proxy), peer->toAtom());
    });
}

TEST(ZvmBridge, NestingDeeperThanTheLimitEndsInUndefined) {
    WithEngines([](Toplevel* top, BridgeLegacySide& side) {
        ActionInterpreter* in = side.in();
        ScriptObject* root = side.NewObject();
        ScriptObject* at = root;
        for (int32_t i = 0; i < 100000; ++i) {
            ScriptObject* next = side.NewObject();
            side.Add(at, "next", ScriptAtom::FromObjectPtr(next));
            at = next;
        }
        Atom vm = ZvmBridge::ToRuz2Atom(top, in, ScriptAtom::FromObjectPtr(root));
        int32_t depth = 0;
        while (atomKind(vm) == kObjectType && !atomIsNull(vm)) {
            vm = static_cast<ZvmObject*>(atomPtr(vm))->getAtomProperty(Name(top, "next"));
            ++depth;
        }
        EXPECT_EQ(depth, ZvmBridge::kMaxDepth);
        EXPECT_EQ(vm, kUndefinedAtom);
    });
}

// ZVM1Movie is a display object that only the player makes: script that names the type loads and
// runs, and its own new raises ArgumentError 2012.
TEST(ZvmBridge, AZvm1MovieIsADisplayObjectOnlyThePlayerMakes) {
    ScriptRun run =
        RunPrograms({"import zorvel.display.DisplayObject;\n"
                     "import zorvel.display.Sprite;\n"
                     "import zorvel.display.ZVM1Movie;\n"
                     "try { new ZVM1Movie(); trace('made'); } catch (e: ArgumentError) { trace(e.errorID); }\n"
                     "var shown: DisplayObject = new Sprite();\n"
                     "trace(shown is ZVM1Movie, shown as ZVM1Movie);\n"
                     "trace(ZVM1Movie.prototype.constructor == ZVM1Movie);\n"});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"2012", "false null", "true"}));
}

// VM objects handed across, shallow (a peer) and deep (copies of their members), then dropped:
// thousands of rounds leave next to nothing once the legacy engine collects, and one stored where
// script reaches it stays whole.
TEST(ZvmBridge, LegacyObjectsMadeFromVmValuesGoOnceDropped) {
    constexpr int kRounds = 2000;
    constexpr size_t kKeptAtMost = kRounds / 4;
    WithEngines([&](Toplevel* top, BridgeLegacySide& side) {
        ActionInterpreter* in = side.in();
        ScriptHeap& heap = side.Heap();
        heap.SetMinCollectBytes(2048);
        ZvmCore* core = top->core();
        ZvmObject* o = top->objectClass()->constructNoArgs();
        ZvmObject* inner = top->objectClass()->constructNoArgs();
        inner->setAtomProperty(Name(top, "n"), core->intToAtom(3));
        o->setAtomProperty(Name(top, "inner"), inner->toAtom());
        ScriptObject* holder = side.NewObject();
        const size_t before = heap.ObjectCount();
        const size_t collectionsBefore = heap.Collections();
        for (int i = 0; i < kRounds; ++i) {
            ZvmConversionTable table;
            EXPECT_TRUE(ZvmBridge::ToZvm1Atom(top, in, o->toAtom(), &table).IsObject());
            EXPECT_TRUE(ZvmBridge::ToZvm1Atom(top, in, o->toAtom(), nullptr).IsObject());
            side.RunEmptyBlock();
        }
        EXPECT_GE(heap.Collections(), collectionsBefore + 3);
        const size_t kept = heap.ObjectsKeptByLastCollection();
        EXPECT_LT(kept, before + kKeptAtMost) << kept - before << " objects kept";
        side.Add(holder, "peer", ZvmBridge::ToZvm1Atom(top, in, o->toAtom(), nullptr));
        const size_t collectionsAfter = heap.Collections();
        for (int i = 0; heap.Collections() < collectionsAfter + 2 && i < kRounds; ++i) {
            EXPECT_TRUE(ZvmBridge::ToZvm1Atom(top, in, o->toAtom(), nullptr).IsObject());
            side.RunEmptyBlock();
        }
        EXPECT_GE(heap.Collections(), collectionsAfter + 2);
        const ScriptAtom peer = side.Member(ScriptAtom::FromObjectPtr(holder), "peer");
        EXPECT_EQ(ZvmBridge::ToRuz2Atom(top, in, peer), o->toAtom());
    });
}

TEST(ZvmConversionTable, GrowsAtThreeQuartersAndShrinksWhenMostlyEmpty) {
    ZvmConversionTable table;
    std::vector<uintptr_t> keys;
    for (uintptr_t i = 1; i <= 12; ++i) keys.push_back(i * 8);  // home slots 1 to 12
    for (size_t i = 0; i < 11; ++i) table.Insert(reinterpret_cast<void*>(keys[i]), i + 100);
    EXPECT_EQ(table.Capacity(), 16u);
    table.Insert(reinterpret_cast<void*>(keys[11]), 111);  // the twelfth of sixteen
    EXPECT_EQ(table.Capacity(), 32u);
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(table.Find(reinterpret_cast<void*>(keys[i])), i + 100);
    // Replacing keeps the count.
    table.Insert(reinterpret_cast<void*>(keys[0]), 7);
    EXPECT_EQ(table.Find(reinterpret_cast<void*>(keys[0])), 7u);
    EXPECT_EQ(table.Count(), 12u);
    // Found past removed slots; a removed key is gone.
    for (size_t i = 0; i < 11; ++i) EXPECT_TRUE(table.Remove(reinterpret_cast<void*>(keys[i])));
    EXPECT_FALSE(table.Remove(reinterpret_cast<void*>(keys[0])));
    EXPECT_EQ(table.Find(reinterpret_cast<void*>(keys[0])), 0u);
    EXPECT_EQ(table.Find(reinterpret_cast<void*>(keys[11])), 111u);
    EXPECT_EQ(table.Count(), 1u);
    // Keys that come and go (homes from 13 on, empty slots) fill the slots with removed marks;
    // with one live key of 32 slots the rebuild halves the table.
    uintptr_t passing = 13 * 8;
    for (int32_t guard = 0; table.Capacity() == 32 && guard < 1000; ++guard, passing += 8) {
        table.Insert(reinterpret_cast<void*>(passing), 1);
        table.Remove(reinterpret_cast<void*>(passing));
    }
    EXPECT_EQ(table.Capacity(), 16u);
    EXPECT_EQ(table.Count(), 1u);
    EXPECT_EQ(table.Find(reinterpret_cast<void*>(keys[11])), 111u);
}

TEST(ZvmConversionTable, KeysOfOneHomeSlotAreFoundPastRemovedOnes) {
    ZvmConversionTable table;
    const auto key = [](uintptr_t i) { return reinterpret_cast<void*>(i * 0x100); };  // all at home 0
    for (uintptr_t i = 1; i <= 10; ++i) table.Insert(key(i), i);
    for (uintptr_t i = 1; i <= 10; i += 2) EXPECT_TRUE(table.Remove(key(i)));
    for (uintptr_t i = 1; i <= 10; ++i) EXPECT_EQ(table.Find(key(i)), i % 2 == 0 ? i : 0) << i;
    // A new key takes a removed slot; the others stay found.
    table.Insert(key(11), 11);
    EXPECT_EQ(table.Capacity(), 16u);
    for (uintptr_t i = 2; i <= 10; i += 2) EXPECT_EQ(table.Find(key(i)), i);
    EXPECT_EQ(table.Find(key(11)), 11u);
}

}  // namespace
