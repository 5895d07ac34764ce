#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/ZorvelString16.h"
#include "core/testing/TestString16Heap.h"
#include "platform/testing/TraceRecorder.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/SystemAlloc.h"

// Stores into a string's fields with and without the write barrier.
class ZorvelString16TestAccess {
public:
    static void SetLeft(ZorvelString16* s, ZorvelString16* left) { s->m_left = left; }
    static void SetLeftWithoutBarrier(ZorvelString16* s, ZorvelString16* left) {
        s->m_left.storeWithoutBarrierForTesting(left);
    }
    static ZorvelString16* Left(ZorvelString16* s) { return s->m_left.get(); }
};

namespace {

class String16Test : public ::testing::Test {
protected:
    ZorvelString16* S(const char* utf8, int version = 9) { return ZorvelString16::FromUTF8(heap, utf8, version); }
    std::u16string Text(ZorvelString16* s) { return std::u16string(s->GetBuffer(), static_cast<size_t>(s->length())); }
    std::string Utf8(ZorvelString16* s) {
        char* text = s->DupUTF8();
        std::string out = text != nullptr ? text : "<null>";
        zvm::systemFree(text);
        return out;
    }
    TestString16Heap heap;
    TraceRecorder trace;
};

TEST_F(String16Test, ConcatenationBuildsARopeFlattenedOnRead) {
    ZorvelString16* ref = S("ab");
    ZorvelString16::Concat(heap, ref, S("cd"));
    ZorvelString16* inner = ref;
    ZorvelString16::Concat(heap, ref, S("ef"));
    EXPECT_EQ(ref->length(), 6);
    EXPECT_TRUE(ref->isRope());
    EXPECT_EQ(Text(ref), u"abcdef");
    EXPECT_FALSE(ref->isRope());
    EXPECT_TRUE(inner->isRope());
    ZorvelString16* ab = S("ab");
    ZorvelString16* same = ab;
    ZorvelString16::Concat(heap, same, ZorvelString16::Empty(heap));
    EXPECT_EQ(same, ab);
    ZorvelString16* empty = ZorvelString16::Empty(heap);
    ZorvelString16::Concat(heap, empty, ab);
    EXPECT_EQ(empty, ab);
}

TEST_F(String16Test, FromUTF8InBothVersionsAndBothSizes) {
    EXPECT_EQ(S(""), ZorvelString16::Empty(heap));
    EXPECT_EQ(S(nullptr), ZorvelString16::Empty(heap));
    EXPECT_EQ(Text(S("caf\xC3\xA9 \xF0\x9F\x98\x80")), u"caf\u00E9 \U0001F600");
    const std::string longText(300, 'x');
    EXPECT_EQ(S(longText.c_str())->length(), 300);
    ZorvelString16* cut = S("a\xC3");
    EXPECT_EQ(Text(cut), u"a");
    ZorvelString16* legacy = S("caf\xE9", 5);
    EXPECT_TRUE(legacy->legacy());
    EXPECT_EQ(Text(legacy), u"caf\u00E9");
    char* bytes = legacy->DupNativeOrUTF8();
    EXPECT_STREQ(bytes, "caf\xE9");
    zvm::systemFree(bytes);
    EXPECT_EQ(Utf8(S("r\xC3\xA9p")), "r\xC3\xA9p");
    EXPECT_EQ(Utf8(ZorvelString16::Empty(heap)), "<null>");
}

TEST_F(String16Test, CharCodesAndComparisons) {
    ZorvelString16* legacy = S("abc", 5);
    ZorvelString16* modern = S("abc");
    EXPECT_EQ(legacy->CharCodeAt(5), 0);
    EXPECT_TRUE(std::isnan(modern->CharCodeAt(5)));
    EXPECT_TRUE(std::isnan(legacy->CharCodeAt(-1)));
    EXPECT_EQ(modern->CharCodeAt(1), 'b');
    ZorvelString16* empty = ZorvelString16::Empty(heap);
    EXPECT_EQ(empty->Compare(S("a")), 1);
    EXPECT_EQ(S("a")->Compare(empty), -1);
    EXPECT_LT(S("ab")->Compare(S("abc")), 0);
    EXPECT_TRUE(legacy->Equals(modern));
    EXPECT_FALSE(S("\xE9", 5)->Equals(S("\xC3\xA9")));
    EXPECT_EQ(modern->Compare(nullptr), 3);
    EXPECT_EQ(modern->CompareToBuffer(u"abc", false), 0);
}

TEST_F(String16Test, SearchingAndSubstrings) {
    EXPECT_EQ(S("abc")->IndexOfFrom(u'c', 0), -1);
    EXPECT_EQ(S("abcd")->IndexOfFrom(u'c', 0), 2);
    EXPECT_EQ(S("abcd")->IndexOfFrom(u'c', 1), 1);
    EXPECT_EQ(Text(S("abc")->Substring(heap, 1, -1)), u"bc");
    EXPECT_EQ(S("abc")->Substring(heap, 2, 2), ZorvelString16::Empty(heap));
    EXPECT_TRUE(S("<!")->StartsWithASCII("<!--"));
    EXPECT_FALSE(S("<a")->StartsWithASCII("<!--"));
    EXPECT_TRUE(S("hello world")->RegionEquals(heap, 6, -1, S("world")));
    EXPECT_FALSE(S("hello world")->RegionEquals(heap, 0, 4, S("hello")));
    EXPECT_TRUE(S("hello", 5)->RegionEquals(heap, 1, 3, S("el")));
    EXPECT_EQ(trace.assertFailures(), 0);
    S("abc")->IndexOfFrom(u'a', 3);
    EXPECT_EQ(trace.assertFailures(), 1);
}

TEST_F(String16Test, CaseCopiesAndFoldedTwins) {
    EXPECT_EQ(Text(S("AbC\xC3\x89z")->ToLowerCopy(heap)), u"abc\u00E9z");
    EXPECT_EQ(Text(S("abc\xC3\xA9Z")->ToUpperCopy(heap)), u"ABC\u00C9Z");
    ZorvelString16* plain = S("abc");
    EXPECT_EQ(plain->GetFolded(heap), plain);
    ZorvelString16* mixed = S("AbC");
    ZorvelString16* twin = mixed->GetFolded(heap);
    EXPECT_EQ(Text(twin), u"abc");
    EXPECT_EQ(twin->GetFolded(heap), twin);  // reports: already set, and gives itself
    EXPECT_EQ(S("ABC")->GetFolded(heap), twin);
}

TEST_F(String16Test, BadUnitCountsAreReportedAndCut) {
    ZorvelString16* s = ZorvelString16::NewUnits(heap.gc(), u"ab", 5, false);
    EXPECT_EQ(s->length(), 2);
    ZorvelString16* sub = ZorvelString16::NewSubstring(heap.gc(), S("abc"), 1, 9);
    EXPECT_EQ(Text(sub), u"bc");
    EXPECT_EQ(trace.assertFailures(), 2);
}

TEST_F(String16Test, InternedAndEmptyStringsOutliveCollections) {
    ZorvelString16* twin = S("MiXeD")->GetFolded(heap);
    ZorvelString16* empty = ZorvelString16::Empty(heap);
    const int32_t interned = heap.internedCount();
    heap.gc()->collect(false, true);
    EXPECT_TRUE(heap.gc()->isAllocated(twin));
    EXPECT_TRUE(heap.gc()->isAllocated(empty));
    EXPECT_EQ(S("MIXED")->GetFolded(heap), twin);
    EXPECT_EQ(heap.internedCount(), interned);
    EXPECT_EQ(Text(twin), u"mixed");
}

// A string already marked by an incremental collection gets a new part. Through the barrier the
// part survives; a raw store leaves a reachable string to the sweep, and reading it afterwards is
// a sanitizer report.
TEST(String16CollectorTest, AStoreIntoAMarkedStringWithoutTheBarrierIsCaught) {
    for (const bool barrier : {true, false}) {
        SCOPED_TRACE(barrier ? "barrier" : "raw store");
        TestString16Heap heap(zvm::GCConfig::kIncremental);
        zvm::GC* gc = heap.gc();
        ZorvelString16* holder = ZorvelString16::NewUnits(gc, u"holder", 6, false);
        // The collection below scans no stack: this root alone keeps the holder.
        void* slot = holder;
        zvm::GCRoot root(gc, &slot, sizeof slot);
        gc->beginMarking();
        while (gc->isMarking() && (*gc->markByte(holder) & zvm::kMark) == 0) gc->markSliceItems(1);
        ASSERT_TRUE(gc->isMarking());
        ZorvelString16* part = ZorvelString16::NewUnits(gc, u"part", 4, false);
        ASSERT_TRUE(gc->isMarking());
        if (barrier)
            ZorvelString16TestAccess::SetLeft(holder, part);
        else
            ZorvelString16TestAccess::SetLeftWithoutBarrier(holder, part);
        gc->finishMarking(false, true);
        gc->sweepPendingBlocks();
        EXPECT_EQ(gc->isAllocated(part), barrier);
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
        if (!barrier) EXPECT_DEATH((void)ZorvelString16TestAccess::Left(holder)->length(), "Sanitizer");
#endif
#endif
        if (!barrier) ZorvelString16TestAccess::SetLeftWithoutBarrier(holder, nullptr);
    }
}

TEST(String16BuilderTest, GrowthRule) {
    ZorvelString16Builder builder(4);
    for (char16_t u : u"abc") {
        if (u != 0) builder.AppendUnit(u);
    }
    EXPECT_EQ(builder.capacity(), 4u);
    builder.AppendUnit(u'd');
    EXPECT_EQ(builder.capacity(), 8u);
    builder.AppendUnits(u"0123456789", 10);
    EXPECT_EQ(builder.capacity(), 26u);
    EXPECT_EQ(std::u16string(builder.units()), u"abcd0123456789");
    ZorvelString16Builder other(4);
    other.AppendUnits(u"abcd", 4);
    EXPECT_EQ(other.capacity(), 12u);
    other.AppendUnits(u"0123456789", 10);
    EXPECT_EQ(other.capacity(), 34u);
    EXPECT_EQ(std::u16string(other.units()), u"abcd0123456789");
    TraceRecorder trace;
    ZorvelString16Builder empty(0);
    empty.AppendUnit(u'x');
    EXPECT_EQ(std::u16string(empty.units()), u"x");
    EXPECT_EQ(trace.assertFailures(), 1);
}

}  // namespace
