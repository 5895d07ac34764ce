#include <gtest/gtest.h>

#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/SdkValueArray.h"

using namespace mediasdk;

using kernel::UTF8String;

TEST(Metadata, SetObjectTakesItsOwnReferenceAndReplaces) {
    Metadata* m = nullptr;
    ASSERT_EQ(KSDK::createMetadata(&m), kSDKSuccess);
    auto* first = new SdkByteArray;
    first->addRef();
    auto* second = new SdkByteArray;
    second->addRef();

    EXPECT_EQ(m->setObject("k", first), kSDKSuccess);
    EXPECT_EQ(first->refCount(), 2);
    EXPECT_EQ(m->setObject("k", first), kSDKSuccess);
    EXPECT_EQ(first->refCount(), 2);
    m->setObject("k", second);
    EXPECT_EQ(first->refCount(), 1);
    EXPECT_EQ(second->refCount(), 2);
    EXPECT_TRUE(m->containsKey("k"));

    KSDKObject* got = m->getObject("k");
    EXPECT_EQ(got, second);
    got->release();
    m->setObject("k", nullptr);
    EXPECT_FALSE(m->containsKey("k"));
    EXPECT_EQ(second->refCount(), 1);

    m->setObject("k", second);
    m->release();  // the dictionary releases what it holds
    EXPECT_EQ(second->refCount(), 1);
    first->release();
    second->release();
}

TEST(Metadata, StringValues) {
    Metadata* m = nullptr;
    ASSERT_EQ(KSDK::createMetadata(&m), kSDKSuccess);
    EXPECT_FALSE(m->containsKey("a"));
    EXPECT_FALSE(m->getValue("a").isNull());
    EXPECT_EQ(m->getValue("a").length(), 0);
    m->setValue("a", UTF8String::fromCString("1"));
    m->setValue("a", UTF8String::fromCString("2"));
    EXPECT_EQ(m->getValue("a").compareCString("2"), 0);
    m->release();
}
