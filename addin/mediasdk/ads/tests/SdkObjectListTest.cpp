#include <gtest/gtest.h>

#include "mediasdk/ads/SdkObjectList.h"
#include "mediasdk/sdk/SdkValueArray.h"

using namespace mediasdk;

namespace {

// An element whose end the test sees.
class Probe final : public SdkCounted<KSDKObject> {
public:
    explicit Probe(int* ends) : m_ends(ends) {}
    ~Probe() override { ++*m_ends; }
    int32_t queryInterface(int32_t id, void** out) override { return answerQuery(out, id == kIdQueryable, this); }
    int32_t interfaceId() const override { return kIdQueryable; }

private:
    int* m_ends;
};

}  // namespace

TEST(SdkObjectList, ViewOutlivesItsList) {
    int ends = 0;
    auto* list = new SdkObjectList<Probe>;
    list->addRef();
    for (int i = 0; i < 3; ++i) {
        auto* p = new Probe(&ends);
        ASSERT_TRUE(list->appendElement(p));
        EXPECT_EQ(p->refCount(), 1);
    }
    SdkObjectListView<Probe>* view = nullptr;
    SdkObjectListView<Probe>::make(list, &view);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->count(), 3u);
    EXPECT_EQ((*view)[0]->refCount(), 2);
    list->release();
    EXPECT_EQ(ends, 0);
    EXPECT_EQ((*view)[2]->refCount(), 1);
    view->release();
    EXPECT_EQ(ends, 3);
}

TEST(SdkObjectList, EmptyViewAndQueries) {
    auto* list = new SdkObjectList<Probe>;
    list->addRef();
    SdkObjectListView<Probe>* view = nullptr;
    SdkObjectListView<Probe>::make(list, &view);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->count(), 0u);
    EXPECT_EQ(view->list().capacity(), 0u);

    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(view->queryInterface(kIdSdkObjectList, &out), kSDKInterfaceNotFound);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(view->queryInterface(kIdSdkObjectListView, &out), kSDKSuccess);
    static_cast<KSDKObject*>(out)->release();
    EXPECT_EQ(list->queryInterface(kIdSdkObjectList, &out), kSDKSuccess);
    static_cast<KSDKObject*>(out)->release();
    EXPECT_EQ(list->queryInterface(kIdSdkObjectListView, nullptr), kSDKNullPointer);

    SdkObjectListView<Probe>* untouched = view;
    SdkObjectListView<Probe>::make(nullptr, &untouched);
    EXPECT_EQ(untouched, view);
    view->release();
    list->release();
}

TEST(SdkObjectList, ElementRefusedAtTheLimitGainsNoReference) {
    int ends = 0;
    auto* list = new SdkObjectList<Probe>(kernel::kArrayLimit);
    list->addRef();
    auto* p = new Probe(&ends);
    p->addRef();
    for (uint32_t i = 0; i < kernel::kArrayLimit; ++i) ASSERT_TRUE(list->appendElement(nullptr));
    EXPECT_FALSE(list->appendElement(p));
    EXPECT_EQ(p->refCount(), 1);
    list->release();
    p->release();
    EXPECT_EQ(ends, 1);
}
