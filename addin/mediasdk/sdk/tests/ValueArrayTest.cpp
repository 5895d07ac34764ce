#include <gtest/gtest.h>

#include <string>

#include "mediasdk/sdk/Base64.h"
#include "mediasdk/sdk/SdkValueArray.h"

using namespace mediasdk;

using kernel::UTF8String;

TEST(SdkValueArray, AnswersItsIdsAndCountsReferences) {
    auto* a = new SdkStringArray;
    a->addRef();
    EXPECT_EQ(a->capacity(), 8u);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(a->queryInterface(kIdSdkValueArrayView, &out), kSDKInterfaceNotFound);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(a->queryInterface(kIdSdkValueArray, nullptr), kSDKNullPointer);
    ASSERT_EQ(a->queryInterface(kIdQueryable, &out), kSDKSuccess);
    EXPECT_EQ(out, a);
    EXPECT_EQ(a->refCount(), 2);
    a->release();
    a->release();
}

TEST(SdkValueArray, ViewAndArrayLiveApart) {
    auto* a = new SdkStringArray;
    a->addRef();
    ASSERT_TRUE(a->append(UTF8String::fromCString("one")));
    ASSERT_TRUE(a->append(UTF8String::fromCString("two")));
    SdkStringView* view = nullptr;
    SdkStringView::makeView(a, &view);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->count(), 2u);
    EXPECT_EQ(view->capacity(), 2u);
    EXPECT_EQ(view->interfaceId(), kIdSdkValueArrayView);
    ASSERT_TRUE(a->insertAt(0, UTF8String::fromCString("zero")));
    a->release();
    EXPECT_EQ((*view)[0].compareCString("one"), 0);
    SdkStringArray* copy = nullptr;
    SdkStringArray::copyFromView(view, &copy);
    view->release();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ((*copy)[1].compareCString("two"), 0);
    copy->release();

    SdkStringView* untouched = nullptr;
    SdkStringView::makeView(nullptr, &untouched);
    EXPECT_EQ(untouched, nullptr);
}

TEST(Base64, DecodeTable) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TWE", "Ma"},         // a partial group of three gives two bytes
        {"TQ", "M"},           // of two, one byte
        {"T", ""},             // one character carries nothing
        {"TWFu=TWFu", "Man"},  // "=" ends decoding
        {"TW Fu", "M"},        // so does any other character outside the alphabet
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const Case& c : cases) {
        SdkByteView* view = nullptr;
        ASSERT_EQ(decodeBase64(UTF8String::fromCString(c.text), &view), kSDKSuccess) << c.text;
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(view->data()), view->count()), c.bytes) << c.text;
        EXPECT_EQ(view->interfaceId(), kIdSdkValueArrayView);
        view->release();
    }
    SdkByteView* none = nullptr;
    EXPECT_EQ(decodeBase64(UTF8String(), &none), kSDKDataNotAvailable);
    EXPECT_EQ(none, nullptr);
}
