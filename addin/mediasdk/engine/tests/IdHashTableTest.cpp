#include <gtest/gtest.h>

#include <set>
#include <string>

#include "mediasdk/engine/IdHashTable.h"

using namespace mediasdk;

namespace {
kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }

void put(IdHashTable& t, uint32_t id, uint32_t tag) {
    uint8_t* e = t.insert(id);
    ASSERT_NE(e, nullptr);
    std::memcpy(e, &id, 4);
    std::memcpy(e + 4, &tag, 4);
    ++t.count;
}
uint32_t tagOf(const uint8_t* e) {
    uint32_t tag;
    std::memcpy(&tag, e + 4, 4);
    return tag;
}
}  // namespace

TEST(IdHashTable, ShiftSumHash) {
    EXPECT_EQ(shiftSumHash(u8("")), 0u);
    EXPECT_EQ(shiftSumHash(kernel::UTF8String()), 0u);
    EXPECT_EQ(shiftSumHash(u8("AB")), 0xC5u);
    // Index 24 is added unshifted again; bytes count unsigned.
    std::string s(24, '\0');
    s += '\x01';
    EXPECT_EQ(shiftSumHash(u8(s)), 1u);
    EXPECT_EQ(shiftSumHash(u8("\xFF")), 0xFFu);
}

TEST(IdHashTable, GrowsAndKeepsEveryEntry) {
    IdHashTable t;
    ASSERT_TRUE(t.init(5, 8));
    for (uint32_t i = 1; i <= 33; ++i) put(t, i * 32, i);  // all start at slot 0
    EXPECT_EQ(t.slotCount, 64u);
    std::set<uint32_t> seen;
    for (int32_t n = 0; n < int32_t(t.count); ++n) seen.insert(tagOf(t.entryAt(n)));
    EXPECT_EQ(seen.size(), 33u);
    for (uint32_t i = 1; i <= 33; ++i) {
        ASSERT_NE(t.find(i * 32), nullptr) << i;
        EXPECT_EQ(tagOf(t.find(i * 32)), i);
    }
    EXPECT_EQ(t.find(7), nullptr);
    EXPECT_EQ(t.entryAt(33), nullptr);
    t.destroy();
}

TEST(IdHashTable, SameIdTwiceAndTheOneSlotTable) {
    IdHashTable t;
    ASSERT_TRUE(t.init(0, 8));
    put(t, 5, 1);
    EXPECT_EQ(t.slotCount, 1u);
    put(t, 5, 2);
    EXPECT_EQ(t.slotCount, 2u);
    EXPECT_EQ(tagOf(t.find(5)), 1u);
    EXPECT_EQ(tagOf(t.entryAt(0)) + tagOf(t.entryAt(1)), 3u);
    t.destroy();
}

TEST(IdHashTable, StringPairsCompareNamesNotOnlyIds) {
    IdHashTable t;
    ASSERT_TRUE(t.init(5, IdHashTable::kStringEntrySize));
    // "AB" and "\x03a" collide: 0x41 + 0x84 = 0x03 + 0xC2.
    ASSERT_EQ(shiftSumHash(u8("AB")), shiftSumHash(u8("\x03\x61")));
    ASSERT_NE(t.putString(u8("AB"), u8("one")), nullptr);
    ASSERT_NE(t.putString(u8("\x03\x61"), u8("two")), nullptr);
    EXPECT_EQ(t.count, 2u);
    ASSERT_NE(t.putString(u8("AB"), u8("three")), nullptr);  // same name: replaced
    EXPECT_EQ(t.count, 2u);
    EXPECT_EQ(t.getString(u8("AB"))->compareCString("three"), 0);
    EXPECT_EQ(t.getString(u8("\x03\x61"))->compareCString("two"), 0);
    EXPECT_EQ(t.getString(u8("BA")), nullptr);
    EXPECT_EQ(t.putString(u8(""), u8("x")), nullptr);  // id 0 cannot be stored
    for (int i = 0; i < 40; ++i) ASSERT_NE(t.putString(u8("k" + std::to_string(i)), u8(std::to_string(i))), nullptr);
    EXPECT_EQ(t.getString(u8("k39"))->compareCString("39"), 0);
    t.freeStrings();
    EXPECT_EQ(t.count, 0u);
    t.destroy();
    IdHashTable small;
    ASSERT_TRUE(small.init(5, 8));
    EXPECT_EQ(small.putString(u8("a"), u8("b")), nullptr);  // entries too small for strings
    small.destroy();
}
