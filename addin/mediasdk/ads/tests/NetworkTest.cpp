#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "ModelFixture.h"
#include "ResolverFixture.h"
#include "TrackingServer.h"
#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/ads/CreativeRepackagingRequest.h"
#include "mediasdk/ads/CreativeRepackagingTask.h"
#include "mediasdk/ads/Md5.h"
#include "mediasdk/ads/TrackingMacros.h"
#include "mediasdk/ads/VastRepackaging.h"
#include "mediasdk/ads/ZandrelRequestBuilder.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {
namespace {

using kernel::UTF8String;

UTF8String u(const std::string& s) { return UTF8String(uint64_t(s.size()), s.data()); }

// What a listener heard, in order.
class Journal : public AdNetworkRequestListener {
public:
    void onResponse(const UTF8String& body) override {
        add("response " + std::string(body.c_str(), size_t(body.length())));
    }
    void onFailure(int32_t code) override { add("failure " + std::to_string(code)); }
    bool waitFor(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_events.size() >= n; });
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    void add(const std::string& e) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

class AdNetworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kernel::startup(0, nullptr, nullptr);
        server = new TrackingServer();
        const auto status = server->Start();
        ASSERT_TRUE(status.ok()) << status.message();
    }
    static void TearDownTestSuite() {
        releaseSharedTrackingWorker();
        delete server;
        server = nullptr;
        kernel::shutdown();
    }
    static TrackingServer* server;
};
TrackingServer* AdNetworkTest::server = nullptr;

TEST_F(AdNetworkTest, NothingIsSentBeforeTheFirstRecordAndPingsThenArriveInOrder) {
    const uint32_t before = sharedTrackingWorkersCreated();
    ZandrelRequestContext context;
    context.playerErrorUrl = u(server->url("/b?r=1"));
    context.u = u("user one");
    reportAdError(&context, 1108);
    fireTrackingUrl(u(server->url("/b?early=1")), 0);
    EXPECT_EQ(sharedTrackingWorkersCreated(), before);
    ZandretNetWorker* none = acquireSharedTrackingWorker();
    EXPECT_EQ(none, nullptr);

    const TrackingUrlRecord first(nullptr, u("http://x/"), 0, false, false, 0);
    std::thread other([] { const TrackingUrlRecord second(nullptr, u("http://y/"), 6, true, false, 0); });
    other.join();
    EXPECT_EQ(sharedTrackingWorkersCreated(), before + 1);

    fireTrackingUrl(u(server->url("/b?e=[ERRORCODE]&c=[CACHEBUSTING]&r=[random]")), 405);
    context.zone = u("z&1");
    context.adId = u("ad 9");
    reportAdError(&context, 1109);
    fireTrackingUrl(u(server->url("/missing?e=%5BERRORCODE%5D")), 7);
    const std::vector<std::string> lines = server->waitForRequests(3);
    ASSERT_EQ(lines.size(), 3u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, std::regex(R"(/b\?e=405&c=(\d+)&r=\[random\] 204)"))) << lines[0];
    EXPECT_GE(std::stoll(m[1].str()), 10000000LL);
    EXPECT_EQ(lines[1], "/b?r=1&u=user%20one&z=z%261&a=ad%209&errorId=1109 204");
    EXPECT_EQ(lines[2], "/missing?e=7 404");

    // The root's destruction drops the worker; the next record makes a new one.
    releaseSharedTrackingWorker();
    EXPECT_EQ(acquireSharedTrackingWorker(), nullptr);
    const TrackingUrlRecord third(nullptr, u("http://z/"), 0, false, false, 0);
    EXPECT_EQ(sharedTrackingWorkersCreated(), before + 2);
    EXPECT_EQ(third.time, 0);
    EXPECT_FALSE(third.auxFlag);
}

TEST_F(AdNetworkTest, PoolRequestsReportTheirBodyOrFailureFiveOnce) {
    Journal journal;
    auto* pool = new ZandretNetWorkerPool(nullptr);
    pool->addRef();
    pool->dispatch(new AdNetworkRequest(u(server->url("/doc")), u(""), &journal, 20000));
    pool->dispatch(new AdNetworkRequest(u(server->url("/nothing")), u(""), &journal, 20000));
    pool->dispatch(new AdNetworkRequest(u("notaurl"), u(""), &journal, 20000));
    pool->dispatch(new AdNetworkRequest(u(server->url("/doc")), u(""), nullptr, 20000));
    ASSERT_TRUE(journal.waitFor(3));
    (void)server->waitForRequests(3);
    pool->release();  // joins the workers: every report has been made
    std::vector<std::string> events = journal.events();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"failure 5", "failure 5",
                                                std::string("response ") + TrackingServer::kDocBody}));
    EXPECT_EQ(AdNetworkRequest(u(""), u(""), nullptr, 20000).timeout(), 20000000000LL);
}

using namespace mediasdk::testing;

// A peer that takes connections into its backlog and never answers.
class SilentPeer {
public:
    SilentPeer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(m_fd, 8), 0);
        socklen_t n = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
    }
    ~SilentPeer() { ::close(m_fd); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/silent"; }

private:
    int m_fd;
    uint16_t m_port = 0;
};

TEST_F(AdNetworkTest, UnansweredRequestFailsAfterItsTimeAndStoppedWorkersRefuseRequests) {
    SilentPeer peer;
    Journal journal;
    auto* worker = held(new ZandretNetWorker(nullptr, u("w")));
    ASSERT_TRUE(worker->start());
    ASSERT_TRUE(worker->enqueue(new AdNetworkRequest(u(peer.url()), u(""), &journal, 200)));
    ASSERT_TRUE(worker->enqueue(new AdNetworkRequest(u(server->url("/doc")), u(""), &journal, 20000)));
    ASSERT_TRUE(journal.waitFor(2));
    EXPECT_EQ(journal.events(),
              (std::vector<std::string>{"failure 5", std::string("response ") + TrackingServer::kDocBody}));
    worker->stop();
    auto* late = new AdNetworkRequest(u(server->url("/doc")), u(""), &journal, 20000);
    EXPECT_FALSE(worker->enqueue(late));
    delete late;
    worker->release();
    EXPECT_EQ(journal.events().size(), 2u);
}

// The client tells an exchange aborted while still open (the worker gives up on it after its
// time) from a failed one, and reports each exchange once.
TEST_F(AdNetworkTest, AnAbortedExchangeIsReportedApartFromAFailedOne) {
    SilentPeer peer;
    Journal journal;
    struct Owner final : ZandretTransferOwner {
        explicit Owner(Journal* journal) : journal(journal) {}
        void onTransferComplete() override { journal->onResponse(u("")); }
        void onTransferFailed(int32_t code) override { journal->onFailure(code); }
        Journal* journal;
    } owner(&journal);
    ZandretHttpClient client(&owner);
    ASSERT_TRUE(client.send(u(peer.url()), u(""), false));
    client.abortTransfer();
    client.abortTransfer();
    EXPECT_EQ(journal.events(), std::vector<std::string>{"failure 6"});
    ASSERT_TRUE(client.send(u(server->url("/gone")), u(""), false));
    ASSERT_TRUE(journal.waitFor(2));
    client.abortTransfer();
    EXPECT_EQ(journal.events(), (std::vector<std::string>{"failure 6", "failure 5"}));
    EXPECT_EQ(client.status(), 404);
}

// One wrapper ad "w" of a pre-roll slot whose tag is tag, resolved to the end.
struct WrapperRun {
    // With siteParameter, the request's custom parameters name "site" = "a&b".
    WrapperRun(TrackingServer* server, const std::string& tag, bool siteParameter = false) {
        if (siteParameter) {
            MetadataFactory* factory = nullptr;
            EXPECT_EQ(MetadataFactory::getInstance(&factory), 0);
            EXPECT_EQ(factory->createMetadata(custom.slot()), 0);
            custom->setValue(u("site"), u("a&b"));
            context.setCustomParameters(custom.get());
        }
        pool = held(new ZandretNetWorkerPool(nullptr));
        // Error URLs go on the tracking worker, which the first record starts.
        const TrackingUrlRecord starter(nullptr, u("http://unused/"), 0, false, false, 0);
        resolver = held(new ZandrelResponseResolver(pool, &context));
        resolver->start(&response, &outcome,
                        u(resolverResponse(resolverSeq("linear", "p", "<ref src='urn:ad:w'/>"),
                                           "<ad id='w'><wrapper adSystem='VAST' adTagURI='" + tag +
                                               "'/><asset id='l' contentType='linear'/></ad>")));
        result = outcome.wait();
        (void)server;
    }
    ~WrapperRun() {
        resolver->release();
        pool->release();
    }
    std::vector<std::string> media() const {
        const ResponsePlacement* slot = (*(*response.linearBreakList())[0]->slots)[0];
        std::vector<std::string> out;
        for (uint32_t i = 0; i < slot->pars->count(); ++i) out.push_back(s((*(*slot->pars)[i]->refs)[0]->ad->mediaUrl));
        return out;
    }
    const ZandrelAd* ad(uint32_t i) const {
        const ResponsePlacement* slot = (*(*response.linearBreakList())[0]->slots)[0];
        return (*(*slot->pars)[i]->refs)[0]->ad;
    }
    SdkRef<Metadata> custom;
    ZandrelRequestContext context;
    ZandretNetWorkerPool* pool;
    ZandrelAdResponse response;
    Outcome outcome;
    ZandrelResponseResolver* resolver;
    std::string result;
};

TEST_F(AdNetworkTest, ResolverFetchesEachWrapperOnceAndReportsFailures) {
    const size_t seen = server->requests().size();
    const TrackingUrlRecord starter(nullptr, u("http://x/"), 0, false, false, 0);
    ZandrelRequestContext context;
    context.playerErrorUrl = u(server->url("/b?r=1"));
    context.u = u("x");
    auto* pool = held(new ZandretNetWorkerPool(nullptr));
    const std::string body = resolverSeq("linear", "p", "<ref src='urn:ad:ok'/><ref src='urn:ad:bad'/>") +
                             resolverSeq("linear", "p", "<ref src='urn:ad:ok'/>");
    const std::string ads = wrapperAd("ok", "VAST", server->url("/doc?n=[random]&s=[site]")) +
                            wrapperAd("bad", "VAST", server->url("/gone"));
    MetadataFactory* factory = nullptr;
    ASSERT_EQ(MetadataFactory::getInstance(&factory), 0);
    SdkRef<Metadata> custom;
    ASSERT_EQ(factory->createMetadata(custom.slot()), 0);
    custom->setValue(u("site"), u("a&b"));
    context.setCustomParameters(custom.get());
    {
        ZandrelAdResponse response;
        Outcome outcome;
        auto* resolver = held(new ZandrelResponseResolver(pool, &context));
        resolver->start(&response, &outcome, u(resolverResponse(body, ads)));
        EXPECT_EQ(outcome.wait(), "resolved");
        EXPECT_EQ(outcome.calls(), 1);
        const ZandrelAdBreak* adBreak = (*response.linearBreakList())[0];
        const ZandrelAd* bad = (*(*(*adBreak->slots)[0]->pars)[0]->refs)[1]->ad;
        EXPECT_TRUE(bad->wrapperFailed);
        resolver->release();
    }
    // Three downloads (the shared wrapper twice, through its copy), the failure report for the
    // missing document, and one report for the break that has nothing playable.
    std::vector<std::string> lines = server->waitForRequests(seen + 5);
    lines.erase(lines.begin(), lines.begin() + long(seen));
    ASSERT_EQ(lines.size(), 5u);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines[0], "/b?r=1&u=x&a=bad&errorId=1109 204");
    EXPECT_EQ(lines[1], "/b?r=1&u=x&a=ok&errorId=1108 204");
    std::regex doc(R"(/doc\?n=\d+&s=a%26b 200)");
    EXPECT_TRUE(std::regex_match(lines[2], doc)) << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], doc)) << lines[3];
    EXPECT_EQ(lines[4], "/gone 404");
    pool->release();
}

// Three inline ads, each with one media file and one converted linear creative with a start record.
bool readThreeInlineAds(const UTF8String& text, ZandrelVastDocument** out) {
    if (std::string(text.c_str(), size_t(text.length())) != TrackingServer::kDocBody) return false;
    auto* document = held(new ZandrelVastDocument);
    for (int i = 0; i < 3; ++i) {
        SdkRef<ZandrelVastAdNode> ad = SdkRef<ZandrelVastAdNode>::adopt(held(new ZandrelVastAdNode));
        ZandrelMediaFile file;
        file.url = u("http://m/" + std::to_string(i) + ".mp4");
        file.mimeType = u("video/mp4");
        file.width = 640 + i;
        EXPECT_TRUE(ad->mediaFiles->append(file));
        ad->creativeText = u("text" + std::to_string(i));
        ad->playable = true;
        SdkRef<ZandrelCreative> creative =
            SdkRef<ZandrelCreative>::adopt(held(new ZandrelLinearCreative(nullptr, u(""))));
        creative->kind = kCreativeKindVideo;
        creative->adParameters = u("params" + std::to_string(i));
        creative->addTrackingUrl(
            new TrackingUrlRecord(nullptr, u("http://start/" + std::to_string(i)), 7, false, false, 0), 7);
        EXPECT_TRUE(ad->converted->appendElement(creative.get()));
        EXPECT_TRUE(document->ads->appendElement(ad.get()));
    }
    *out = document;
    return true;
}

TEST_F(AdNetworkTest, FetchedDocumentWithThreeAdsBecomesThreeGroupsOfTheSlot) {
    const size_t seen = server->requests().size();
    setVastReader(readThreeInlineAds);
    ZandrelRequestContext context;
    auto* pool = held(new ZandretNetWorkerPool(nullptr));
    ZandrelAdResponse response;
    Outcome outcome;
    auto* resolver = held(new ZandrelResponseResolver(pool, &context));
    resolver->start(&response, &outcome,
                    u(resolverResponse(resolverSeq("linear", "p", "<ref src='urn:ad:w'/>"),
                                       "<ad id='w'><wrapper adSystem='VAST' adTagURI='" + server->url("/doc") +
                                           "'/><asset id='l' contentType='linear'/></ad>")));
    EXPECT_EQ(outcome.wait(), "resolved");
    setVastReader(nullptr);
    const ResponsePlacement* slot = (*(*response.linearBreakList())[0]->slots)[0];
    ASSERT_EQ(slot->pars->count(), 3u);
    std::vector<std::string> groups;
    for (uint32_t i = 0; i < slot->pars->count(); ++i) {
        const ZandrelSlotPar* par = (*slot->pars)[i];
        const ZandrelAd* ad = (*par->refs)[0]->ad;
        groups.push_back(std::to_string(par->wrapperDepth) + "." + std::to_string(par->wrapperIndex) + " " + s(ad->id) +
                         " " + s(ad->mediaUrl) + " " + s(ad->mediaCreativeText) + " " + std::to_string(ad->mediaWidth) +
                         " " + s(ad->linearCreative->adParameters) + (ad->resolved ? " resolved" : ""));
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"0.0 w http://m/0.mp4 text0 640 params0 resolved",
                                                "0.1 w http://m/1.mp4 text1 641 params1 resolved",
                                                "0.2 w http://m/2.mp4 text2 642 params2 resolved"}));
    const ZandrelAd* wrapper = (*(*slot->pars)[0]->refs)[0]->ad;
    EXPECT_NE(wrapper->vastDocument, nullptr);
    EXPECT_EQ(trackingOf(wrapper->linearCreative->trackingGroups), (std::vector<std::string>{"7 http://start/0"}));
    // Only the download: the break has playable ads, so nothing is reported.
    const std::vector<std::string> lines = server->waitForRequests(seen + 1);
    EXPECT_EQ(lines.size(), seen + 1);
    resolver->release();
    pool->release();
}

// The first text reads as a document that names a further request (and a wrapper of its own that
// cannot be followed); the text at that request reads as three inline ads.
std::string g_furtherRequest;
bool readDocumentWithAFurtherRequest(const UTF8String& text, ZandrelVastDocument** out) {
    if (std::string(text.c_str(), size_t(text.length())) == "<further/>")
        return readThreeInlineAds(u(TrackingServer::kDocBody), out);
    if (std::string(text.c_str(), size_t(text.length())) != TrackingServer::kDocBody) return false;
    auto* document = held(new ZandrelVastDocument);
    SdkRef<ZandrelVastAdNode> wrapper = SdkRef<ZandrelVastAdNode>::adopt(held(new ZandrelVastAdNode));
    wrapper->wrapper = true;
    wrapper->isInline = false;
    EXPECT_TRUE(document->ads->appendElement(wrapper.get()));
    document->pendingRequestUrl = u(g_furtherRequest);
    *out = document;
    return true;
}

TEST_F(AdNetworkTest, ADocumentsWrappersAndFurtherRequestAreFollowedBeforeItsAdsAreMerged) {
    const size_t seen = server->requests().size();
    g_furtherRequest = server->serveFile("further.xml", "<further/>") + "?s=[site]";
    setVastReader(readDocumentWithAFurtherRequest);
    WrapperRun run(server, server->url("/doc"), true);
    setVastReader(nullptr);
    EXPECT_EQ(run.result, "resolved");
    EXPECT_EQ(run.media(), (std::vector<std::string>{"http://m/0.mp4", "http://m/1.mp4", "http://m/2.mp4"}));
    for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(run.ad(i)->resolved) << i;
    ASSERT_NE(run.ad(0)->vastDocument, nullptr);
    EXPECT_EQ(run.ad(0)->vastDocument->pendingRequestUrl.length(), 0u);
    EXPECT_EQ(run.resolver->sourceResolver()->currentAd(), nullptr);
    // The ad's tag, then the further request once, its macros filled; nothing is reported.
    std::vector<std::string> lines = server->waitForRequests(seen + 2);
    lines.erase(lines.begin(), lines.begin() + long(seen));
    EXPECT_EQ(lines, (std::vector<std::string>{"/doc 200", "/files/further.xml?s=a%26b 200"}));
}

TEST_F(AdNetworkTest, FetchedVastDocumentIsReadByTheBuiltInReader) {
    const size_t seen = server->requests().size();
    const std::string vast =
        "<VAST version='3.0'>"
        "<Ad id='one'><InLine><AdSystem>s</AdSystem><Creatives><Creative><Linear><Duration>00:00:15</Duration>"
        "<TrackingEvents><Tracking event='start'>http://start/one</Tracking></TrackingEvents>"
        "<MediaFiles><MediaFile type='video/mp4' width='640' height='360'>http://m/one.mp4</MediaFile></MediaFiles>"
        "</Linear></Creative></Creatives></InLine></Ad>"
        "<Ad id='two'><InLine><AdSystem>s</AdSystem><Creatives><Creative><Linear><Duration>00:00:20</Duration>"
        "<MediaFiles><MediaFile type='video/mp4' width='320' height='180'>http://m/two.mp4</MediaFile></MediaFiles>"
        "</Linear></Creative></Creatives></InLine></Ad></VAST>";
    const std::string tag = server->serveFile("tag.xml", vast);
    ZandrelRequestContext context;
    auto* pool = held(new ZandretNetWorkerPool(nullptr));
    ZandrelAdResponse response;
    Outcome outcome;
    auto* resolver = held(new ZandrelResponseResolver(pool, &context));
    resolver->start(&response, &outcome,
                    u(resolverResponse(resolverSeq("linear", "p", "<ref src='urn:ad:w'/>"),
                                       "<ad id='w'><wrapper adSystem='VAST' adTagURI='" + tag +
                                           "'/><asset id='l' contentType='linear'/></ad>")));
    EXPECT_EQ(outcome.wait(), "resolved");
    const ResponsePlacement* slot = (*(*response.linearBreakList())[0]->slots)[0];
    ASSERT_EQ(slot->pars->count(), 2u);
    std::vector<std::string> groups;
    for (uint32_t i = 0; i < slot->pars->count(); ++i) {
        const ZandrelAd* ad = (*(*slot->pars)[i]->refs)[0]->ad;
        groups.push_back(s(ad->mediaUrl) + " " + std::to_string(ad->mediaWidth) + (ad->resolved ? " resolved" : ""));
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"http://m/one.mp4 640 resolved", "http://m/two.mp4 320 resolved"}));
    const ZandrelAd* first = (*(*slot->pars)[0]->refs)[0]->ad;
    EXPECT_EQ(trackingOf(first->linearCreative->trackingGroups), (std::vector<std::string>{"7 http://start/one +"}));
    const std::vector<std::string> lines = server->waitForRequests(seen + 1);
    EXPECT_EQ(lines.back(), "/files/tag.xml 200");
    resolver->release();
    pool->release();
}

TEST_F(AdNetworkTest, TrackingRecordsArriveWithParametersAndMacrosFilled) {
    const size_t seen = server->requests().size();
    SdkRef<adxml::StringMap> parameters = SdkRef<adxml::StringMap>::adopt(held(new adxml::StringMap));
    (void)parameters->put(u("k"), u("1,2"));
    const TrackingUrlRecord appended(nullptr, u(server->url("/b?x=[CACHEBUSTING]")), 7, true, false, 0);
    const TrackingUrlRecord plain(nullptr, u(server->url("/b?y=1")), 7, false, false, 0);
    fireTrackingRecord(appended, parameters.get(), nullptr);
    fireTrackingRecord(plain, parameters.get(), nullptr);
    const std::vector<std::string> lines = server->waitForRequests(seen + 2);
    ASSERT_EQ(lines.size(), seen + 2);
    EXPECT_TRUE(std::regex_match(lines[seen], std::regex(R"(/b\?x=\d+&k=1%2c2 204)"))) << lines[seen];
    EXPECT_EQ(lines[seen + 1], "/b?y=1 204");
}

// The ads of one slot after resolving a response whose single wrapper points at tag.

std::string vastWrapper(const std::string& id, const std::string& tag, const std::string& error,
                        const std::string& extra = "") {
    return "<Ad id='" + id + "'><Wrapper><AdSystem>s</AdSystem><VASTAdTagURI>" + tag + "</VASTAdTagURI><Error>" +
           error + "</Error>" + extra + "</Wrapper></Ad>";
}

std::string vastInline(const std::string& id, const std::string& media) {
    return "<Ad id='" + id +
           "'><InLine><AdSystem>s</AdSystem><Creatives><Creative><Linear><Duration>00:00:10</Duration>"
           "<MediaFiles><MediaFile type='video/mp4'>" +
           media + "</MediaFile></MediaFiles></Linear></Creative></Creatives></InLine></Ad>";
}

std::string vastDoc(const std::string& ads) { return "<VAST version='2.0'>" + ads + "</VAST>"; }

size_t countLines(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

TEST_F(AdNetworkTest, WrappersAreFollowedAndTheirTrackingMergedIntoTheInlineAds) {
    const size_t seen = server->requests().size();
    const std::string one = server->serveFile("one.xml", vastDoc(vastInline("i1", "http://m/one.mp4")));
    const std::string two = server->serveFile("two.xml", vastDoc(vastInline("i2", "http://m/two.mp4")));
    const std::string hop = server->serveFile(
        "hop.xml",
        vastDoc(vastWrapper("h", two, server->url("/b?e=[ERRORCODE]&w=h"),
                            "<Creatives><Creative><Linear><TrackingEvents><Tracking event='start'>"
                            "http://start/hop</Tracking></TrackingEvents></Linear></Creative></Creatives>")));
    const std::string top =
        server->serveFile("top.xml", vastDoc(vastWrapper("a", one, server->url("/b?e=[ERRORCODE]&w=a")) +
                                             vastWrapper("b", hop, server->url("/b?e=[ERRORCODE]&w=b"))));
    WrapperRun run(server, top);
    EXPECT_EQ(run.result, "resolved");
    EXPECT_EQ(run.media(), (std::vector<std::string>{"http://m/one.mp4", "http://m/two.mp4"}));
    EXPECT_EQ(trackingOf(run.ad(1)->linearCreative->trackingGroups),
              (std::vector<std::string>{"7 http://start/hop +", "17 " + server->url("/b?e=400&w=h") + " +"}));
    const std::vector<std::string> lines = server->waitForRequests(seen + 4);
    ASSERT_EQ(lines.size(), seen + 4);
    const std::vector<std::string> fetched(lines.begin() + long(seen), lines.end());
    EXPECT_EQ(countLines(fetched, "/files/"), 4u);
    EXPECT_EQ(countLines(fetched, "/b?"), 0u);
}

TEST_F(AdNetworkTest, AWrapperThatAnswersWithItselfEndsAfterFiveHops) {
    const size_t seen = server->requests().size();
    const std::string self = server->url("/files/self.xml");
    (void)server->serveFile("self.xml", vastDoc(vastWrapper("s", self, server->url("/b?e=[ERRORCODE]&w=s"))));
    WrapperRun run(server, self);
    EXPECT_EQ(run.result, "resolved");
    // The resolver's own download, then five hops. Every level that got no ad reports 303.
    const std::vector<std::string> lines = server->waitForRequests(seen + 6 + 6);
    const std::vector<std::string> fetched(lines.begin() + long(seen), lines.end());
    EXPECT_EQ(countLines(fetched, "/files/self.xml 200"), 6u);
    EXPECT_EQ(countLines(fetched, "/b?e=303&w=s 204"), 6u);
}

TEST_F(AdNetworkTest, AWrapperWhoseTagIsMissingReports301AndTheOthersStillPlay) {
    const size_t seen = server->requests().size();
    const std::string one = server->serveFile("play.xml", vastDoc(vastInline("i1", "http://m/play.mp4")));
    const std::string top = server->serveFile(
        "broken.xml", vastDoc(vastWrapper("gone", server->url("/nothing"), server->url("/b?e=[ERRORCODE]&w=gone")) +
                              vastWrapper("ok", one, server->url("/b?e=[ERRORCODE]&w=ok"))));
    WrapperRun run(server, top);
    EXPECT_EQ(run.result, "resolved");
    const std::vector<std::string> media = run.media();
    EXPECT_NE(std::find(media.begin(), media.end(), "http://m/play.mp4"), media.end());
    const std::vector<std::string> lines = server->waitForRequests(seen + 4);
    const std::vector<std::string> fetched(lines.begin() + long(seen), lines.end());
    EXPECT_EQ(countLines(fetched, "/b?e=301&w=gone 204"), 1u);
    EXPECT_EQ(countLines(fetched, "/nothing 404"), 1u);
}

TEST_F(AdNetworkTest, AVmapSourceReplacesTheLinearBreaksWithItsBreaks) {
    const size_t seen = server->requests().size();
    const std::string embedded =
        "<vmap:AdSource><vmap:VASTAdData>" + vastDoc(vastInline("pre", "http://m/pre.mp4")) +
        "</vmap:VASTAdData></vmap:AdSource><vmap:TrackingEvents><vmap:Tracking event='breakStart'>http://t/s"
        "</vmap:Tracking></vmap:TrackingEvents>";
    const std::string mid = "<vmap:AdSource><vmap:VASTAdData>" + vastDoc(vastInline("mid", "http://m/mid.mp4")) +
                            "</vmap:VASTAdData></vmap:AdSource>";
    const std::string tag = server->serveFile(
        "map.xml", "<vmap:VMAP xmlns:vmap='http://www.iab.net/videosuite/vmap' version='1.0'>"
                   "<vmap:AdBreak timeOffset='start' breakType='linear'>" +
                       embedded + "</vmap:AdBreak><vmap:AdBreak timeOffset='00:10:00' breakType='linear'>" + mid +
                       "</vmap:AdBreak><vmap:AdBreak timeOffset='00:20:00' breakType='nonlinear'/></vmap:VMAP>");
    ZandrelRequestContext context;
    auto* pool = held(new ZandretNetWorkerPool(nullptr));
    ZandrelAdResponse response;
    Outcome outcome;
    auto* resolver = held(new ZandrelResponseResolver(pool, &context));
    resolver->start(&response, &outcome,
                    u(resolverResponse(resolverSeq("linear", "p", "<ref src='urn:ad:m'/>"),
                                       "<ad id='m'><wrapper adSystem='VMAP' adTagURI='" + tag + "'/></ad>")));
    EXPECT_EQ(outcome.wait(), "resolved");
    const AdBreakList* breaks = response.linearBreakList();
    ASSERT_EQ(breaks->count(), 2u);
    std::vector<std::string> seenBreaks;
    for (uint32_t b = 0; b < breaks->count(); ++b) {
        const ZandrelAdBreak* adBreak = (*breaks)[b];
        const ResponsePlacement* slot = (*adBreak->slots)[0];
        ASSERT_EQ(slot->pars->count(), 1u);
        const ZandrelAd* ad = (*(*slot->pars)[0]->refs)[0]->ad;
        seenBreaks.push_back(std::to_string(int(adBreak->position)) + " " + std::to_string(slot->placementType) + " " +
                             s(ad->id) + " " + s(ad->mediaUrl));
    }
    EXPECT_EQ(seenBreaks, (std::vector<std::string>{"0 0 pre http://m/pre.mp4", "600 1 mid http://m/mid.mp4"}));
    EXPECT_EQ(trackingOf((*breaks)[0]->trackingGroups), (std::vector<std::string>{"7 http://t/s +"}));
    const std::vector<std::string> lines = server->waitForRequests(seen + 1);
    EXPECT_EQ(lines.back(), "/files/map.xml 200");
    resolver->release();
    pool->release();
}

// The request's switches: refreshing stores the fetched document; enabled alone with a stored
// document reads that one and sends nothing; off, the document is fetched and nothing stored.
TEST_F(AdNetworkTest, TheStoredVmapDocumentIsReadOrRefreshedAsTheRequestsSwitchesSay) {
    const auto vmapAt = [](const char* offset, const char* id) {
        return "<vmap:VMAP xmlns:vmap='http://www.iab.net/videosuite/vmap' version='1.0'><vmap:AdBreak timeOffset='" +
               std::string(offset) + "' breakType='linear'><vmap:AdSource><vmap:VASTAdData>" +
               vastDoc(vastInline(id, "http://m/" + std::string(id) + ".mp4")) +
               "</vmap:VASTAdData></vmap:AdSource></vmap:AdBreak></vmap:VMAP>";
    };
    const std::string fetched = vmapAt("00:10:00", "fetched");
    const std::string tag = server->serveFile("cached-map.xml", fetched);
    struct Row {
        const char* name;
        bool enabled, refresh;
        const char* stored;
        std::string breakSeen;  // position and ad of the document's break
        bool requested;
        std::string storedAfter;
    };
    const std::string stored = vmapAt("00:05:00", "stored");
    const Row rows[] = {
        {"refresh", true, true, "", "600 fetched", true, fetched},
        {"refresh over a stored one", true, true, stored.c_str(), "600 fetched", true, fetched},
        {"stored", true, false, stored.c_str(), "300 stored", false, stored},
        {"enabled, nothing stored", true, false, "", "600 fetched", true, ""},
        {"off", false, false, stored.c_str(), "600 fetched", true, stored},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t seen = server->requests().size();
        AdRequestSettings settings;
        settings.vmapCacheEnabled = row.enabled;
        settings.vmapCacheRefresh = row.refresh;
        settings.vmapCache = u(row.stored);
        ZandrelRequestContext context;
        auto* pool = held(new ZandretNetWorkerPool(nullptr));
        ZandrelAdResponse response;
        Outcome outcome;
        auto* resolver = held(new ZandrelResponseResolver(pool, &context));
        resolver->setRequestSettings(&settings);
        resolver->start(&response, &outcome,
                        u(resolverResponse(resolverSeq("linear", "p", "<ref src='urn:ad:m'/>"),
                                           "<ad id='m'><wrapper adSystem='VMAP' adTagURI='" + tag + "'/></ad>")));
        EXPECT_EQ(outcome.wait(), "resolved");
        const AdBreakList* breaks = response.linearBreakList();
        // The document has no pre-roll break: an empty one comes first.
        ASSERT_EQ(breaks->count(), 2u);
        EXPECT_EQ((*breaks)[0]->slots->count(), 1u);
        EXPECT_EQ((*(*breaks)[0]->slots)[0]->pars->count(), 0u);
        const ZandrelAd* ad = (*(*(*(*breaks)[1]->slots)[0]->pars)[0]->refs)[0]->ad;
        EXPECT_EQ(std::to_string(int((*breaks)[1]->position)) + " " + s(ad->id), row.breakSeen);
        EXPECT_EQ(s(settings.vmapCache), row.storedAfter);
        EXPECT_EQ(s(settings.currentEntryId), "m");
        resolver->release();
        pool->release();
        // Requests are logged as they end: one fetch when asked for, else none (the next row's
        // fetch would show up here otherwise).
        if (row.requested) {
            EXPECT_EQ(server->waitForRequests(seen + 1).back(), "/files/cached-map.xml 200");
        } else {
            EXPECT_EQ(server->requests().size(), seen);
        }
    }
}

TEST_F(AdNetworkTest, AVmapSourceThatCannotBeFetchedReportsTheFailedDownload) {
    const size_t seen = server->requests().size();
    ZandrelRequestContext context;
    context.playerErrorUrl = u(server->url("/b?vmap=1"));
    context.u = u("x");
    // Reports go on the tracking worker, which the first record starts.
    const TrackingUrlRecord starter(nullptr, u("http://unused/"), 0, false, false, 0);
    auto* pool = held(new ZandretNetWorkerPool(nullptr));
    ZandrelAdResponse response;
    Outcome outcome;
    auto* resolver = held(new ZandrelResponseResolver(pool, &context));
    resolver->start(
        &response, &outcome,
        u(resolverResponse(resolverSeq("linear", "p", "<ref src='urn:ad:m'/>"),
                           "<ad id='m'><wrapper adSystem='VMAP' adTagURI='" + server->url("/nomap") + "'/></ad>")));
    EXPECT_EQ(outcome.wait(), "resolved");
    const std::vector<std::string> lines = server->waitForRequests(seen + 2);
    const std::vector<std::string> fetched(lines.begin() + long(seen), lines.end());
    EXPECT_EQ(countLines(fetched, "/nomap 404"), 1u);
    EXPECT_EQ(countLines(fetched, "/b?vmap=1&u=x"), 1u);
    resolver->release();
    pool->release();
}

TEST_F(AdNetworkTest, VmapAdTagsAreFetchedWithTheirWrappersBeforeTheBreaksAreBuilt) {
    const std::string inner = server->serveFile("vmap-inline.xml", vastDoc(vastInline("t", "http://m/tag.mp4")));
    const std::string outer =
        server->serveFile("vmap-wrapper.xml", vastDoc(vastWrapper("tw", inner, server->url("/b?e=[ERRORCODE]"))));
    const std::string tag = server->serveFile(
        "map-tags.xml", "<vmap:VMAP xmlns:vmap='http://www.iab.net/videosuite/vmap' version='1.0'>"
                        "<vmap:AdBreak timeOffset='start' breakType='linear'><vmap:AdSource><vmap:AdTagURI>" +
                            outer +
                            "</vmap:AdTagURI></vmap:AdSource></vmap:AdBreak>"
                            "<vmap:AdBreak timeOffset='end' breakType='linear'><vmap:AdSource><vmap:AdTagURI>" +
                            server->url("/gone") + "</vmap:AdTagURI></vmap:AdSource></vmap:AdBreak></vmap:VMAP>");
    ZandrelRequestContext context;
    auto* pool = held(new ZandretNetWorkerPool(nullptr));
    ZandrelAdResponse response;
    Outcome outcome;
    auto* resolver = held(new ZandrelResponseResolver(pool, &context));
    resolver->start(&response, &outcome,
                    u(resolverResponse(resolverSeq("linear", "p", "<ref src='urn:ad:m'/>"),
                                       "<ad id='m'><wrapper adSystem='VMAP' adTagURI='" + tag + "'/></ad>")));
    EXPECT_EQ(outcome.wait(), "resolved");
    const AdBreakList* breaks = response.linearBreakList();
    ASSERT_EQ(breaks->count(), 2u);
    const ResponsePlacement* pre = (*(*breaks)[0]->slots)[0];
    ASSERT_EQ(pre->pars->count(), 1u);
    EXPECT_EQ(s((*(*pre->pars)[0]->refs)[0]->ad->mediaUrl), "http://m/tag.mp4");
    const ResponsePlacement* post = (*(*breaks)[1]->slots)[0];
    EXPECT_EQ(post->placementType, ResponsePlacement::kPost);
    EXPECT_EQ(post->pars->count(), 0u);
    resolver->release();
    pool->release();
}

// Records the answer of a repackaging check and lets the test wait for it.
struct RepackagingAnswer final : RepackagingListener {
    void onReady(const UTF8String& asset, ZandretNetWorkerPool*, const UTF8String& report) override {
        set("ready " + s(asset) + " " + s(report).substr(0, s(report).find("&z=")));
    }
    void onFailed(const UTF8String& message) override { set("failed " + s(message)); }
    void set(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        answers.push_back(text);
        changed.notify_all();
    }
    std::string wait() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return !answers.empty(); });
        return answers.front();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> answers;
};

TEST_F(AdNetworkTest, RepackagedAssetsAreCheckedOnceAndThenRemembered) {
    CreativeRepackagingRequest::clearCache();
    const size_t seen = server->requests().size();
    auto* pool = held(new ZandretNetWorkerPool(nullptr));
    CreativeRepackagingRequest::Texts texts;
    texts.zoneId = u("z");
    texts.adId = u("a");
    texts.externalAdId = u("x");
    // The report host is "ad." + domain: ad.localhost is loopback to the HTTP layer.
    texts.domain = u("localhost:" + server->url("").substr(server->url("").rfind(':') + 1));
    // /doc answers 200 whatever the query holds; /none/ answers 404.
    texts.repackagingDomain = u(server->url("/doc?"));
    const RepackagingSource source(u("http://c/v.mp4"), u("application/x-mpegURL"), 1, 1);
    RepackagingAnswer first;
    SdkRef<CreativeRepackagingRequest> ready =
        SdkRef<CreativeRepackagingRequest>::adopt(CreativeRepackagingRequest::create(texts, source, pool, &first));
    const std::string expected =
        "ready " + s(ready->assetUrl()) + " http://ad." + s(texts.domain) + "/adserver/e?type=playererror&errorId=1403";
    EXPECT_EQ(first.wait(), expected);
    RepackagingAnswer again;
    SdkRef<CreativeRepackagingRequest> cached =
        SdkRef<CreativeRepackagingRequest>::adopt(CreativeRepackagingRequest::create(texts, source, pool, &again));
    // Remembered: answered during the call, without a request.
    ASSERT_EQ(again.answers.size(), 1u);
    EXPECT_EQ(again.answers[0], expected);

    texts.repackagingDomain = u(server->url("/none/"));
    RepackagingAnswer missing;
    SdkRef<CreativeRepackagingRequest> absent =
        SdkRef<CreativeRepackagingRequest>::adopt(CreativeRepackagingRequest::create(texts, source, pool, &missing));
    EXPECT_EQ(missing.wait(), "failed Begin to transcode video");
    // The check of each asset, then the report that the missing one is to be made.
    const std::vector<std::string> lines = server->waitForRequests(seen + 3);
    const std::vector<std::string> fetched(lines.begin() + long(seen), lines.end());
    EXPECT_EQ(countLines(fetched, "/doc?3.1/z/"), 1u);
    EXPECT_EQ(countLines(fetched, "/none/3.1/z/"), 1u);
    EXPECT_EQ(countLines(fetched, "/adserver/e?type=playererror&errorId=1401&z=z&a=a&f=m3u8&tp=x&tv=1&url="), 1u);
    pool->release();
}

// Counts a task owner's done notices, successful ones as "t", failed ones as "f".
struct TaskOutcomes final : RepackagingTaskOwner {
    void done(bool success) override {
        std::lock_guard<std::mutex> lock(mutex);
        told += success ? "t" : "f";
        changed.notify_all();
    }
    std::string wait(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return told.size() >= count; });
        return told;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::string told;
};

TEST_F(AdNetworkTest, ARepackagingTaskPutsTheReadyCopyIntoItsCreativeOrItsAd) {
    CreativeRepackagingRequest::clearCache();
    const size_t seen = server->requests().size();
    auto* pool = held(new ZandretNetWorkerPool(nullptr));
    const UTF8String domain = u("localhost:" + server->url("").substr(server->url("").rfind(':') + 1));
    const UTF8String hls = u("application/x-mpegURL");
    ZandrelMediaFile media;
    media.url = u("http://c/task.mp4");
    media.mimeType = u("video/mp4");
    media.width = 640;
    media.height = 360;
    const auto videoCreative = [&] {
        auto creative =
            SdkRef<ZandrelCreative>::adopt(held<ZandrelCreative>(new ZandrelLinearCreative(nullptr, u(""))));
        EXPECT_TRUE(creative->mediaFiles->append(media));
        creative->addTrackingUrl(new TrackingUrlRecord(nullptr, u("http://view"), kTrackCreativeView, false, false, 0),
                                 kTrackCreativeView);
        return creative;
    };
    SdkRef<ZandrelAd> ad = SdkRef<ZandrelAd>::adopt(held(new ZandrelAd));
    ad->id = u("a1");
    TaskOutcomes outcomes;
    const auto task = [&](ZandrelCreative* creative, const char* store, const ZandrelMediaFile* record) {
        auto made = SdkRef<CreativeRepackagingTask>::adopt(held(new CreativeRepackagingTask(
            pool, creative, ad.get(), hls, domain, u(server->url(store)), u("z"), &outcomes, record)));
        made->start();
        return made;
    };

    // Ready: the creative plays the copy, and its views report the copy's error URL once, however
    // often the copy is reported ready.
    SdkRef<ZandrelCreative> creative = videoCreative();
    SdkRef<CreativeRepackagingTask> first = task(creative.get(), "/doc?", &media);
    EXPECT_EQ(s(first->externalAdId()), "0");
    EXPECT_EQ(outcomes.wait(1), "t");
    const std::string copy = s((*creative->mediaFiles)[0].url);
    EXPECT_NE(copy.find("/doc?3.1/z/"), std::string::npos) << copy;
    EXPECT_EQ(s((*creative->mediaFiles)[0].mimeType), s(hls));
    EXPECT_EQ(s(creative->resourceUrl), copy);
    (void)task(creative.get(), "/doc?", &media);
    EXPECT_EQ(outcomes.told, "tt");  // remembered: told during start
    const auto* views = creative->trackingRecords(kTrackCreativeView);
    ASSERT_NE(views, nullptr);
    ASSERT_EQ(views->count(), 2u);
    EXPECT_NE(s((*views)[1]->url).find("errorId=1403"), std::string::npos) << s((*views)[1]->url);

    // No creative and no linear one on the ad: the ad takes the copy, nobody gets a beacon.
    (void)task(nullptr, "/doc?", &media);
    EXPECT_EQ(outcomes.told, "ttt");
    EXPECT_EQ(s(ad->mediaUrl), copy);
    EXPECT_EQ(s(ad->mediaType), s(hls));
    EXPECT_EQ(ad->mediaWidth, 640);

    // No media: fails at once; a missing copy fails and leaves the creative's own media.
    (void)task(creative.get(), "/doc?", nullptr);
    EXPECT_EQ(outcomes.told, "tttf");
    SdkRef<ZandrelCreative> other = videoCreative();
    (void)task(other.get(), "/none/", &media);
    EXPECT_EQ(outcomes.wait(5), "tttff");
    EXPECT_EQ(s((*other->mediaFiles)[0].url), "http://c/task.mp4");
    EXPECT_EQ(other->trackingRecords(kTrackCreativeView)->count(), 1u);
    // One check of each store, then the report that the missing copy is to be made.
    const std::vector<std::string> lines = server->waitForRequests(seen + 3);
    const std::vector<std::string> fetched(lines.begin() + long(seen), lines.end());
    EXPECT_EQ(countLines(fetched, "/doc?3.1/z/"), 1u);
    EXPECT_EQ(countLines(fetched, "/none/3.1/z/"), 1u);
    pool->release();
}

TEST_F(AdNetworkTest, AnAdRequestIsSentAndItsAnswerResolvedIntoTheResponse) {
    const size_t seen = server->requests().size();
    const std::string inline1 = server->serveFile("req-inline.xml", vastDoc(vastInline("r", "http://m/req.mp4")));
    (void)server->serveFile("adserver", resolverResponse(resolverSeq("linear", "p", "<ref src='urn:ad:w'/>"),
                                                         "<ad id='w'><wrapper adSystem='VAST' adTagURI='" + inline1 +
                                                             "'/><asset id='l' contentType='linear'/></ad>"));
    AdRequestInputs inputs;
    inputs.mediaId = u("m");
    // "http://ad." + domain: ad.localhost is loopback; the answer is the file named "adserver".
    inputs.domain = u("localhost:" + server->url("").substr(server->url("").rfind(':') + 1) + "/files");
    inputs.zoneId = u("9");
    AdRequestSettings settings;
    ZandrelRequestContext context;
    Outcome outcome;
    auto* pool = held(new ZandretNetWorkerPool(nullptr));
    auto* builder = held(new ZandrelRequestBuilder(inputs, &settings, pool, &context, &outcome));
    builder->send();
    EXPECT_EQ(outcome.wait(), "resolved");
    const ResponsePlacement* slot = (*(*builder->response().linearBreakList())[0]->slots)[0];
    EXPECT_EQ(s((*(*slot->pars)[0]->refs)[0]->ad->mediaUrl), "http://m/req.mp4");
    const std::vector<std::string> lines = server->waitForRequests(seen + 2);
    EXPECT_EQ(lines[seen].rfind("/files/adserver?tm=15&u=" + s(md5Hex("m")) + "&l=", 0), 0u) << lines[seen];
    builder->release();
    pool->release();
}

TEST_F(AdNetworkTest, ARepackagedCopyReplacesTheChosenMediaFileOfAVastAd) {
    CreativeRepackagingRequest::clearCache();
    auto* pool = held(new ZandretNetWorkerPool(nullptr));
    SdkRef<VastAd> ad = SdkRef<VastAd>::adopt(held(new VastAd(u("ad"))));
    SdkRef<VastAdData> data = SdkRef<VastAdData>::adopt(held(new VastAdData));
    data->linear = SdkRef<VastLinear>::adopt(held(new VastLinear));
    VastMediaFile file;
    file.url = u("http://c/repack.mp4");
    file.type = u("video/mp4");
    data->linear->mediaFiles.push_back(file);
    ad->inLineList.push_back(data);
    RepackagingOptions options;
    options.format = u("application/x-mpegURL");
    options.zoneId = u("z");
    options.domain = u("localhost:" + server->url("").substr(server->url("").rfind(':') + 1));
    options.repackagingDomain = u(server->url("/doc?"));
    struct Sink final : RepackagingReplySink {
        void onAdRepackaged(VastAd*, VastLinear*) override {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            changed.notify_all();
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    } sink;
    EXPECT_TRUE(startVastRepackaging(ad.get(), pool, options, &sink));
    {
        std::unique_lock<std::mutex> lock(sink.mutex);
        sink.changed.wait(lock, [&] { return sink.done; });
    }
    EXPECT_TRUE(ad->repackaged);
    const VastMediaFile& played = data->linear->mediaFiles[0];
    EXPECT_EQ(s(played.url).rfind(server->url("/doc?3.1/z/"), 0), 0u) << s(played.url);
    EXPECT_EQ(s(played.type), "application/x-mpegURL");
    const VastTrackingUrlList* views = data->linear->trackingUrls(kTrackCreativeView);
    ASSERT_NE(views, nullptr);
    EXPECT_NE(s(views->at(0).url).find("errorId=1403"), std::string::npos);
    EXPECT_FALSE(views->at(0).appendParameters);
    pool->release();
}

}  // namespace
}  // namespace mediasdk
