#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/HashTable.h"
#include "mediasdk/kernel/ModuleKey.h"

using namespace mediasdk;

using namespace kernel;

namespace {

UTF8String u8(const std::string& s) { return UTF8String(s.size(), s.data()); }

}  // namespace

TEST(KernelContainers, ArrayGrowth) {
    struct Case {
        uint32_t fill;
        uint32_t index;
        uint32_t count;
        uint32_t capacity;
    };
    const Case cases[] = {
        {8, 8, 9, 16}, {16, 16, 17, 32}, {32, 32, 33, 64}, {8, 15, 16, 32}, {3, 3, 4, 8}, {8, 0, 9, 16},
    };
    for (const Case& c : cases) {
        Array<int> a;
        for (uint32_t i = 0; i < c.fill; ++i) ASSERT_TRUE(a.insertAt(i, int(i)));
        ASSERT_TRUE(a.insertAt(c.index, -1));
        EXPECT_EQ(a.count(), c.count) << c.fill << " at " << c.index;
        EXPECT_EQ(a.capacity(), c.capacity) << c.fill << " at " << c.index;
        EXPECT_EQ(a[c.index], -1);
        if (c.index == 0)
            for (uint32_t i = 0; i < c.fill; ++i) EXPECT_EQ(a[i + 1], int(i));
        if (c.index > c.fill)
            for (uint32_t i = c.fill; i < c.index; ++i) EXPECT_EQ(a[i], 0);
    }
}

TEST(KernelContainers, ArrayRefusesToPassItsLimitAndKeepsItsContents) {
    Array<uint32_t> a;
    for (uint32_t i = 0; i < kArrayLimit; ++i) ASSERT_TRUE(a.append(i));
    EXPECT_EQ(a.capacity(), kArrayLimit);
    EXPECT_FALSE(a.insertAt(0, 7));
    EXPECT_FALSE(a.append(7));
    ASSERT_EQ(a.count(), kArrayLimit);
    for (uint32_t i = 0; i < kArrayLimit; i += 4099) EXPECT_EQ(a[i], i);
    EXPECT_EQ(a[kArrayLimit - 1], kArrayLimit - 1);
    Array<int> sparse;
    EXPECT_FALSE(sparse.insertAt(kArrayLimit, 1));
    EXPECT_EQ(sparse.count(), 0u);
}

TEST(KernelContainers, StringArrayCopiesItsElements) {
    Array<UTF8String> a;
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(a.insertAt(0, u8(std::to_string(i))));
    ASSERT_TRUE(a.insertAt(45, u8("far")));
    EXPECT_TRUE(a[42].isNull());
    a.removeAt(0);
    EXPECT_EQ(a[0].compareCString("38"), 0);
    EXPECT_EQ(a[38].compareCString("0"), 0);
    EXPECT_EQ(a[44].compareCString("far"), 0);
}

// Random inserts, removals, ranges removed and counts set against std::vector, for elements that
// move by copying bytes and for those that move by their constructors (ASan watches the storage).
TEST(KernelContainers, ArrayFollowsAVectorModel) {
    std::mt19937 random(11);
    Array<UTF8String> ours;
    Array<int> numbers;
    std::vector<std::string> model;
    for (int step = 0; step < 20000; ++step) {
        const uint32_t op = random() % 12;
        if (op < 6 || model.empty()) {
            const uint32_t index = uint32_t(random() % (model.size() + 1));
            const std::string value = std::to_string(random() % 1000000 + 1);
            ASSERT_TRUE(ours.insertAt(index, u8(value)));
            ASSERT_TRUE(numbers.insertAt(index, std::stoi(value)));
            model.insert(model.begin() + index, value);
        } else if (op < 9) {
            const uint32_t index = uint32_t(random() % model.size());
            ours.removeAt(index);
            numbers.removeAt(index);
            model.erase(model.begin() + index);
        } else if (op < 11) {
            const uint32_t first = uint32_t(random() % model.size());
            const uint32_t last = first + uint32_t(random() % (model.size() - first));
            ours.removeRange(first, last);
            numbers.removeRange(first, last);
            model.erase(model.begin() + first, model.begin() + last + 1);
        } else {
            const uint32_t n = uint32_t(random() % (model.size() + 20));
            ASSERT_TRUE(ours.setCount(n));
            ASSERT_TRUE(numbers.setCount(n));
            model.resize(n);
        }
        ASSERT_EQ(ours.count(), model.size());
        ASSERT_EQ(numbers.count(), model.size());
    }
    for (uint32_t i = 0; i < ours.count(); ++i) {
        ASSERT_EQ(std::string(ours[i].c_str() != nullptr ? ours[i].c_str() : ""), model[i]);
        ASSERT_EQ(numbers[i], model[i].empty() ? 0 : std::stoi(model[i]));
    }
}

// A count set grows as an insertion does, and one beyond the limit leaves the array as it was.
TEST(KernelContainers, SetCountGrowsAsAnInsertionAndStopsAtTheLimit) {
    const std::pair<uint32_t, uint32_t> growth[] = {{8, 8}, {9, 16}, {20, 32}, {33, 48}};
    for (const auto& [n, capacity] : growth) {
        Array<int> a;
        ASSERT_TRUE(a.setCount(n));
        EXPECT_EQ(a.capacity(), capacity) << n;
        EXPECT_EQ(a.count(), n);
    }
    Array<int> a;
    ASSERT_TRUE(a.append(5));
    EXPECT_FALSE(a.setCount(kArrayLimit + 1));
    ASSERT_EQ(a.count(), 1u);
    EXPECT_EQ(a[0], 5);
    // The growth from 8 to the limit itself would pass it.
    EXPECT_FALSE(a.setCount(kArrayLimit));
    ASSERT_TRUE(a.setCount(3));
    a.removeRange(1, 3);  // past the end: nothing happens
    EXPECT_EQ(a.count(), 3u);
}

TEST(KernelContainers, TableFollowsAnUnorderedMapModel) {
    std::mt19937 random(5);
    HashTable<UTF8String, int> ours;
    std::unordered_map<std::string, int> model;
    for (int step = 0; step < 30000; ++step) {
        const std::string key = "k" + std::to_string(random() % 3000);
        const int value = int(random());
        switch (random() % 3) {
        case 0:
        case 1:
            ASSERT_TRUE(ours.put(u8(key), value));
            model[key] = value;
            break;
        default: ASSERT_EQ(ours.remove(u8(key)), model.erase(key) == 1); break;
        }
        ASSERT_EQ(ours.count(), model.size());
    }
    for (const auto& [key, value] : model) {
        const int* found = ours.find(u8(key));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, value);
    }
    EXPECT_EQ(ours.find(u8("absent")), nullptr);
}

TEST(KernelContainers, TableRehashesAtThe25thEntryAndPutReplaces) {
    HashTable<UTF8String, int> table;
    for (int i = 0; i < 24; ++i) table.put(u8("key" + std::to_string(i)), i);
    EXPECT_EQ(table.bucketCount(), 8u);
    table.put(u8("key24"), 24);
    EXPECT_EQ(table.bucketCount(), 16u);
    table.put(u8("key3"), 300);
    EXPECT_EQ(table.count(), 25u);
    EXPECT_EQ(*table.find(u8("key3")), 300);
    for (int i = 0; i < 25; ++i) EXPECT_NE(table.find(u8("key" + std::to_string(i))), nullptr);
}

TEST(KernelContainers, TableStopsDoublingAtTheLimitButKeepsAccepting) {
    HashTable<char*, uint32_t> table;
    const uint32_t entries = 3 * kArrayLimit + 1000;
    for (uint32_t i = 1; i <= entries; ++i) table.put(reinterpret_cast<char*>(uintptr_t(i) << 4), i);
    EXPECT_EQ(table.bucketCount(), kArrayLimit);
    EXPECT_EQ(table.count(), entries);
    EXPECT_EQ(*table.find(reinterpret_cast<char*>(uintptr_t(entries) << 4)), entries);
}

TEST(KernelContainers, ModuleKeysTellANullPathFromAnEmptyOne) {
    HashTable<ModuleKey, int> table;
    const UTF16String net = UTF16String::fromCString("net");
    table.put(ModuleKey(net, UTF16String()), 1);
    table.put(ModuleKey(net, UTF16String::fromCString("")), 2);
    table.put(ModuleKey(net, UTF16String::fromCString("/x")), 3);
    EXPECT_EQ(table.count(), 3u);
    EXPECT_EQ(*table.find(ModuleKey(net, UTF16String())), 1);
    EXPECT_EQ(*table.find(ModuleKey(net, UTF16String::fromCString(""))), 2);
    // sdbm with signed bytes: "n" = 110, then "ne" = 110 * 65599 + 101, ...
    uint32_t h = 0;
    for (char c : std::string("net/x")) h = h * 65599u + uint32_t(int32_t(int8_t(c)));
    EXPECT_EQ(HashTraits<ModuleKey>::hash(ModuleKey(net, UTF16String::fromCString("/x"))), h);
    // The length fields count units, so a name of one unit hashes one byte of its UTF-8 form.
    const ModuleKey wide(UTF16String::fromCString("\xE9"), UTF16String());
    EXPECT_EQ(HashTraits<ModuleKey>::hash(wide), uint32_t(int32_t(int8_t(0xC3))));
}
