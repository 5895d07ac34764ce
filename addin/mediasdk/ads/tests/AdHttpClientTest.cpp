// The ad network client against Python's http.server: the User-Agent override of a pool's
// workers, cookies a host sets going back to that host, a 204 answer completing at once, the
// answer's location relayed to the session's owner.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "KernelEnvironment.h"
#include "ModelFixture.h"
#include "WrapperChainServer.h"
#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/ads/TrackingMacros.h"
#include "mediasdk/ads/ZandrelVastDocument.h"
#include "mediasdk/net/NetworkSession.h"
#include "mediasdk/net/URLComponents.h"
#include "mediasdk/net/testing/PlayerSession.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {
namespace {

using namespace mediasdk::testing;

// The outcome of one request, waited for.
class Answer final : public AdNetworkRequestListener {
public:
    void onResponse(const kernel::UTF8String& body) override { finish("response " + s(body)); }
    void onFailure(int32_t code) override { finish("failure " + std::to_string(code)); }
    std::string wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_told.wait_for(lock, std::chrono::seconds(60), [&] { return !m_result.empty(); });
        return m_result;
    }

private:
    void finish(const std::string& result) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = result;
        m_told.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_told;
    std::string m_result;
};

class AdHttpClientTest : public WrapperChainSuite {
protected:
    // Each request through the pool, one after the other; the answers in order.
    static std::vector<std::string> fetch(ZandretNetWorkerPool* pool, const std::vector<std::string>& paths) {
        std::vector<std::string> out;
        for (const std::string& path : paths) {
            Answer answer;
            pool->dispatch(new AdNetworkRequest(u(server->url(path)), kernel::UTF8String(), &answer, 10000));
            out.push_back(answer.wait());
        }
        return out;
    }
};

TEST_F(AdHttpClientTest, EveryWorkerSendsTheOverrideAndCookiesGoBackToTheirHost) {
    SdkRef<ZandretNetWorkerPool> pool = SdkRef<ZandretNetWorkerPool>::adopt(held(new ZandretNetWorkerPool(nullptr)));
    pool->setUserAgent(u("QuenthAds/2.0 (test)"));
    // Six requests: the round robin reaches every one of the five workers.
    const std::vector<std::string> answers = fetch(pool.get(), {"/cookie/ua-jar", "/headers/ua-1", "/headers/ua-2",
                                                                "/headers/ua-3", "/headers/ua-4", "/headers/ua-5"});
    EXPECT_EQ(answers, std::vector<std::string>(6, "response ok"));
    const std::vector<std::string> lines = server->linesOf("/ua-", 6);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "/cookie/ua-jar 200 ua=QuenthAds/2.0 (test) cookie=");
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(lines[size_t(i)],
                  "/headers/ua-" + std::to_string(i) + " 200 ua=QuenthAds/2.0 (test) cookie=ua-jar=baked");

    // Cleared, the session's own User-Agent goes again.
    pool->setUserAgent(kernel::UTF8String());
    EXPECT_EQ(fetch(pool.get(), {"/headers/plain-ua"}), std::vector<std::string>{"response ok"});
    const std::vector<std::string> plain = server->linesOf("/headers/plain-ua", 1);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].find("QuenthAds"), std::string::npos) << plain[0];
    pool.reset();
}

TEST_F(AdHttpClientTest, NoContentCompletesWithAnEmptyBodyAndErrorsFail) {
    SdkRef<ZandretNetWorkerPool> pool = SdkRef<ZandretNetWorkerPool>::adopt(held(new ZandretNetWorkerPool(nullptr)));
    EXPECT_EQ(fetch(pool.get(), {"/b?nocontent", "/doc/client-none.xml"}),
              (std::vector<std::string>{"response ", "failure 5"}));
    pool.reset();
}

// The shared tracking worker sends its pings through the network session of the pool whose
// record made it: here a player's session with its own User-Agent.
TEST_F(AdHttpClientTest, TrackingPingsGoThroughTheSessionOfTheFirstRecordsPool) {
    mediasdk::testing::PlayerSession player("PlayerSession/7");
    // A worker left by another test of this process would be used instead.
    releaseSharedTrackingWorker();
    {
        SdkRef<ZandretNetWorkerPool> pool =
            SdkRef<ZandretNetWorkerPool>::adopt(held(new ZandretNetWorkerPool(nullptr, player.key())));
        const TrackingUrlRecord first(pool.get(), u("http://unused/"), 0, false, false, 0);
        fireTrackingUrl(u(server->url("/headers/owned-ping?e=[ERRORCODE]")), 405);
        const std::vector<std::string> lines = server->linesOf("/headers/owned-ping", 1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "/headers/owned-ping?e=405 200 ua=PlayerSession/7 cookie=");
        releaseSharedTrackingWorker();
        pool.reset();
    }
}

// A downloaded VAST document is converted with the workers of its request: when its records are
// the first of the process, the pings go through the request's session too.
TEST_F(AdHttpClientTest, AReadDocumentsRecordsTakeTheSessionOfItsRequest) {
    mediasdk::testing::PlayerSession player("PlayerSession/8");
    releaseSharedTrackingWorker();
    {
        SdkRef<ZandretNetWorkerPool> pool =
            SdkRef<ZandretNetWorkerPool>::adopt(held(new ZandretNetWorkerPool(nullptr, player.key())));
        SdkRef<ZandrelVastReadContext> context =
            SdkRef<ZandrelVastReadContext>::adopt(held(new ZandrelVastReadContext(pool.get(), nullptr, u("ad-7"))));
        void* face = nullptr;
        EXPECT_EQ(context->queryInterface(kIdZandrelVastReadContext, &face), 0);
        ASSERT_NE(context->node(), nullptr);
        EXPECT_EQ(s(context->node()->name), "ad-7");
        EXPECT_EQ(context->node()->index, -1);
        EXPECT_EQ(context->node()->pool(), pool.get());
        ZandrelVastDocument* read = nullptr;
        ASSERT_TRUE(readVastDocument(u("<VAST version='3.0'><Ad id='a'><InLine><AdSystem>s</AdSystem>"
                                       "<Impression>http://imp</Impression><Creatives><Creative><Linear>"
                                       "<Duration>00:00:30</Duration><MediaFiles><MediaFile type='video/mp4' "
                                       "bitrate='500'>http://m/a.mp4</MediaFile></MediaFiles></Linear>"
                                       "</Creative></Creatives></InLine></Ad></VAST>"),
                                     &read, context.get()));
        SdkRef<ZandrelVastDocument> document = SdkRef<ZandrelVastDocument>::adopt(read);
        ASSERT_EQ(sharedTrackingWorkersCreated() > 0, true);
        fireTrackingUrl(u(server->url("/headers/read-ping?e=[ERRORCODE]")), 405);
        const std::vector<std::string> lines = server->linesOf("/headers/read-ping", 1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "/headers/read-ping?e=405 200 ua=PlayerSession/8 cookie=");
        releaseSharedTrackingWorker();
        document.reset();
        context.reset();
        pool.reset();
    }
}

// A session owner that notes each location it is asked about and approves or refuses it.
class DecidingOwner final : public SessionOwner {
public:
    kernel::UTF8String userAgentPrefix() override { return kernel::UTF8String::fromCString("player"); }
    HttpReader* createReader(HttpConnectionListener*, const RequestHandle&) override { return nullptr; }
    void redirectRequested(const URLHandle& from, const URLHandle& to, HttpReader* reader) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_asked.push_back(s(from->text()) + " -> " + s(to->text()));
        }
        reader->approveRedirect(approve.load());
    }
    std::vector<std::string> asked() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_asked, {});
    }
    std::atomic<bool> approve{true};

private:
    std::mutex m_mutex;
    std::vector<std::string> m_asked;
};

// A relayed answer waits for the owner's decision on where it came from (a refusal fails the
// request); one sent without relaying, or through a session without an owner, is delivered as
// it comes.
TEST_F(AdHttpClientTest, TheAnswersLocationIsRelayedToTheSessionOwner) {
    const std::string doc = server->serve("relayed.xml", "<VAST version='3.0'/>");
    DecidingOwner owner;
    NetworkSession* fallback = NetworkSession::acquire(false, nullptr);  // the default exists first
    NetworkSession* session = NetworkSession::acquire(true, nullptr);
    session->setOwner(&owner);
    struct Row {
        const char* name;
        bool owned, relay, approve;
        const char* path;
        std::string answer;
        std::vector<std::string> asked;
    };
    const std::string redirect = server->url("/redirect/2/relayed.xml");
    const Row rows[] = {
        {"redirected, relayed",
         true,
         true,
         true,
         "/redirect/2/relayed.xml",
         "response <VAST version='3.0'/>",
         {redirect + " -> " + doc}},
        {"direct, relayed",
         true,
         true,
         true,
         "/doc/relayed.xml",
         "response <VAST version='3.0'/>",
         {doc + " -> " + doc}},
        {"refused",
         true,
         true,
         false,
         "/redirect/1/relayed.xml",
         "failure 5",
         {server->url("/redirect/1/relayed.xml") + " -> " + doc}},
        {"not relayed", true, false, false, "/redirect/1/relayed.xml", "response <VAST version='3.0'/>", {}},
        {"no owner", false, true, false, "/redirect/1/relayed.xml", "response <VAST version='3.0'/>", {}},
        {"a failed answer is not relayed", true, true, true, "/doc/missing.xml", "failure 5", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        owner.approve = row.approve;
        SdkRef<ZandretNetWorkerPool> pool = SdkRef<ZandretNetWorkerPool>::adopt(
            held(new ZandretNetWorkerPool(nullptr, row.owned ? static_cast<SessionOwner*>(&owner) : nullptr)));
        Answer answer;
        auto* request = new AdNetworkRequest(u(server->url(row.path)), kernel::UTF8String(), &answer, 10000);
        request->relayLocation = row.relay;
        pool->dispatch(request);
        EXPECT_EQ(answer.wait(), row.answer);
        EXPECT_EQ(owner.asked(), row.asked);
        pool.reset();
    }
    session->setOwner(nullptr);
    session->release();
    fallback->release();
}

}  // namespace
}  // namespace mediasdk
