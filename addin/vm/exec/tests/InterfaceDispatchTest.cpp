// Interface method calls through the method tables' seven slots, made from C++ as compiled code
// makes them: slots shared by several interface methods, a subclass's override, and the empty
// slots of interpret-only mode.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "vm/core/ClassClosure.h"
#include "vm/exec/InterfaceDispatch.h"
#include "vm/exec/testing/ExecWorld.h"

namespace {

// Eight interface methods cannot all have slots of their own.
constexpr int32_t kMethods = 8;

// Method indexes of the file below.
constexpr uint32_t kInterfaceMethod0 = 3;
constexpr uint32_t kClassMethod0 = kInterfaceMethod0 + kMethods + 2;
constexpr uint32_t kOverride = kClassMethod0 + kMethods + 2;

// Interface I with methods m0 to m7, class C implementing them, and D extends C overriding m0.
std::string interfaceFile() {
    std::string methods = ".method main ()\n.method iinit ()\n.method icinit ()\n";
    for (int32_t i = 0; i < kMethods; ++i) methods += ".method im" + std::to_string(i) + " ()\n";
    methods += ".method cctor ()\n.method ccinit ()\n";
    for (int32_t i = 0; i < kMethods; ++i) methods += ".method cm" + std::to_string(i) + " ()\n";
    methods += ".method dctor ()\n.method dcinit ()\n.method dm0 ()\n";
    std::string text = methods + ".class I I interface init=iinit cinit=icinit\n";
    auto trait = [](const char* prefix, int32_t i) {
        return "  .trait method m" + std::to_string(i) + " method=" + prefix + std::to_string(i) + "\n";
    };
    for (int32_t i = 0; i < kMethods; ++i) text += trait("im", i);
    text += ".class C C extends Object implements I init=cctor cinit=ccinit\n";
    for (int32_t i = 0; i < kMethods; ++i) text += trait("cm", i);
    text += ".class D D extends C init=dctor cinit=dcinit\n  .trait method m0 method=dm0 override\n";
    text += ".script main\n  .trait class I id=1 class=I\n  .trait class C id=2 class=C\n"
            "  .trait class D id=3 class=D\n";
    std::string bodies = ".body main\nreturnvoid\n.end\n.body icinit\nreturnvoid\n.end\n";
    for (const char* m : {"cctor", "ccinit", "dctor", "dcinit", "dm0"}) {
        bodies += std::string(".body ") + m + "\nreturnvoid\n.end\n";
    }
    for (int32_t i = 0; i < kMethods; ++i) bodies += ".body cm" + std::to_string(i) + "\nreturnvoid\n.end\n";
    return text + bodies;
}

}  // namespace

class InterfaceDispatchTest : public ExecWorld {
protected:
    // The file's classes defined under the mode; instances of C and D.
    bool setUpClasses(RunMode mode) {
        vmConfig().runMode = mode;
        pool = load(interfaceFile());
        if (pool == nullptr) return false;
        ScriptBinding* script = runScript(pool);
        ClassClosure* c = testClassNamed(script, "C");
        ClassClosure* d = testClassNamed(script, "D");
        if (c == nullptr || d == nullptr) return false;
        Atom argv[1] = {kNullAtom};
        instanceOfC = keepAtom(c->construct(0, argv));
        instanceOfD = keepAtom(d->construct(0, argv));
        return atomKind(instanceOfC) == kObjectType && atomKind(instanceOfD) == kObjectType;
    }
    // The method an interface call of method k of I reaches on the receiver.
    MethodInfo* reached(Atom receiver, int32_t k) {
        uint64_t id = InterfaceDispatch::methodId(method(pool, kInterfaceMethod0 + static_cast<uint32_t>(k)));
        size_t before = execworld::g_compiledCalls.size() + execworld::g_entered.size();
        Atom argv[1] = {receiver};
        InterfaceDispatch::call(id, 0, argv);
        if (execworld::g_compiledCalls.size() + execworld::g_entered.size() != before + 1) return nullptr;
        if (vmConfig().runMode == kRunInterpretOnly) return execworld::g_entered.back().binding->method();
        return execworld::g_compiledCalls.back().binding->method();
    }
    VTable* vtableOf(Atom object) { return static_cast<ZvmObject*>(atomPtr(object))->vtable(); }

    AbcPool* pool = nullptr;
    Atom instanceOfC = kNullAtom;
    Atom instanceOfD = kNullAtom;
};

TEST_F(InterfaceDispatchTest, SharedSlotsAndAnOverride) {
    ASSERT_TRUE(setUpClasses(kRunMixed));
    // Which interface methods share a slot; eight in seven slots share at least one.
    std::map<uint64_t, int32_t> perSlot;
    for (int32_t k = 0; k < kMethods; ++k) {
        ++perSlot[InterfaceDispatch::methodId(method(pool, kInterfaceMethod0 + static_cast<uint32_t>(k))) % 7];
    }
    ASSERT_LT(perSlot.size(), static_cast<size_t>(kMethods));

    VTable* c = vtableOf(instanceOfC);
    for (uint32_t slot = 0; slot < VTable::kInterfaceSlotCount; ++slot) ASSERT_NE(c->interfaceSlot(slot), nullptr);
    for (int32_t k = 0; k < kMethods; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(reached(instanceOfC, k), method(pool, kClassMethod0 + static_cast<uint32_t>(k)));
        // Once more through the resolved slot.
        EXPECT_EQ(reached(instanceOfC, k), method(pool, kClassMethod0 + static_cast<uint32_t>(k)));
    }
    for (const auto& [slot, count] : perSlot) {
        zvm::GCTraceableObject* occupant = c->interfaceSlot(static_cast<uint32_t>(slot));
        // One method: its binding itself; several: a table searched by identifier.
        EXPECT_EQ(dynamic_cast<MethodBinding*>(occupant) != nullptr, count == 1) << slot;
    }

    // D overrides m0 and inherits the rest, whichever slots they share.
    for (int32_t k = 0; k < kMethods; ++k) {
        SCOPED_TRACE(k);
        MethodInfo* expected = method(pool, k == 0 ? kOverride : kClassMethod0 + static_cast<uint32_t>(k));
        EXPECT_EQ(reached(instanceOfD, k), expected);
    }
}

TEST_F(InterfaceDispatchTest, InterpretOnlyModeFillsNoSlots) {
    ASSERT_TRUE(setUpClasses(kRunInterpretOnly));
    VTable* c = vtableOf(instanceOfC);
    for (uint32_t slot = 0; slot < VTable::kInterfaceSlotCount; ++slot) EXPECT_EQ(c->interfaceSlot(slot), nullptr);
    // A call from C++ still reaches the method, resolving the slot there and then.
    EXPECT_EQ(reached(instanceOfD, 0), method(pool, kOverride));
    EXPECT_EQ(reached(instanceOfD, 1), method(pool, kClassMethod0 + 1));
}
