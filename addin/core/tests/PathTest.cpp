#include <gtest/gtest.h>

#include <string>

#include "core/ZorvelFileString.h"
#include "platform/PlatformEncoding.h"
#include "platform/testing/TraceRecorder.h"

namespace {

TEST(ZorvelFileStringTest, SplittingTheLastComponent) {
    struct {
        const char* path;
        bool split;
        const char* head;
        const char* tail;
    } cases[] = {{"/Users/a/file.txt", true, "/Users/a", "file.txt"},
                 {"/file", true, "", "file"},
                 {"file", false, "file", "file"},
                 {"dir/", true, "dir", ""}};
    for (const auto& c : cases) {
        ZorvelFileString path(c.path), out;
        EXPECT_EQ(path.SplitLastComponent(&out), c.split) << c.path;
        EXPECT_STREQ(path.GetUTF8(), c.head) << c.path;
        EXPECT_STREQ(out.GetUTF8(), c.tail) << c.path;
    }
    ZorvelFileString self("a/b");
    EXPECT_TRUE(self.SplitLastComponent(&self));
    EXPECT_STREQ(self.GetUTF8(), "a");
}

TEST(ZorvelFileStringTest, AppendingComponents) {
    struct {
        const char* base;
        const char* expected;
    } cases[] = {{"a", "a/b"}, {"a/", "a/b"}, {"", "/b"}};
    for (const auto& c : cases) {
        ZorvelFileString path(c.base);
        path.AppendComponent("b");
        EXPECT_STREQ(path.GetUTF8(), c.expected) << c.base;
        ZorvelFileString other(c.base);
        other.AppendComponent(ZorvelFileString("b"));
        EXPECT_TRUE(other == path);
    }
    TraceRecorder trace;
    ZorvelFileString path("x");
    EXPECT_FALSE(path.EnsureTrailingChar(0));
    EXPECT_EQ(trace.assertFailures(), 1);
    path.AppendComponent(static_cast<const char*>(nullptr));
    EXPECT_TRUE(trace.contains("It is never legal to pass null string pointer to ZorvelFileString\n"));
}

TEST(ZorvelFileStringTest, NativePathsStayNativeUntilAsked) {
    SetSystemEncodingForTesting("UTF-8");
    ZorvelFileString native;
    native.SetNative("/tmp/Caf\xC3\xA9");
    native.AppendComponent("Sub");
    EXPECT_FALSE(native.IsUTF8Primary());
    EXPECT_STREQ(native.GetNative(), "/tmp/Caf\xC3\xA9/Sub");
    ZorvelFileString utf8("/tmp/Caf\xC3\xA9/Sub");
    EXPECT_TRUE(native == utf8);
    // Case is kept: file systems here are case-sensitive.
    EXPECT_FALSE(ZorvelFileString("/Tmp") == ZorvelFileString("/tmp"));
    SetSystemEncodingForTesting(nullptr);
}

TEST(ZorvelFileStringTest, CopiesAndUTF16Forms) {
    ZorvelFileString empty;
    EXPECT_TRUE(empty.IsEmpty());
    ZorvelFileString copy(empty);
    EXPECT_TRUE(copy.IsEmpty());
    copy.AppendComponent("z");
    EXPECT_STREQ(copy.GetUTF8(), "/z");
    EXPECT_TRUE(empty.IsEmpty());

    ZorvelFileString wide;
    wide.SetUTF16(u"/r\u00E9p");
    EXPECT_STREQ(wide.GetUTF8(), "/r\xC3\xA9p");
    EXPECT_EQ(std::u16string(wide.GetUTF16()), u"/r\u00E9p");
    TraceRecorder trace;
    wide.SetUTF16(wide.GetUTF16());
    EXPECT_TRUE(trace.contains("Cannot pass self ptr here\n"));
    EXPECT_TRUE(wide.IsEmpty());
    ZorvelFileString assigned;
    assigned = ZorvelFileString("q");
    ZorvelFileString& alias = assigned;
    assigned = alias;
    EXPECT_STREQ(assigned.GetUTF8(), "q");
}

}  // namespace
