// The resolution worker against nginx on loopback serving the ad server's answer and the VAST
// document its wrapper names.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "BeaconServerSuite.h"
#include "ResolverFixtures.h"
#include "mediasdk/ads/Md5.h"
#include "mediasdk/adsignal/SdkValueObjects.h"
#include "mediasdk/adsignal/ZandrelResolutionWorker.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/net/NetworkSession.h"
#include "mediasdk/net/testing/PlayerSession.h"
#include "mediasdk/sdk/MetadataKeys.h"
#include "mediasdk/sdk/PlayerNotification.h"
#include "testpeers/waitfor.h"

using namespace mediasdk;
using namespace resolvertest;

namespace {

struct Outcome final : ZandrelBatchListener {
    void onBatchResolved(OpportunityBatch*, TimelineOperationList* list) override {
        std::lock_guard lock(mutex);
        if (list) list->addRef();
        operations = SdkRef<TimelineOperationList>::adopt(list);
        ++calls;
        changed.notify_all();
    }
    void onBatchFailed(OpportunityBatch*, Notification* n) override {
        std::lock_guard lock(mutex);
        if (n) n->addRef();
        failure = SdkRef<Notification>::adopt(n);
        ++calls;
        changed.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return calls > 0; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    SdkRef<TimelineOperationList> operations;
    SdkRef<Notification> failure;
};

class ResolutionWorkerNetTest : public BeaconServerSuite {
protected:
    // "http://ad." + domain + "/adserver": ad.localhost is loopback, and /files/adserver is the
    // answer written by serveFile.
    static std::string domain(const char* folder) {
        const std::string root = server->url("");
        return "localhost:" + root.substr(root.rfind(':') + 1) + folder;
    }
    // The settings describe slots of their own ("zandreltimeline"): two segments, one to be
    // completed with the defaults.
    static constexpr const char* kSettingsSlots = "pre,0,1,p;mid,30.5";
    static constexpr const char* kSentSlots = "&tl=pre,0,1,p&tl=mid,30,1,m";
    static SdkRef<OpportunityBatch> batchFor(int32_t type, const std::string& adDomain, double duration = 0) {
        auto settings = SdkRef<ZandrelSettings>::adopt(new ZandrelSettings);
        settings->addRef();
        settings->domain = u(adDomain.c_str());
        settings->mediaId = u("m");
        settings->zoneId = u("9");
        (void)settings->setValue(u(MetadataKeys::ZANDREL_TIMELINE_PARAMETERS), u(kSettingsSlots));
        auto asked = opportunity("o", type, 0, duration, settings.get());
        OpportunityBatch* made = nullptr;
        EXPECT_EQ(OpportunityBatch::create(asked.get(), OpportunityBatch::kUnlimited, &made), 0);
        return SdkRef<OpportunityBatch>::adopt(made);
    }
};

std::string vastInline(const std::string& media) {
    return "<VAST version='3.0'><Ad id='v'><InLine><AdSystem>s</AdSystem><AdTitle>t</AdTitle><Creatives>"
           "<Creative id='c'><Linear><Duration>00:00:10</Duration><MediaFiles><MediaFile delivery='progressive' "
           "type='video/mp4' width='640' height='360'>" +
           media + "</MediaFile></MediaFiles></Linear></Creative></Creatives></InLine></Ad></VAST>";
}

TEST_F(ResolutionWorkerNetTest, APreRollIsAskedForAndItsAnswerBecomesOneBreakPlacement) {
    const std::string vast = server->serveFile("inline.xml", vastInline("http://media.test/pre.mp4"));
    (void)server->serveFile("adserver",
                            "<response version='1.4'><smil><body><seq><meta name='ctype' content='linear'/>"
                            "<meta name='ptype' content='p'/><meta name='duration' content='10'/><par>"
                            "<meta name='priority' content='1'/><ref src='urn:ad:w'/></par></seq></body></smil>"
                            "<ad id='w'><wrapper adSystem='VAST' adTagURI='" +
                                vast + "'/><asset id='l' contentType='linear'/></ad></response>");
    const size_t seen = server->requests().size();
    Outcome outcome;
    auto worker = SdkRef<ZandrelResolutionWorker>::adopt(new ZandrelResolutionWorker(nullptr));
    worker->addRef();
    worker->attachListener(&outcome);
    auto batch = batchFor(int32_t(PlacementType::PRE_ROLL), domain("/files"));
    worker->resolveBatch(batch.get(), nullptr, nullptr, true);
    outcome.wait();
    ASSERT_EQ(outcome.failure.get(), nullptr) << outcome.failure->code;
    ASSERT_TRUE(outcome.operations);
    ASSERT_EQ(outcome.operations->count(), 1u);
    Placement where;
    ASSERT_EQ((*outcome.operations)[0]->getPlacement(&where), 0);
    EXPECT_EQ(where.type, int32_t(PlacementType::PRE_ROLL));
    void* face = nullptr;
    ASSERT_EQ((*outcome.operations)[0]->queryInterface(kIdAdBreakPlacement, &face), 0);
    AdBreak* adBreak = static_cast<AdBreakPlacement*>(face)->adBreak();
    ASSERT_NE(adBreak->ads(), nullptr);
    ASSERT_EQ(adBreak->ads()->count(), 1u);
    EXPECT_EQ(str((*adBreak->ads())[0]->primaryAsset().resource.url), "http://media.test/pre.mp4");
    const std::vector<std::string> lines = quenth::testpeers::WaitForEntries(
        [&] {
            std::vector<std::string> all = server->requests();
            return std::vector<std::string>(all.begin() + long(std::min(seen, all.size())), all.end());
        },
        2, std::chrono::seconds(60));
    EXPECT_EQ(lines[0].rfind("GET /files/adserver?", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("u=" + str(md5Hex("m"))), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(std::string("&g=1000001") + kSentSlots), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("GET /files/inline.xml", 0), 0u) << lines[1];
    worker->detachListener();
    EXPECT_EQ(outcome.calls, 1);
}

TEST_F(ResolutionWorkerNetTest, AnswersItsCountedFaceTheRequesterOwnerAndItsClass) {
    auto worker = SdkRef<ZandrelResolutionWorker>::adopt(new ZandrelResolutionWorker(nullptr));
    worker->addRef();
    const struct {
        int32_t id;
        int32_t status;
        void* face;
    } cases[] = {
        {kIdCountedObject, kSDKSuccess, static_cast<KSDKCountedObject*>(worker.get())},
        {kIdAdNetworkWorker, kSDKSuccess, static_cast<KSDKObject*>(worker.get())},
        {ZandrelResolutionWorker::kClassId, kSDKSuccess, static_cast<KSDKObject*>(worker.get())},
        {kIdZandrelSettings, kSDKInterfaceNotFound, nullptr},
    };
    for (const auto& c : cases) {
        void* face = &face;
        EXPECT_EQ(worker->queryInterface(c.id, &face), c.status) << c.id;
        EXPECT_EQ(face, c.face) << c.id;
    }
    EXPECT_EQ(worker->queryInterface(kIdCountedObject, nullptr), kSDKNullPointer);
    EXPECT_EQ(worker->interfaceId(), 10148);
}

// The owner key given at creation names the network session the pool's requests go through: a
// player's session (here with its own User-Agent), or the default one without a key.
TEST_F(ResolutionWorkerNetTest, TheSessionOwnerKeyPicksTheSessionOfTheRequests) {
    mediasdk::testing::PlayerSession player("PlayerSession/7");
    (void)server->serveFile("adserver", "<response version='1.4'><smil><body/></smil></response>");
    for (SessionOwner* key : {player.key(), static_cast<SessionOwner*>(nullptr)}) {
        const size_t seen = server->agents().size();
        Outcome outcome;
        auto worker = SdkRef<ZandrelResolutionWorker>::adopt(new ZandrelResolutionWorker(nullptr, key));
        worker->addRef();
        worker->attachListener(&outcome);
        auto batch = batchFor(int32_t(PlacementType::PRE_ROLL), domain("/files"));
        worker->resolveBatch(batch.get(), nullptr, nullptr, true);
        outcome.wait();
        worker->detachListener();
        const std::vector<std::string> lines = quenth::testpeers::WaitForEntries(
            [&] {
                std::vector<std::string> all = server->agents();
                return std::vector<std::string>(all.begin() + long(std::min(seen, all.size())), all.end());
            },
            1, std::chrono::seconds(60));
        ASSERT_EQ(lines[0].rfind("/files/adserver?", 0), 0u) << lines[0];
        if (key != nullptr) {
            EXPECT_EQ(lines[0].substr(lines[0].rfind(' ') + 1), "PlayerSession/7") << lines[0];
        } else {
            EXPECT_EQ(lines[0].find("PlayerSession/7"), std::string::npos) << lines[0];
        }
    }
}

TEST_F(ResolutionWorkerNetTest, AFailedRequestReachesTheListenerAsAnAdServerFailure) {
    Outcome outcome;
    auto worker = SdkRef<ZandrelResolutionWorker>::adopt(new ZandrelResolutionWorker(nullptr));
    worker->addRef();
    worker->attachListener(&outcome);
    auto batch = batchFor(int32_t(PlacementType::PRE_ROLL), domain("/missing"));  // 404
    worker->resolveBatch(batch.get(), nullptr, nullptr, true);
    outcome.wait();
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->code, 202);
    MetadataInterface* metadata = outcome.failure->metadata.get();
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(str(metadata->getValue(u("ZANDREL_ERROR_CODE"))), "5");
    EXPECT_EQ(str(metadata->getValue(u("KSDK_ERROR"))), "AD_RESOLVER_FAILED");
    worker->detachListener();
}

// A break opportunity asks for one slot per ten seconds of its duration (at least one), or for
// any number and any length when its duration is unknown.
TEST_F(ResolutionWorkerNetTest, ABreakOpportunityAsksForItsSlotsAndSeconds) {
    const struct {
        double durationMs;
        const char* entry;
    } cases[] = {{45000, "l,45,4,m"}, {5000, "l,5,1,m"}, {-1, "l,*,*,m"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.durationMs);
        const size_t seen = server->requests().size();
        Outcome outcome;
        auto worker = SdkRef<ZandrelResolutionWorker>::adopt(new ZandrelResolutionWorker(nullptr));
        worker->addRef();
        worker->attachListener(&outcome);
        auto batch = batchFor(int32_t(PlacementType::MID_ROLL), domain("/files"), c.durationMs);
        worker->resolveBatch(batch.get(), nullptr, nullptr, false);
        outcome.wait();
        const std::vector<std::string> lines = quenth::testpeers::WaitForEntries(
            [&] {
                std::vector<std::string> all = server->requests();
                return std::vector<std::string>(all.begin() + long(std::min(seen, all.size())), all.end());
            },
            1, std::chrono::seconds(60));
        // "GET <uri> <status>": the entry is the last parameter of the request.
        const std::string uri = lines[0].substr(0, lines[0].rfind(' '));
        EXPECT_EQ(uri.substr(uri.rfind('&')), std::string("&tl=") + c.entry) << lines[0];
        EXPECT_EQ(uri.find("&tl=pre"), std::string::npos) << "the settings' slots stay out: " << lines[0];
        worker->detachListener();
    }
}

}  // namespace
