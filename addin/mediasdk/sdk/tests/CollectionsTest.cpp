#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "mediasdk/sdk/KSDKHashTable.h"
#include "mediasdk/sdk/KSDKObjectList.h"
#include "mediasdk/sdk/KSDKValueList.h"

using namespace mediasdk;

using kernel::UTF8String;

namespace {

UTF8String s(const std::string& text) { return UTF8String(text.size(), text.data()); }
std::string str(const UTF8String& u) { return std::string(u.c_str(), size_t(u.length())); }

// Records the order in which its instances go.
class Probe final : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    Probe(int id, std::vector<int>* ends) : m_id(id), m_ends(ends) {}
    ~Probe() override { m_ends->push_back(m_id); }
    int32_t queryInterface(int32_t id, void** out) override { return answerQuery(out, id == 77, this); }
    int32_t interfaceId() const override { return 77; }

private:
    int m_id;
    std::vector<int>* m_ends;
};

}  // namespace

TEST(KSDKObjectList, GrowsByDoublingAndRefusesPastTheLimit) {
    auto* list = new KSDKValueList<double>;
    list->addRef();
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 17; ++i) {
        ASSERT_TRUE(list->append(i));
        capacities.push_back(list->capacity());
    }
    EXPECT_EQ(capacities[7], 8u);
    EXPECT_EQ(capacities[8], 16u);
    EXPECT_EQ(capacities[15], 16u);
    EXPECT_EQ(capacities[16], 32u);
    list->release();

    std::vector<int> ends;
    auto* full = new KSDKObjectList<Probe>(kernel::kArrayLimit);
    full->addRef();
    for (uint32_t i = 0; i < kernel::kArrayLimit; ++i) ASSERT_TRUE(full->appendElement(nullptr));
    auto* p = new Probe(1, &ends);
    p->addRef();
    EXPECT_FALSE(full->appendElement(p));
    EXPECT_EQ(full->count(), kernel::kArrayLimit);
    EXPECT_EQ(p->refCount(), 1u);
    full->release();
    p->release();
    EXPECT_EQ(ends, std::vector<int>{1});
}

TEST(KSDKObjectList, SnapshotsHoldTheirOwnReferencesAndGoFirstToLast) {
    std::vector<int> ends;
    auto* list = new KSDKObjectList<Probe>;
    list->addRef();
    for (int i = 1; i <= 3; ++i) {
        auto* p = new Probe(i, &ends);
        ASSERT_TRUE(list->appendElement(p));
    }
    KSDKObjectListSnapshot<Probe>* snapshot = nullptr;
    ASSERT_EQ(KSDKObjectListSnapshot<Probe>::take(list, &snapshot), kSDKSuccess);
    EXPECT_EQ(snapshot->count(), 3u);
    EXPECT_EQ(snapshot->capacity(), 3u);
    EXPECT_EQ((*snapshot)[0]->refCount(), 2u);
    void* out = nullptr;
    EXPECT_EQ(snapshot->queryInterface(kIdObjectList, &out), kSDKInterfaceNotFound);
    EXPECT_EQ(snapshot->queryInterface(kIdObjectListSnapshot, &out), kSDKSuccess);
    EXPECT_EQ(list->queryInterface(kIdObjectList, &out), kSDKSuccess);
    ASSERT_EQ(list->queryInterface(kIdCountedObject, &out), kSDKSuccess);
    EXPECT_EQ(out, static_cast<KSDKCountedObject*>(list));
    list->release();
    EXPECT_TRUE(ends.empty());
    // A new take releases the old snapshot; an absent source leaves none.
    ASSERT_EQ(KSDKObjectListSnapshot<Probe>::take(nullptr, &snapshot), kSDKSuccess);
    EXPECT_EQ(snapshot, nullptr);
    EXPECT_EQ(ends, (std::vector<int>{1, 2, 3}));

    auto* empty = new KSDKValueList<UTF8String>;
    empty->addRef();
    KSDKValueListSnapshot<UTF8String>* copy = nullptr;
    ASSERT_EQ(KSDKValueListSnapshot<UTF8String>::take(empty, &copy), kSDKSuccess);
    EXPECT_EQ(copy->count(), 0u);
    EXPECT_EQ(copy->capacity(), 0u);
    EXPECT_EQ(copy->data(), nullptr);
    EXPECT_EQ(copy->interfaceId(), kIdValueListSnapshot);
    ASSERT_TRUE(empty->append(s("kept")));
    ASSERT_EQ(KSDKValueListSnapshot<UTF8String>::take(empty, &copy), kSDKSuccess);
    empty->release();
    EXPECT_EQ(str((*copy)[0]), "kept");
    copy->release();
}

TEST(KSDKHashTable, RehashAtTheTwentyFifthEntryKeepsEveryKey) {
    SdkHashTable<UTF8String, int32_t> table;
    for (int i = 0; i < 24; ++i) table.put(s("k" + std::to_string(i)), i);
    EXPECT_EQ(table.bucketCount(), 8u);
    // The order of the keys that stay in bucket 0.
    auto bucketOrder = [&](uint32_t buckets) {
        std::vector<std::string> keys;
        table.forEach([&](const UTF8String& k, int32_t) {
            if (k.hash() % buckets == 0 && k.hash() % 16 == 0) keys.push_back(str(k));
        });
        return keys;
    };
    const std::vector<std::string> stayingBefore = bucketOrder(8);
    table.put(s("k24"), 24);
    EXPECT_EQ(table.bucketCount(), 16u);
    EXPECT_EQ(table.count(), 25u);
    for (int i = 0; i < 25; ++i) {
        const int32_t* v = table.find(s("k" + std::to_string(i)));
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(*v, i);
    }
    std::vector<std::string> stayingAfter = bucketOrder(16);
    stayingAfter.erase(std::remove(stayingAfter.begin(), stayingAfter.end(), "k24"), stayingAfter.end());
    EXPECT_EQ(stayingAfter, stayingBefore);

    table.put(s("k3"), 300);
    EXPECT_EQ(table.count(), 25u);
    EXPECT_EQ(*table.find(s("k3")), 300);
    EXPECT_TRUE(table.remove(s("k3")));
    EXPECT_FALSE(table.remove(s("k3")));
    EXPECT_EQ(table.find(s("k3")), nullptr);
    EXPECT_EQ(table.count(), 24u);
}

TEST(KSDKHashTable, CountedValuesAndKeys) {
    std::vector<int> ends;
    auto* a = new Probe(1, &ends);
    auto* b = new Probe(2, &ends);
    {
        SdkHashTable<UTF8String, Probe*> table;
        table.put(s("x"), a);
        table.put(s("x"), a);
        EXPECT_EQ(a->refCount(), 1u);
        a->addRef();
        table.put(s("x"), b);
        EXPECT_EQ(a->refCount(), 1u);
        EXPECT_EQ(b->refCount(), 1u);
        table.put(s("null"), nullptr);
        EXPECT_EQ(table.count(), 2u);
        SdkHashTable<Probe*, Probe*, CountedKeyTraits<Probe>> byObject;
        byObject.put(a, b);
        EXPECT_EQ(a->refCount(), 2u);
        EXPECT_EQ(b->refCount(), 2u);
        byObject.clear();
        EXPECT_EQ(byObject.count(), 0u);
        EXPECT_EQ(a->refCount(), 1u);
    }
    EXPECT_EQ(ends, std::vector<int>{2});
    a->release();
}

TEST(KSDKHashTable, TimeKeysShareBucketsWithinSixteenMilliseconds) {
    EXPECT_EQ(TimeKeyTraits::hash(10.0), TimeKeyTraits::hash(12.5));
    EXPECT_NE(TimeKeyTraits::hash(10.0), TimeKeyTraits::hash(17.0));
    // Negative, huge and not-a-number times have no whole value and go to bucket 0.
    for (double t : {-1.0, -1e300, 1e300, std::nan("")}) (void)TimeKeyTraits::hash(t);
    SdkHashTable<double, int32_t, TimeKeyTraits> counts;
    counts.put(10.0, 1);
    counts.put(12.5, 2);
    counts.put(-1.0, 3);
    EXPECT_EQ(counts.count(), 3u);
    EXPECT_EQ(*counts.find(10.0), 1);
    EXPECT_EQ(*counts.find(12.5), 2);
    EXPECT_EQ(*counts.find(-1.0), 3);
}

TEST(KSDKHashTable, KeyListsAndUnions) {
    kernel::Array<UTF8String> a;
    kernel::Array<UTF8String> b;
    for (const char* t : {"a", "b"}) ASSERT_TRUE(a.append(s(t)));
    for (const char* t : {"b", "c", "c"}) ASSERT_TRUE(b.append(s(t)));
    KSDKStringList* out = nullptr;
    ASSERT_EQ(unionOfStrings(&a, &b, &out), kSDKSuccess);
    std::multiset<std::string> keys;
    for (uint32_t i = 0; i < out->count(); ++i) keys.insert(str((*out)[i]));
    EXPECT_EQ(keys, (std::multiset<std::string>{"a", "b", "c"}));
    out->release();
    ASSERT_EQ(unionOfStrings(nullptr, &b, &out), kSDKSuccess);
    EXPECT_EQ(out->count(), 2u);
    out->release();

    auto* table = new KSDKHashTable<int32_t>;
    table->addRef();
    table->put("one", 1);
    KSDKStringList* first = nullptr;
    ASSERT_EQ(table->keyList(&first), kSDKSuccess);
    table->put("two", 2);
    KSDKStringList* second = nullptr;
    ASSERT_EQ(table->keyList(&second), kSDKSuccess);
    EXPECT_EQ(first->count(), 1u);
    EXPECT_EQ(second->count(), 2u);
    EXPECT_EQ(second->refCount(), 2u);  // the caller's and the table's
    first->release();
    table->release();
    EXPECT_EQ(second->refCount(), 1u);
    second->release();
}

namespace {

// A record with texts, as the ad model keeps inline.
struct Record {
    int32_t eventType = 0;
    bool flag = false;
    UTF8String url;
    UTF8String id;
};

struct Pending {
    int* ends;
    ~Pending() { ++*ends; }
};

}  // namespace

TEST(KSDKValueList, RecordsAreCopiedWholeAndPlainPointersAreLeftAlone) {
    auto* records = new KSDKValueList<Record>;
    records->addRef();
    ASSERT_TRUE(records->append(Record{6, true, s("http://t/"), s("r1")}));
    KSDKValueListSnapshot<Record>* copy = nullptr;
    ASSERT_EQ(KSDKValueListSnapshot<Record>::take(records, &copy), kSDKSuccess);
    records->release();
    EXPECT_EQ((*copy)[0].eventType, 6);
    EXPECT_TRUE((*copy)[0].flag);
    EXPECT_EQ(str((*copy)[0].url), "http://t/");
    EXPECT_EQ(str((*copy)[0].id), "r1");
    copy->release();

    // The view made from a working list is its own copy: later appends stay out, and it
    // outlives the list with the one reference its maker hands out.
    auto* working = new KSDKValueList<Record>;
    working->addRef();
    ASSERT_TRUE(working->append(Record{1, false, s("http://a/"), s("a")}));
    KSDKValueListSnapshot<Record>* view = working->makeView();
    ASSERT_TRUE(working->append(Record{2, false, s("http://b/"), s("b")}));
    working->release();
    ASSERT_EQ(view->count(), 1u);
    EXPECT_EQ(str((*view)[0].id), "a");
    EXPECT_EQ(view->interfaceId(), kIdValueListSnapshot);
    EXPECT_EQ(view->release(), 0u);

    int ends = 0;
    Pending item{&ends};
    auto* pending = new KSDKValueList<Pending*>;
    pending->addRef();
    ASSERT_TRUE(pending->append(&item));
    pending->release();
    EXPECT_EQ(ends, 0);
}
