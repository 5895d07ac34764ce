#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "ResolverFixture.h"
#include "TrackingServer.h"
#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/ads/TrackingMacros.h"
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
    AdNetworkWorker* none = acquireSharedTrackingWorker();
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
    auto* pool = new AdNetworkWorkerPool(nullptr);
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
    auto* worker = held(new AdNetworkWorker(nullptr, u("w")));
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

TEST_F(AdNetworkTest, ResolverFetchesEachWrapperOnceAndReportsFailures) {
    const size_t seen = server->requests().size();
    const TrackingUrlRecord starter(nullptr, u("http://x/"), 0, false, false, 0);
    ZandrelRequestContext context;
    context.playerErrorUrl = u(server->url("/b?r=1"));
    context.u = u("x");
    auto* pool = held(new AdNetworkWorkerPool(nullptr));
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

}  // namespace
}  // namespace mediasdk
