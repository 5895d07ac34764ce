// Own-variable lookups of objects large enough for the name index, beside a plain scan of the
// variables in order: adds (also of names differing only by case, and repeated names), removals
// and lookups of both case rules in a long seeded sequence.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptObject.h"

namespace {

struct Model {
    std::vector<const ScriptString*> names;  // in slot order

    int32_t Find(const ScriptString* name, bool caseSensitive) const {
        for (size_t i = 0; i < names.size(); ++i)
            if (caseSensitive ? names[i] == name : names[i]->fold == name->fold) return static_cast<int32_t>(i);
        return -1;
    }
};

int32_t SlotOf(ScriptObject& o, const ScriptString* name, bool caseSensitive) {
    ScriptVariable* v = o.FindOwn(name, caseSensitive);
    return v == nullptr ? -1 : static_cast<int32_t>(v - o.m_vars.data());
}

TEST(ScriptObjectIndexTest, LookupsFindWhatAScanInOrderFinds) {
    ScriptHeap heap;
    std::vector<const ScriptString*> pool;
    for (int i = 0; i < 24; ++i) {
        pool.push_back(heap.Intern("v" + std::to_string(i)));
        if (i % 3 == 0) pool.push_back(heap.Intern("V" + std::to_string(i)));
    }
    std::mt19937 random(79);
    ScriptObject o;
    Model model;
    bool everIndexed = false;
    for (int step = 0; step < 20000; ++step) {
        const ScriptString* name = pool[random() % pool.size()];
        const bool caseSensitive = random() % 2 == 0;
        const int op = static_cast<int>(random() % 10);
        if (op < 3) {
            // As assignments do: only a name not there yet, but now and then a repeated one.
            if (model.Find(name, caseSensitive) < 0 || op == 0) {
                o.Add(name, ScriptAtom::FromInlineInt(step), 0);
                model.names.push_back(name);
            }
        } else if (op == 3) {
            const int32_t at = model.Find(name, caseSensitive);
            ASSERT_EQ(o.Remove(name, caseSensitive), at >= 0) << step;
            if (at >= 0) model.names.erase(model.names.begin() + at);
        } else {
            ASSERT_EQ(SlotOf(o, name, caseSensitive), model.Find(name, caseSensitive))
                << step << " " << name->text << (caseSensitive ? " exact" : " any case");
        }
        ASSERT_EQ(o.m_vars.size(), model.names.size());
        everIndexed = everIndexed || o.Indexed();
    }
    EXPECT_TRUE(everIndexed);
}

// A removal drops the index (the slots after it move); lookups build it again.
TEST(ScriptObjectIndexTest, LookupsAfterARemovalIndexAgain) {
    ScriptHeap heap;
    ScriptObject o;
    for (int i = 0; i < 12; ++i) o.Add(heap.Intern("n" + std::to_string(i)), ScriptAtom::FromInlineInt(i), 0);
    const ScriptString* last = heap.Intern("n11");
    for (int i = 0; i < 16; ++i) ASSERT_NE(o.FindOwn(last, true), nullptr);
    EXPECT_TRUE(o.Indexed());
    EXPECT_TRUE(o.Remove(heap.Intern("n0"), true));
    EXPECT_FALSE(o.Indexed());
    for (int i = 0; i < 16; ++i) ASSERT_EQ(o.FindOwn(last, true), &o.m_vars.back());
    EXPECT_TRUE(o.Indexed());
    EXPECT_EQ(o.FindOwn(heap.Intern("n0"), true), nullptr);
}

}  // namespace
