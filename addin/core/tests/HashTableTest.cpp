#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/HashTable.h"
#include "core/StringRoutines.h"
#include "core/ZorvelString16.h"
#include "core/testing/TestString16Heap.h"
#include "platform/testing/TraceRecorder.h"
#include "vm/memory/GCRoot.h"

namespace {

void* Value(intptr_t v) { return reinterpret_cast<void*>(v); }
const void* Key(intptr_t k) { return reinterpret_cast<const void*>(k); }

// Records what the table releases.
class RecordingTable : public HashTable {
public:
    using HashTable::HashTable;
    ~RecordingTable() override { ReleaseAll(); }
    std::vector<std::pair<const void*, void*>> released;

protected:
    void ReleaseEntry(const void* key, void* value) override { released.emplace_back(key, value); }
};

TEST(HashTableTest, GrowsWhenEntriesReachHalfTheBuckets) {
    HashTable table(15);
    std::vector<int> sizes;
    for (intptr_t k = 1; k <= 15; ++k) {
        ASSERT_TRUE(table.Insert(Key(k), Value(k * 10)));
        sizes.push_back(table.bucketCount());
    }
    EXPECT_EQ(sizes[5], 15);
    EXPECT_EQ(sizes[6], 30);  // the seventh entry: 7 >= 15 / 2
    EXPECT_EQ(sizes[13], 30);
    EXPECT_EQ(sizes[14], 60);  // 15 >= 30 / 2
    for (intptr_t k = 1; k <= 15; ++k) {
        void* v = nullptr;
        ASSERT_TRUE(table.Lookup(Key(k), &v));
        EXPECT_EQ(v, Value(k * 10));
    }
    HashTable tiny(1);
    tiny.Insert(Key(1), nullptr);
    EXPECT_EQ(tiny.bucketCount(), 2);
    tiny.Insert(Key(2), nullptr);
    EXPECT_EQ(tiny.bucketCount(), 4);
}

TEST(HashTableTest, ReplacingAKeyReleasesTheOldEntry) {
    RecordingTable table(8);
    table.Insert(Key(5), Value(1));
    table.Insert(Key(5), Value(2));
    EXPECT_EQ(table.count(), 1);
    ASSERT_EQ(table.released.size(), 1u);
    EXPECT_EQ(table.released[0].second, Value(1));
    EXPECT_FALSE(table.Remove(Key(6)));
    EXPECT_EQ(table.count(), 1);
    EXPECT_TRUE(table.Remove(Key(5)));
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.released.size(), 2u);
}

TEST(HashTableTest, ZeroBucketsAcceptNothing) {
    HashTable table(0);
    EXPECT_FALSE(table.Insert(Key(1), Value(1)));
    EXPECT_FALSE(table.Lookup(Key(1), nullptr));
    EXPECT_FALSE(table.Remove(Key(1)));
}

TEST(HashTableTest, WalksInBucketOrderAndStopsAtFalse) {
    HashTable table(64);
    for (intptr_t k = 0; k < 10; ++k) table.Insert(Key(k), Value(k));
    std::vector<intptr_t> seen;
    table.ForEach(
        [](void* v, void* user) {
            static_cast<std::vector<intptr_t>*>(user)->push_back(reinterpret_cast<intptr_t>(v));
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<intptr_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    seen.clear();
    table.ForEachWhile(
        [](const void*, void* v, void* user) {
            static_cast<std::vector<intptr_t>*>(user)->push_back(reinterpret_cast<intptr_t>(v));
            return reinterpret_cast<intptr_t>(v) < 3;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<intptr_t>{0, 1, 2, 3}));
}

TEST(HashTableTest, ChangesDuringAWalkAreReported) {
    TraceRecorder trace;
    HashTable table(8);
    table.Insert(Key(1), Value(1));
    table.ForEach([](void*, void* user) { static_cast<HashTable*>(user)->Insert(Key(2), Value(2)); }, &table);
    EXPECT_GE(trace.assertFailures(), 1);
}

TEST(StringHashTableTest, CaseRulesAndOwnedKeys) {
    StringHashTable folded(15, 0);
    folded.Insert("utf-8", Value(65001));
    void* v = nullptr;
    EXPECT_TRUE(folded.Lookup("UTF-8", &v));
    EXPECT_EQ(v, Value(65001));
    StringHashTable exact(15, StringHashTable::kCaseSensitive);
    exact.Insert("utf-8", Value(65001));
    EXPECT_EQ(HashStringNoCase("utf-8"), HashStringNoCase("UTF-8"));
    EXPECT_FALSE(exact.Lookup("UTF-8", &v));
    EXPECT_TRUE(exact.Lookup("utf-8", &v));
    // Owned keys are freed on replacement, removal and destruction (ASan checks the leaks).
    StringHashTable owning(4, StringHashTable::kOwnsKeys);
    owning.Insert(StrDup("a"), Value(1));
    owning.Insert(StrDup("A"), Value(2));
    owning.Insert(StrDup("b"), Value(3));
    EXPECT_EQ(owning.count(), 2);
    EXPECT_TRUE(owning.Remove("B"));
    owning.Insert(StrDup("c"), Value(4));
}

TEST(StringHashTableTest, HashRotatesAndFoldsToUpperCase) {
    EXPECT_EQ(HashStringNoCase(""), 0u);
    EXPECT_EQ(HashStringNoCase("a"), static_cast<uint32_t>('A'));
    EXPECT_EQ(HashStringNoCase("ab"), (static_cast<uint32_t>('A') << 4) ^ 'B');
    EXPECT_EQ(HashStringNoCase("\xE9"), 0xE9u);
}

}  // namespace

#include "core/CharsetTable.h"

namespace {

TEST(CharsetTableTest, NamesMapToCodePagesInAnyCase) {
    HashTable* table = BuildCharsetTable();
    EXPECT_EQ(table->count(), 458);
    struct {
        const char* name;
        int codePage;
    } cases[] = {{"UTF-8", 65001},   {"utf-8", 65001},         {"shift_jis", 932},
                 {"Shift_JIS", 932}, {"latin1", 28591},        {"us-ascii", 20127},
                 {"utf-16BE", 1201}, {"x-mac-turkish", 10081}, {"klingon", -1}};
    for (const auto& c : cases) EXPECT_EQ(LookupCharset(table, c.name), c.codePage) << c.name;
    DeleteCharsetTable(table);
    EXPECT_EQ(LookupCharset(nullptr, "utf-8"), -1);
    DeleteCharsetTable(nullptr);
}

// A table in system memory whose values are collected strings: an exact root that traces the
// table keeps them through collections (and the table's growth), and a removed one goes.
TEST(HashTableCollectorTest, CollectedValuesLiveWhileARootTracesTheTable) {
    TestString16Heap heap;
    zvm::GC* gc = heap.gc();
    HashTable table(4);
    struct TableRoot : zvm::GCRoot {
        TableRoot(zvm::GC* gc, HashTable& table) : zvm::GCRoot(gc, zvm::GCExactRoot{}), table(table) {}
        bool trace(zvm::GC* gc, size_t) override {
            table.ForEach([](void* value, void* user) { static_cast<zvm::GC*>(user)->markItem(value); }, gc);
            return false;
        }
        HashTable& table;
    } root(gc, table);
    constexpr intptr_t kEntries = 40;
    for (intptr_t k = 1; k <= kEntries; ++k) {
        const std::u16string text = u"value " + std::u16string(1, static_cast<char16_t>(u'A' + k));
        ASSERT_TRUE(
            table.Insert(Key(k), ZorvelString16::NewUnits(gc, text.c_str(), static_cast<int32_t>(text.size()), false)));
    }
    void* removed = nullptr;
    ASSERT_TRUE(table.Lookup(Key(7), &removed));
    ASSERT_TRUE(table.Remove(Key(7)));
    // No stack scan: only the root can keep a value.
    gc->collect(false, true);
    EXPECT_FALSE(gc->isAllocated(removed));
    for (intptr_t k = 1; k <= kEntries; ++k) {
        if (k == 7) continue;
        void* value = nullptr;
        ASSERT_TRUE(table.Lookup(Key(k), &value));
        ASSERT_TRUE(gc->isAllocated(value));
        auto* s = static_cast<ZorvelString16*>(value);
        EXPECT_EQ(std::u16string(s->GetBuffer(), static_cast<size_t>(s->length())),
                  u"value " + std::u16string(1, static_cast<char16_t>(u'A' + k)));
    }
}

}  // namespace
