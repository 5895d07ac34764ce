// The runtime strings made from script VM strings: null, empty, Latin-1 and UTF-16 sources.
#include <gtest/gtest.h>

#include <string>

#include "core/StringRoutines.h"
#include "core/ZorvelFileString.h"
#include "core/ZorvelString.h"
#include "core/ZorvelString16.h"
#include "core/testing/TestString16Heap.h"
#include "platform/testing/TraceRecorder.h"
#include "vm/core/String.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/memory/SystemAlloc.h"

namespace {

class ZorvelScriptStringsTest : public ::testing::Test {
protected:
    String* Latin1(const char* text) { return String::createLatin1(engine.core(), text); }
    String* Utf16(const char16_t* units) { return String::createUTF16(engine.core(), units); }

    TestEngine engine;
    TestString16Heap heap;
    TraceRecorder trace;
};

TEST_F(ZorvelScriptStringsTest, CopiesAreUtf8AndEmptyOrNullSourcesShareTheEmptyForms) {
    // e-acute from 8-bit storage, and a snowman and a pair (U+1F600) from 16-bit storage.
    struct Case {
        String* source;
        const char* utf8;
    };
    const Case cases[] = {
        {Latin1("caf\xE9"), "caf\xC3\xA9"},
        {Utf16(u"\u2603 \U0001F600"), "\xE2\x98\x83 \xF0\x9F\x98\x80"},
        {Latin1("plain"), "plain"},
    };
    for (const Case& c : cases) {
        ZorvelString z(c.source);
        EXPECT_STREQ(z.c_str(), c.utf8);
        char* dup = StrDupFromScriptString(c.source);
        EXPECT_STREQ(dup, c.utf8);
        zvm::systemFree(dup);
        ZorvelFileString path(c.source);
        EXPECT_STREQ(path.GetUTF8(), c.utf8);
        EXPECT_TRUE(path.IsUTF8Primary());
    }

    EXPECT_TRUE(ZorvelString(static_cast<String*>(nullptr)).usesSharedEmpty());
    EXPECT_TRUE(ZorvelString(Latin1("")).usesSharedEmpty());
    EXPECT_EQ(StrDupFromScriptString(nullptr), nullptr);
    char* empty = StrDupFromScriptString(Latin1(""));
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    zvm::systemFree(empty);
}

TEST_F(ZorvelScriptStringsTest, ANullPathIsReportedAndAnEmptyOneIsNot) {
    ZorvelFileString fromEmpty(Latin1(""));
    EXPECT_TRUE(fromEmpty.IsEmpty());
    EXPECT_TRUE(trace.lines().empty());
    ZorvelFileString fromNull(static_cast<String*>(nullptr));
    EXPECT_TRUE(fromNull.IsEmpty());
    EXPECT_TRUE(trace.contains("It is never legal to pass null string pointer to ZorvelFileString\n"));
}

TEST_F(ZorvelScriptStringsTest, UnitStringsKeepTheUnitsAndAreNeverLegacy) {
    ZorvelString16* s = ZorvelString16::FromScriptString(heap, Utf16(u"a\u00E9\U0001F600"));
    ASSERT_EQ(s->length(), 4);
    EXPECT_EQ(std::u16string(s->GetBuffer(), 4), u"a\u00E9\U0001F600");
    EXPECT_FALSE(s->legacy());
    ZorvelString16* widened = ZorvelString16::FromScriptString(heap, Latin1("\xFF"));
    EXPECT_EQ(widened->GetBuffer()[0], u'\u00FF');
    EXPECT_EQ(ZorvelString16::FromScriptString(heap, nullptr), ZorvelString16::Empty(heap));
    EXPECT_EQ(ZorvelString16::FromScriptString(heap, Latin1("")), ZorvelString16::Empty(heap));
}

}  // namespace
