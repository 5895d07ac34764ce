#include <gtest/gtest.h>

#include <string>

#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/Metadata.h"

using namespace mediasdk;

using kernel::UTF8String;

namespace {

std::string str(const UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }

// Counts its destructions; reached only through its counted face.
class Probe final : public KSDKCounted<KSDKWithUserData<KSDKFullObject>> {
public:
    explicit Probe(int* ends) : m_ends(ends) {}
    ~Probe() override { ++*m_ends; }
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == 77); }
    int32_t interfaceId() const override { return 77; }

private:
    int* m_ends;
};

}  // namespace

TEST(KSDKObject, QueryAnswersItsIdsAndAddsNoReference) {
    int ends = 0;
    auto* p = new Probe(&ends);
    p->addRef();
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(p->queryInterface(77, nullptr), kSDKNullPointer);
    EXPECT_EQ(p->queryInterface(5, &out), kSDKInterfaceNotFound);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(p->queryInterface(77, &out), kSDKSuccess);
    EXPECT_EQ(out, static_cast<KSDKObject*>(p));
    ASSERT_EQ(p->queryInterface(kIdUserDataObject, &out), kSDKSuccess);
    EXPECT_EQ(out, static_cast<KSDKUserDataObject*>(p));
    ASSERT_EQ(p->queryInterface(kIdCountedObject, &out), kSDKSuccess);
    EXPECT_EQ(p->refCount(), 1u);
    // The last release through the counted face frees the whole object.
    auto* counted = static_cast<KSDKCountedObject*>(out);
    EXPECT_EQ(counted->addRef(), 2u);
    EXPECT_EQ(counted->release(), 1u);
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(counted->release(), 0u);
    EXPECT_EQ(ends, 1);
}

TEST(KSDKObject, ResultNames) {
    struct Row {
        int32_t code;
        const char* sdk;
        const char* engine;
    };
    const Row rows[] = {
        {-1, "GENERIC_ERROR", "END_OF_PERIOD"},
        {0, "SUCCESS", "SUCCESS"},
        {2, "NULL_POINTER", "EOF"},
        {17, "ACCESS_FROM_DIFFERENT_THREAD_ERROR", "WAITING_FOR_INIT"},
        {20, "PREROLL_DISABLED", "ONLY_ALLOWED_IN_PAUSED_STATE"},
        {28, "GENERIC_ERROR", ""},
        {29, "GENERIC_ERROR", "CONTAINER_NOT_SUPPORTED"},
        {56, "GENERIC_ERROR", ""},
        {58, "GENERIC_ERROR", "BAD_MEDIASAMPLE_FOUND"},
        {86, "GENERIC_ERROR", "CANNOT_HANDLE_MAIN_MANIFEST_UPDATE"},
        {88, "GENERIC_ERROR", ""},
        {90, "GENERIC_ERROR", "MANIFEST_UPDATE_TO_BE_HANDLED"},
        {94, "GENERIC_ERROR", "RENDITION_M3U8_WARNING"},
        {95, "GENERIC_ERROR", ""},
        {200, "PLAYBACK_OPERATION_FAILED", ""},
        {203, "AD_MANIFEST_LOAD_FAILED", ""},
        {204, "GENERIC_ERROR", ""},
        {999, "GENERIC_ERROR", ""},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(kSDKErrorName(r.code), r.sdk) << r.code;
        EXPECT_STREQ(engineResultName(r.code), r.engine) << r.code;
    }
}

TEST(KSDK, OneRootWithItsClock) {
    KSDK* a = nullptr;
    KSDK* b = nullptr;
    ASSERT_EQ(KSDK::getInstance(&a), kSDKSuccess);
    ASSERT_EQ(KSDK::getInstance(&b), kSDKSuccess);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(KSDK::existingInstance(), a);
    EXPECT_EQ(a->toSdkTime(a->creationTime()), 0.0);
    const double t0 = a->currentTime();
    EXPECT_GE(t0, 0.0);
    EXPECT_LT(t0, 60000.0);
    EXPECT_GE(a->currentTime(), t0);
    void* out = nullptr;
    EXPECT_EQ(a->queryInterface(kIdKSDKClass, &out), kSDKSuccess);
    EXPECT_EQ(a->queryInterface(kIdProcessWide, &out), kSDKSuccess);
    EXPECT_EQ(a->queryInterface(kIdCountedObject, &out), kSDKInterfaceNotFound);

    a->setLocalStoragePath(UTF8String::fromCString("/first"));
    a->setLocalStoragePath(UTF8String::fromCString("/second"));
    EXPECT_EQ(str(a->localStoragePath()), "/first");
    EXPECT_EQ(str(a->kSDKErrorToString(20)), "PREROLL_DISABLED");
    EXPECT_EQ(str(a->engineResultToString(-1)), "END_OF_PERIOD");

    Metadata* info = nullptr;
    ASSERT_EQ(a->createMetadata(&info), kSDKSuccess);
    KSDKCountedObject* got = nullptr;
    EXPECT_EQ(a->getDeviceInformation(&got), kSDKDataNotAvailable);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(a->setDeviceInformation(info), kSDKSuccess);
    EXPECT_EQ(a->setDeviceInformation(info), kSDKSuccess);
    EXPECT_EQ(info->refCount(), 2u);
    ASSERT_EQ(a->getDeviceInformation(&got), kSDKSuccess);
    EXPECT_EQ(got, static_cast<KSDKCountedObject*>(info));
    got->release();
    info->release();

    // Destruction lets go of what the root held; a later root starts a new clock.
    EXPECT_EQ(a->destroy(), kSDKSuccess);
    EXPECT_EQ(KSDK::existingInstance(), nullptr);
    KSDK* c = nullptr;
    ASSERT_EQ(KSDK::getInstance(&c), kSDKSuccess);
    EXPECT_LT(c->currentTime(), 60000.0);
    EXPECT_EQ(c->destroy(), kSDKSuccess);
}

TEST(AdObjects, CopyRulesDurationsAndPlacements) {
    MetadataFactory* factory = nullptr;
    ASSERT_EQ(MetadataFactory::getInstance(&factory), kSDKSuccess);
    Metadata* m = nullptr;
    factory->createMetadata(&m);

    AdAsset asset(UTF8String::fromCString("a1"), MediaResource(UTF8String::fromCString("u"), 1, m), AdClick(), m,
                  15000.0);
    EXPECT_EQ(m->refCount(), 3u);  // ours, the resource's, the asset's
    asset.adParameters = UTF8String::fromCString("p=1");
    int word = 0;
    asset.setUserData(&word);
    AdAsset assigned;
    assigned = asset;
    EXPECT_EQ(assigned.getUserData(), &word);
    EXPECT_EQ(str(assigned.adParameters), "p=1");
    const AdAsset copied(asset);
    EXPECT_EQ(copied.getUserData(), nullptr);
    EXPECT_EQ(copied.adParameters.length(), 0);

    auto* list = new AdList;
    list->addRef();
    for (double ms : {15000.0, 30000.0}) {
        auto* ad = new Ad(UTF8String::fromCString("x"), 0, false, asset, nullptr, ms, nullptr, 1, false, false);
        ASSERT_TRUE(list->appendElement(ad));
        EXPECT_EQ(ad->primaryAsset().adParameters.length(), 0);
    }
    KSDK* root = nullptr;
    KSDK::getInstance(&root);
    AdBreak* adBreak = nullptr;
    ASSERT_EQ(root->createAdBreak(list, nullptr, &adBreak), kSDKSuccess);
    EXPECT_EQ(adBreak->duration(), 45000.0);
    EXPECT_EQ(adBreak->insertionType(), int32_t(AdInsertionType::CLIENT_INSERTED));
    auto* later = new Ad(UTF8String::fromCString("y"), 0, false, asset, nullptr, 5000.0, nullptr, 1, false, false);
    ASSERT_TRUE(list->appendElement(later));
    EXPECT_EQ(adBreak->duration(), 45000.0);

    // A placement with an unknown time is not handed out; the break's duration wins over the
    // placement's own.
    Placement unknown(1, -1.0, 999.0, 0);
    auto* placement = new AdBreakPlacement(adBreak, unknown);
    placement->addRef();
    Placement out(2, 7.0, 7.0, 2);
    EXPECT_EQ(placement->getPlacement(&out), kSDKDataNotAvailable);
    EXPECT_EQ(out.time, 7.0);
    EXPECT_EQ(placement->getDuration(), 45000.0);
    Placement known(1, 3000.0, 999.0, 1);
    known.setUserData(&word);
    placement->setPlacement(known);
    ASSERT_EQ(placement->getPlacement(&out), kSDKSuccess);
    EXPECT_EQ(out.time, 3000.0);
    EXPECT_EQ(out.getUserData(), &word);
    void* face = nullptr;
    EXPECT_EQ(placement->queryInterface(kIdTimelineOperation, &face), kSDKSuccess);
    placement->release();

    auto* none = new AdBreakPlacement(nullptr, known);
    none->addRef();
    EXPECT_EQ(none->getDuration(), 0.0);
    none->release();
    auto* deletion = new DeleteRangeTimelineOperation(Placement(4, std::nan(""), 1.0, 3));
    deletion->addRef();
    EXPECT_EQ(deletion->getPlacement(&out), kSDKDataNotAvailable);
    deletion->release();

    adBreak->release();
    list->release();
    m->release();
}
