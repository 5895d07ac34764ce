// The chained table of shared objects: growth, replacement, removal, and counted values released
// exactly once.
#include <gtest/gtest.h>

#include "vm/core/FixedHeapHashTable.h"
#include "vm/core/FixedHeapRCObject.h"

namespace {

class Counted : public FixedHeapRCObject {
public:
    explicit Counted(int* destroyed) : m_destroyed(destroyed) {}
    void destroy() override {
        ++*m_destroyed;
        delete this;
    }

private:
    int* m_destroyed;
};

class Table : public FixedHeapHashTable<int32_t, FixedHeapRef<Counted>> {
public:
    Table() : FixedHeapHashTable(16) {}
};

TEST(FixedHeapHashTableTest, GrowsKeepsEveryPairAndReleasesEachValueOnce) {
    int destroyed = 0;
    {
        Table table;
        for (int32_t key = 1; key <= 1000; ++key)
            ASSERT_TRUE(table.put(key * 8, FixedHeapRef<Counted>(new Counted(&destroyed))));
        EXPECT_EQ(table.count(), 1000u);
        EXPECT_GT(table.bucketCount(), 2000u);
        for (int32_t key = 1; key <= 1000; ++key) ASSERT_NE(table.get(key * 8), nullptr) << key;
        EXPECT_EQ(table.get(4), nullptr);
        // Replacing a value releases the old one.
        Counted* replacement = new Counted(&destroyed);
        table.put(8, FixedHeapRef<Counted>(replacement));
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(table.get(8)->get(), replacement);
        EXPECT_EQ(table.count(), 1000u);
        EXPECT_TRUE(table.remove(16));
        EXPECT_FALSE(table.remove(16));
        EXPECT_EQ(destroyed, 2);
        int visited = 0;
        table.forEach([&](int32_t, FixedHeapRef<Counted>& value) {
            EXPECT_EQ(value->refCount(), 2);  // the table's and the visit's
            ++visited;
        });
        EXPECT_EQ(visited, 999);
        table.clear();
        EXPECT_EQ(destroyed, 1001);
        EXPECT_EQ(table.count(), 0u);
        table.put(1, FixedHeapRef<Counted>(new Counted(&destroyed)));
    }
    EXPECT_EQ(destroyed, 1002);
}

}  // namespace
