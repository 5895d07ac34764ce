// The fields few objects need live in a record of their own, made on the first write that changes
// one: every other object shares one empty record, which no write may reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionRun.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptObject.h"

namespace {

TEST(ScriptObjectExtraTest, WritesThatChangeNothingLeaveTheSharedEmptyRecord) {
    ScriptHeap heap;
    ScriptObject o;
    o.SetPrimitive(ScriptAtom::Undefined());
    o.SetNativeData(nullptr);
    o.SetInterfaces({});
    EXPECT_EQ(o.FindWatch(heap.Intern("x"), true), nullptr);
    o.DropWatch(heap.Intern("x"), true);
    EXPECT_FALSE(o.HasExtra());

    ScriptObject other, third;
    other.SetPrimitive(ScriptAtom::FromBoolean(true));
    third.TakeWatch(heap.Intern("x"), true);
    EXPECT_TRUE(other.HasExtra());
    EXPECT_TRUE(third.HasExtra());
    // Nothing written to one object shows through the shared record in another.
    EXPECT_EQ(o.Primitive().word, ScriptAtom::Undefined().word);
    EXPECT_EQ(o.WatchTable(), nullptr);
    EXPECT_EQ(other.WatchTable(), nullptr);

    // A prototype's interfaces are set once.
    const std::vector<ScriptAtom> first{ScriptAtom::FromObjectPtr(&other)}, second{ScriptAtom::FromObjectPtr(&third)};
    o.SetInterfaces(first);
    o.SetInterfaces(second);
    ASSERT_EQ(o.Interfaces().size(), 1u);
    EXPECT_EQ(o.Interfaces()[0].word, first[0].word);
}

TEST(ScriptObjectExtraTest, OnlyObjectsThatNeedTheRecordGetOne) {
    ActionInterpreter in;
    ActionRun::Lines(
        7,
        "push \"plain\" 0 \"Object\"\nnewObject\nsetVariable\n"
        "push \"literal\" 0\ninitObject\nsetVariable\n"
        "push \"list\" 1 2 2\ninitArray\nsetVariable\n"
        "push \"text\" \"abc\" 1 \"String\"\nnewObject\nsetVariable\n"
        "push \"watched\" 0 \"Object\"\nnewObject\nsetVariable\n"
        "defineFunction \"onX\" on_x_end\non_x_end:\n"
        "push \"onX\"\ngetVariable\npush \"x\" 2 \"watched\"\ngetVariable\npush \"watch\"\ncallMethod\npop\n"
        "push \"unwatched\" 0 \"Object\"\nnewObject\nsetVariable\n"
        "push \"x\" 1 \"unwatched\"\ngetVariable\npush \"unwatch\"\ncallMethod\npop\n",
        &in);
    struct Case {
        const char* name;
        bool extra;
    };
    const Case cases[] = {{"plain", false}, {"literal", false}, {"list", false},
                          {"text", true},   {"watched", true},  {"unwatched", false}};
    for (const Case& c : cases) {
        ScriptAtom value;
        ASSERT_TRUE(in.GetVariableAt(nullptr, c.name, &value)) << c.name;
        ASSERT_TRUE(value.IsObject()) << c.name;
        EXPECT_EQ(value.GetObject()->HasExtra(), c.extra) << c.name;
    }
}

int g_destroyed = 0;
ScriptNativeData* g_destroyedData = nullptr;
void CountDestruction(ScriptObject* /*object*/, ScriptNativeData* data) {
    ++g_destroyed;
    g_destroyedData = data;
}

TEST(ScriptObjectExtraTest, EachMemberRoundTripsAndItsInitialValueMakesNoRecord) {
    struct Case {
        const char* name;
        void (*setInitial)(ScriptObject&);
        void (*set)(ScriptObject&);
        bool (*holds)(const ScriptObject&);
    };
    static int bound;
    const Case cases[] = {
        {"serial number", [](ScriptObject& o) { o.SetSerialNumber(ScriptObjectExtra::kNoSerialNumber); },
         [](ScriptObject& o) { o.SetSerialNumber(12); }, [](const ScriptObject& o) { return o.SerialNumber() == 12; }},
        {"class name", [](ScriptObject& o) { o.SetClassName(nullptr); },
         [](ScriptObject& o) {
             std::string name = "Widget";
             o.SetClassName(name.c_str());
             name = "changed";  // the record keeps its own copy
         },
         [](const ScriptObject& o) { return o.ClassName() != nullptr && std::string(o.ClassName()) == "Widget"; }},
        {"bound object", [](ScriptObject& o) { o.SetBoundObject(nullptr); },
         [](ScriptObject& o) { o.SetBoundObject(&bound); },
         [](const ScriptObject& o) { return o.BoundObject() == &bound; }},
        {"native destructor", [](ScriptObject& o) { o.SetNativeDestructor(nullptr); },
         [](ScriptObject& o) { o.SetNativeDestructor(&CountDestruction); },
         [](const ScriptObject& o) { return o.HasExtra(); }},
        {"creator context", [](ScriptObject& o) { o.SetCreatorContext(nullptr); },
         [](ScriptObject& o) { o.SetCreatorContext(reinterpret_cast<SecurityContext*>(&bound)); },
         [](const ScriptObject& o) { return o.CreatorContext() == reinterpret_cast<SecurityContext*>(&bound); }},
        {"shared counter", [](ScriptObject& o) { o.SetSharedCounter(0); },
         [](ScriptObject& o) { o.SetSharedCounter(7); },
         [](const ScriptObject& o) { return o.GetSharedCounter() == 7; }},
        {"interfaces", [](ScriptObject& o) { o.SetInterfaces({}); },
         [](ScriptObject& o) {
             o.SetInterfaces({ScriptAtom::FromInlineInt(3), ScriptAtom::FromObjectPtr(&o)});
         },
         [](const ScriptObject& o) {
             return o.GetInterfaceCount() == 2 && o.GetInterface(0) == nullptr && o.GetInterface(1) == &o &&
                    o.GetInterface(2) == nullptr;
         }},
    };
    for (const Case& c : cases) {
        ScriptObject o(kObjectSharedCounter);
        c.setInitial(o);
        EXPECT_FALSE(o.HasExtra()) << c.name;
        EXPECT_FALSE(c.holds(o)) << c.name;
        c.set(o);
        EXPECT_TRUE(o.HasExtra()) << c.name;
        EXPECT_TRUE(c.holds(o)) << c.name;
        // Nothing shows through the shared record in a fresh object.
        ScriptObject fresh(kObjectSharedCounter);
        EXPECT_FALSE(c.holds(fresh)) << c.name;
    }

    // Only objects of the shared-counter type keep a counter.
    ScriptObject plain;
    plain.SetSharedCounter(7);
    EXPECT_EQ(plain.GetSharedCounter(), 0u);
    EXPECT_FALSE(plain.HasExtra());
}

TEST(ScriptObjectExtraTest, TheNativeDestructorSeesTheDataBeforeItGoes) {
    g_destroyed = 0;
    g_destroyedData = nullptr;
    ScriptNativeData* data = new ScriptNativeData;
    {
        ScriptObject o;
        o.SetNativeData(data);
        o.SetNativeDestructor(&CountDestruction);
    }
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(g_destroyedData, data);
}

TEST(ScriptObjectExtraTest, HandlesBelongToTheObject) {
    ScriptObject o;
    ScriptObjectHandle* second = o.GetSecondHandle();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(o.GetSecondHandle(), second);
    // An object without a clip: a handle that names nothing, by the empty path.
    EXPECT_EQ(second->Object(), &o);
    EXPECT_EQ(second->Path(), "");
    EXPECT_EQ(second->Live(), nullptr);
    o.SetSecondHandle(new ScriptObjectHandle(nullptr, "_level0.a", &o));
    EXPECT_EQ(o.GetSecondHandle()->Path(), "_level0.a");
    o.SetHandle(new ScriptObjectHandle(nullptr, "_level0.b", &o));
    ASSERT_NE(o.m_clip, nullptr);
    EXPECT_EQ(o.m_clip->Path(), "_level0.b");
    // The shared-object code fills the links through their slot.
    int links = 0;
    *o.GetSharedObjectLinksSlot() = &links;
    EXPECT_EQ(*o.GetSharedObjectLinksSlot(), &links);
}

}  // namespace
