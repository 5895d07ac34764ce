#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "mediasdk/sdk/Metadata.h"

using namespace mediasdk;

using kernel::UTF8String;

namespace {

UTF8String s(const std::string& text) { return UTF8String(text.size(), text.data()); }
std::string str(const UTF8String& u) { return std::string(u.c_str(), size_t(u.length())); }

SdkRef<Metadata> fresh() {
    MetadataFactory* factory = nullptr;
    EXPECT_EQ(MetadataFactory::getInstance(&factory), kSDKSuccess);
    SdkRef<Metadata> m;
    EXPECT_EQ(factory->createMetadata(m.slot()), kSDKSuccess);
    return m;
}

std::vector<std::string> keys(MetadataInterface* m) {
    KSDKStringListSnapshot* set = nullptr;
    EXPECT_EQ(m->keySet(&set), kSDKSuccess);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < set->count(); ++i) out.push_back(str((*set)[i]));
    set->release();
    return out;
}

}  // namespace

TEST(Metadata, FourIndependentKindsOfValue) {
    SdkRef<Metadata> m = fresh();
    EXPECT_TRUE(m->isEmpty());
    EXPECT_EQ(m->refCount(), 1u);
    SdkRef<Metadata> inner = fresh();
    m->setObject(s("k"), inner.get());
    // A key set only as an object has no string value.
    EXPECT_TRUE(m->getValue(s("k")).isNull());
    EXPECT_TRUE(m->containsKey(s("k")));
    EXPECT_FALSE(m->isEmpty());
    m->setValue(s("k"), s("v"));
    m->setMetadata(s("k"), inner.get());
    std::vector<std::string> listed = keys(m.get());
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "k"), 3);
    EXPECT_EQ(str(m->getValue(s("k"))), "v");
    EXPECT_EQ(inner->refCount(), 3u);

    // A null value is present but gives 7 with a cleared out pointer; an absent key leaves the
    // out pointer as it was.
    m->setMetadata(s("none"), nullptr);
    EXPECT_TRUE(m->containsKey(s("none")));
    MetadataInterface* got = inner.get();
    EXPECT_EQ(m->getMetadata(s("none"), &got), kSDKDataNotAvailable);
    EXPECT_EQ(got, nullptr);
    got = inner.get();
    EXPECT_EQ(m->getMetadata(s("absent"), &got), kSDKDataNotAvailable);
    EXPECT_EQ(got, inner.get());
    ASSERT_EQ(m->getMetadata(s("k"), &got), kSDKSuccess);
    EXPECT_EQ(inner->refCount(), 4u);
    got->release();

    auto* bytes = new KSDKByteArray;
    bytes->addRef();
    m->setByteArray(s("b"), bytes);
    KSDKByteArray* b = nullptr;
    ASSERT_EQ(m->getByteArray(s("b"), &b), kSDKSuccess);
    EXPECT_EQ(b, bytes);
    b->release();
    bytes->release();
    EXPECT_EQ(bytes->refCount(), 1u);

    void* face = nullptr;
    EXPECT_EQ(m->queryInterface(kIdMetadataClass, &face), kSDKSuccess);
    EXPECT_EQ(m->queryInterface(kIdMetadata, &face), kSDKSuccess);
    EXPECT_EQ(m->interfaceId(), kIdMetadata);
}

TEST(Metadata, ReplacingAnObjectMovesOneReference) {
    SdkRef<Metadata> m = fresh();
    SdkRef<Metadata> a = fresh();
    SdkRef<Metadata> b = fresh();
    m->setObject(s("o"), a.get());
    m->setObject(s("o"), a.get());
    EXPECT_EQ(a->refCount(), 2u);
    m->setObject(s("o"), b.get());
    EXPECT_EQ(a->refCount(), 1u);
    EXPECT_EQ(b->refCount(), 2u);
    m.reset();
    EXPECT_EQ(b->refCount(), 1u);
}

TEST(Metadata, CloneCopiesStringsAndSharesObjects) {
    SdkRef<Metadata> m = fresh();
    SdkRef<Metadata> nested = fresh();
    // Well over three keys per bucket, so the source has rehashed and chains hold several keys.
    for (int i = 0; i < 40; ++i) m->setValue(s("key" + std::to_string(i)), s("v" + std::to_string(i)));
    m->setMetadata(s("nested"), nested.get());
    int word = 0;
    m->setUserData(&word);
    MetadataInterface* copy = nullptr;
    ASSERT_EQ(m->clone(&copy), kSDKSuccess);
    EXPECT_EQ(copy->getUserData(), nullptr);
    EXPECT_EQ(static_cast<Metadata*>(copy)->valueBuckets(), m->valueBuckets());
    // The copy's chains are built by put from the source's heads, so compare as sets.
    std::vector<std::string> copied = keys(copy);
    std::vector<std::string> source = keys(m.get());
    std::sort(copied.begin(), copied.end());
    std::sort(source.begin(), source.end());
    EXPECT_EQ(copied, source);
    copy->setValue(s("key7"), s("changed"));
    EXPECT_EQ(str(m->getValue(s("key7"))), "v7");
    MetadataInterface* shared = nullptr;
    ASSERT_EQ(copy->getMetadata(s("nested"), &shared), kSDKSuccess);
    EXPECT_EQ(shared, nested.get());
    shared->release();
    EXPECT_EQ(nested->refCount(), 3u);
    copy->release();
    EXPECT_EQ(nested->refCount(), 2u);
}

TEST(MetadataFactory, OneInstanceAlsoWhenThreadsRace) {
    (void)MetadataFactory::destroyExisting();
    EXPECT_EQ(MetadataFactory::destroyExisting(), kSDKIllegalState);
    MetadataFactory* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { MetadataFactory::getInstance(&slot); });
    for (auto& t : threads) t.join();
    for (auto* f : seen) EXPECT_EQ(f, seen[0]);
    void* face = nullptr;
    EXPECT_EQ(seen[0]->queryInterface(kIdMetadataFactoryClass, &face), kSDKSuccess);
    EXPECT_EQ(seen[0]->queryInterface(kIdCountedObject, &face), kSDKInterfaceNotFound);
    EXPECT_EQ(seen[0]->destroyInstance(), kSDKSuccess);
    EXPECT_EQ(MetadataFactory::destroyExisting(), kSDKIllegalState);
}
