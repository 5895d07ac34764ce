#include <gtest/gtest.h>

#include <climits>

#include "mediasdk/kernel/StringArray.h"

using namespace mediasdk;

using kernel::StringArray;
using kernel::UTF8String;

namespace {

UTF8String text(const char* s) { return UTF8String::fromCString(s); }

}  // namespace

TEST(StringArray, InsertKeepsOrderAndCopiesTheValue) {
    StringArray a;
    ASSERT_TRUE(a.insertAt(0, text("b")));
    ASSERT_TRUE(a.insertAt(1, text("c")));
    ASSERT_TRUE(a.insertAt(0, text("a")));
    UTF8String d = text("d");
    ASSERT_TRUE(a.insertAt(a.count(), d));
    ASSERT_EQ(a.count(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(a[i].compareCString(std::string(1, char('a' + i)).c_str()), 0);
    EXPECT_NE(a[3].data(), d.data());
}

TEST(StringArray, GrowthTable) {
    struct Case {
        uint32_t capacity;
        uint32_t index;
        uint32_t count;
        uint32_t grownCapacity;
    };
    // Inserts at index into an empty array; gaps fill with empty (not null) strings.
    const Case cases[] = {{8, 5, 6, 8}, {8, 8, 9, 16}, {8, 15, 16, 32}, {8, 20, 21, 32}, {0, 0, 1, 1}, {0, 6, 7, 7}};
    for (const Case& c : cases) {
        StringArray a(c.capacity);
        ASSERT_TRUE(a.insertAt(c.index, text("x")));
        EXPECT_EQ(a.count(), c.count) << c.index;
        EXPECT_EQ(a.capacity(), c.grownCapacity) << c.index;
        for (uint32_t i = 0; i < c.index; ++i) {
            EXPECT_FALSE(a[i].isNull());
            EXPECT_EQ(a[i].length(), 0);
        }
        EXPECT_EQ(a[c.index].compareCString("x"), 0);
    }
}

TEST(StringArray, RefusesPastTheLimitAndStaysUnchanged) {
    StringArray a(kernel::kArrayLimit);
    for (uint32_t i = 0; i < kernel::kArrayLimit; ++i) ASSERT_TRUE(a.append(UTF8String()));
    EXPECT_FALSE(a.insertAt(0, text("one more")));
    EXPECT_FALSE(a.insertAt(kernel::kArrayLimit + 5, text("past")));
    EXPECT_EQ(a.count(), kernel::kArrayLimit);
    EXPECT_EQ(a.capacity(), kernel::kArrayLimit);
    EXPECT_TRUE(a[0].isNull());
}

TEST(IntegerText, Table) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0"}, {1442, "1442"}, {-7, "-7"}, {INT32_MIN, "-2147483648"}, {INT32_MAX, "2147483647"}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(UTF8String::fromInt(value).compareCString(expected), 0) << expected;
}
