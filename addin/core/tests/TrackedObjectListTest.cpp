// The tracked object list.
#include <gtest/gtest.h>

#include "core/TrackedObjectList.h"

namespace {

class Counted : public TrackedObject {
public:
    Counted(TrackedObjectList* list, int64_t count, bool ok = true) : TrackedObject(list), m_count(count), m_ok(ok) {}
    void Apply() override {
        ++applied;
        if (selfDestruct) delete this;
    }
    bool Test() override { return m_ok; }
    int64_t Count() override { return m_count; }
    int applied = 0;
    bool selfDestruct = false;

private:
    int64_t m_count;
    bool m_ok;
};

TEST(TrackedObjectListTest, LinksSumsAndSelfRemoval) {
    TrackedObjectList list;
    EXPECT_TRUE(list.AllTrue());
    EXPECT_EQ(list.SumAll(), 0);
    {
        Counted only(&list, 3);
        EXPECT_EQ(list.head(), &only);
        EXPECT_EQ(list.tail(), &only);
    }
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.tail(), nullptr);

    Counted a(&list, 1), b(&list, 20, false);
    auto* c = new Counted(&list, 300);
    c->selfDestruct = true;
    EXPECT_EQ(list.head(), c);
    EXPECT_EQ(list.tail(), &a);
    EXPECT_EQ(list.SumAll(), 321);
    EXPECT_FALSE(list.AllTrue());
    list.CallOnAll();  // c destroys itself on the way
    EXPECT_EQ(a.applied, 1);
    EXPECT_EQ(b.applied, 1);
    EXPECT_EQ(list.head(), &b);
    EXPECT_EQ(list.SumAll(), 21);

    auto* gone = new TrackedObjectList();
    Counted left(gone, 5);
    delete gone;  // unlinks, does not destroy
    EXPECT_EQ(left.owner(), nullptr);
    Counted loose(nullptr, 1);
    EXPECT_EQ(loose.owner(), nullptr);
}

}  // namespace
