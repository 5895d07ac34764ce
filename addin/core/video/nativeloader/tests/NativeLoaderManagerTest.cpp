// The loader bridge: the player's policy files and sendToURL requests through the engine's HTTP
// client against nginx on loopback, and the engine's URLs through the player's request queue.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/SecurityPolicy/PolicyFileManager.h"
#include "core/URLRequest.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/video/nativeloader/EngineURLRequest.h"
#include "core/video/nativeloader/NativeLoaderManager.h"
#include "core/video/nativeloader/NativeRequest.h"
#include "mediasdk/net/NetworkSession.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

namespace {

using namespace std::chrono_literals;

// A player whose URL loading the test plays: each request it is handed is kept for the test.
class LoadingPlayer : public CorePlayer {
public:
    explicit LoadingPlayer(zvm::GC* gc) : CorePlayer(nullptr, gc, nullptr) {}
    void GetURL(URLRequest* request, int32_t, int32_t, SecurityContext*) override { handed.push_back(request->url); }
    std::vector<std::string> handed;
};

// Counts what the engine hears of one URL.
class RecordingListener : public EngineLoadListener {
public:
    void AddRef() override { ++references; }
    void Release() override { --references; }
    void OnLoadEvent(int32_t event, int64_t loaded, int64_t total) override {
        events.push_back(std::to_string(event) + ":" + std::to_string(loaded) + "/" + std::to_string(total));
    }
    int references = 0;
    std::vector<std::string> events;
};

struct RecordingResponder : EngineResponder {
    void Answer(bool handled, bool value) override { answers.push_back({handled, value}); }
    std::vector<std::pair<bool, bool>> answers;
};

struct Loader : EngineLoader {
    void AddRef() override { ++references; }
    void Release() override { --references; }
    SecurityContext* LoaderContext() override { return &context; }
    SecurityContext context;
    int references = 0;
};

// The player's own loader of policy files: it only notes what it was asked for.
struct PlayerFetcher : PolicyFileFetcher {
    void Fetch(const std::string& url) override { asked.push_back(url); }
    std::vector<std::string> asked;
};

std::string Policy(const std::string& rules) {
    return "<?xml version=\"1.0\"?>\n<cross-domain-policy>" + rules + "</cross-domain-policy>\n";
}

class NativeLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (zvm::GCHeap::instance() == nullptr) {
            zvm::GCHeap::init(zvm::GCHeapConfig());
            m_ownsHeap = true;
        }
        m_gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), zvm::GCConfig());
        player = std::make_unique<LoadingPlayer>(m_gc.get());
        bridge = std::make_unique<NativeLoaderManager>(mediasdk::NetworkSession::acquire(true, nullptr));
        bridge->Register(player.get());
        bridge->SetCompletionWake([this] {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_completions;
            m_changed.notify_all();
        });
    }
    void TearDown() override {
        bridge.reset();
        player.reset();
        m_gc.reset();
        if (m_ownsHeap) zvm::GCHeap::destroy();
    }
    // Waits until n of the engine's requests have ended (bounded so that a lost one fails).
    bool WaitForCompletions(int n) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, 60s, [&] { return m_completions >= n; });
    }

    std::unique_ptr<LoadingPlayer> player;
    std::unique_ptr<NativeLoaderManager> bridge;

private:
    bool m_ownsHeap = false;
    std::unique_ptr<zvm::GC> m_gc;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_completions = 0;
};

// The policy files of the media engine's loads are loaded by the engine's client and decide
// requests as the files say; a redirect within the server is followed and reported with its final
// URL, a chunked answer without a length is read whole, a missing file refuses. The player's own
// loads ask the player's loader.
TEST_F(NativeLoaderTest, PolicyFilesDecideRequestsThroughTheEnginesClient) {
    struct Case {
        const char* name;
        std::string serverLines;
        bool writeMaster;
        bool allowed;
        bool redirected;
    };
    const std::string policyType = "types { } default_type text/x-cross-domain-policy;";
    const Case cases[] = {
        {"served", "location = /crossdomain.xml { " + policyType + " }\n", true, true, false},
        {"redirected within the server",
         "absolute_redirect off;\nlocation = /crossdomain.xml { return 302 /data/crossdomain.xml; }\n"
         "location = /data/crossdomain.xml { " +
             policyType + " }\n",
         true, true, true},
        {"chunked without a length",
         "location = /crossdomain.xml { " + policyType +
             " gzip on; gzip_min_length 1; gzip_types text/x-cross-domain-policy; }\n",
         true, true, false},
        {"missing", "", false, false, false},
    };
    int completions = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quenth::testpeers::TempDirectory www("nativeloader-www");
        std::filesystem::create_directories(www.Path() / "data");
        // Long enough that the reader writes it in several pieces.
        std::string rules = "<allow-access-from domain=\"*.site.org\"/>";
        for (int i = 0; i < 400; ++i)
            rules += "<allow-access-from domain=\"host" + std::to_string(i) + ".other.org\"/>";
        if (c.writeMaster) {
            std::ofstream(www.Path() / "crossdomain.xml") << Policy(rules);
            std::ofstream(www.Path() / "data" / "crossdomain.xml") << Policy(rules);
        }
        quenth::testpeers::NginxFolderServer server("nginx-nativeloader", www.Path(), c.serverLines);
        QUENTH_START_PEER(server.Start());

        PlayerFetcher fetcher;
        PolicyFileManager policies(fetcher, [] { return 0; });
        bridge->SetPolicyFileManager(&policies);
        std::vector<std::string> finalUrls;
        std::vector<int32_t> statuses;
        bridge->SetFinishedObserver([&](const NativeRequest& r) {
            finalUrls.push_back(r.finalUrl);
            statuses.push_back(r.status);
        });
        std::optional<bool> answer;
        auto request = std::make_unique<SecurityCheckRequest>();
        request->requestorUrl = "http://app.site.org/movie.dwz";
        request->targetUrl = server.url("/data/feed.xml");
        request->viaMediaEngine = true;
        request->completion = [&answer](bool allowed) { answer = allowed; };
        policies.CheckRequest(std::move(request));
        policies.Service();
        ASSERT_EQ(bridge->NativeRequestCount(), 1u);
        EXPECT_TRUE(fetcher.asked.empty());
        ASSERT_TRUE(WaitForCompletions(++completions));
        EXPECT_TRUE(player->ServiceIdleClients());
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.allowed);
        EXPECT_EQ(bridge->NativeRequestCount(), 0u);
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_EQ(statuses[0], c.writeMaster ? 200 : 404);
        EXPECT_EQ(finalUrls[0], c.redirected ? server.url("/data/crossdomain.xml") : "");
        // A load of the player's own, to another port of the host, asks the player's loader.
        auto own = std::make_unique<SecurityCheckRequest>();
        own->requestorUrl = "http://app.site.org/movie.dwz";
        own->targetUrl = "http://127.0.0.1:1/feed.xml";
        own->completion = [](bool) {};
        policies.CheckRequest(std::move(own));
        policies.Service();
        EXPECT_EQ(bridge->NativeRequestCount(), 0u);
        EXPECT_EQ(fetcher.asked, std::vector<std::string>{"http://127.0.0.1:1/crossdomain.xml"});
        bridge->SetPolicyFileManager(nullptr);
    }
}

// A sendToURL post carries the caller's header lines, the session's User-Agent, the form type and
// the body's length; two finished requests are reported on two idle steps, not one.
TEST_F(NativeLoaderTest, PostsCarryTheirHeadersAndFinishOneAStep) {
    quenth::testpeers::TempDirectory www("nativeloader-post");
    quenth::testpeers::NginxFolderServer server(
        "nginx-nativeloader-post", www.Path(),
        "location = /echo { return 200 \"$request_method|$http_cookie|$http_x_note|$content_type|$content_length|"
        "$http_user_agent\"; }\n");
    QUENTH_START_PEER(server.Start());
    std::vector<std::string> bodies;
    bridge->SetFinishedObserver([&](const NativeRequest& r) { bodies.push_back(r.Body()); });
    const std::string form = "a=1&b=two";
    ASSERT_TRUE(bridge->Load("Cookie: id=7\r\nX-Note: hello\r\n", &form, server.url("/echo"), false));
    ASSERT_TRUE(bridge->Load(nullptr, nullptr, server.url("/echo"), false));
    ASSERT_TRUE(WaitForCompletions(2));
    EXPECT_TRUE(player->ServiceIdleClients());
    EXPECT_EQ(bodies.size(), 1u);
    EXPECT_TRUE(player->ServiceIdleClients());
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_FALSE(player->ServiceIdleClients());
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies[0].rfind("GET|||||", 0), 0u) << bodies[0];
    EXPECT_EQ(bodies[1].rfind("POST|id=7|hello|application/x-www-form-urlencoded|9|", 0), 0u) << bodies[1];
    EXPECT_FALSE(bodies[1].ends_with("|")) << "no User-Agent";
    // A URL that does not parse starts nothing.
    EXPECT_FALSE(bridge->Load(nullptr, nullptr, "not a url", false));
    EXPECT_EQ(bridge->NativeRequestCount(), 0u);
}

// The engine's URLs wait for the idle step, go to the player's queue newest first, and their
// progress reaches the engine's listener; a cancel stops it; a URL that a policy-file load of the
// bridge is fetching answers at once without a second load.
TEST_F(NativeLoaderTest, EngineURLsGoThroughThePlayersQueue) {
    RecordingResponder responder;
    RecordingListener first, second;
    bridge->OpenURL("http://a.test/one", &first, &responder);
    ASSERT_EQ(responder.answers.size(), 1u);
    EXPECT_EQ(responder.answers[0], std::make_pair(false, false)) << "no engine loader yet";

    Loader loader;
    bridge->SetEngineLoader(&loader);
    EXPECT_EQ(loader.references, 1);
    bridge->OpenURL("http://a.test/one", &first, &responder);
    bridge->OpenURL("http://a.test/two", &second, &responder);
    EXPECT_EQ(bridge->PendingCount(), 2u);
    EXPECT_EQ(first.references, 1);
    player->ServiceIdleClients();
    EXPECT_EQ(bridge->PendingCount(), 0u);
    EXPECT_EQ(bridge->SubmittedCount(), 2u);

    // The player loads its queue; the test plays the URL stream's reports.
    std::vector<EngineURLRequest*> queued;
    for (URLRequest* r = player->urlRequestHead; r != nullptr; r = r->next)
        queued.push_back(static_cast<EngineURLRequest*>(r));
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0]->url, "http://a.test/two");
    EXPECT_EQ(queued[0]->requestorContext, &loader.context);
    queued[1]->Progress(EngineLoadListener::kOpened, 0, 10);
    queued[1]->Progress(EngineLoadListener::kCompleted, 10, 10);
    EXPECT_EQ(first.events, (std::vector<std::string>{"0:0/10", "2:10/10"}));
    EXPECT_EQ(first.references, 0) << "the listener goes with the last report";
    EXPECT_EQ(bridge->SubmittedCount(), 1u);
    bridge->CancelURL(&second);
    EXPECT_EQ(bridge->SubmittedCount(), 0u);
    EXPECT_EQ(second.references, 0);
    queued[0]->Progress(EngineLoadListener::kProgress, 5, 10);
    EXPECT_TRUE(second.events.empty()) << "nothing reaches a cancelled listener";
    player->DoURLRequests(1);

    // A policy file the bridge is loading answers for its URL.
    quenth::testpeers::TempDirectory www("nativeloader-open");
    std::ofstream(www.Path() / "crossdomain.xml") << Policy("");
    quenth::testpeers::NginxFolderServer server("nginx-nativeloader-open", www.Path());
    QUENTH_START_PEER(server.Start());
    ASSERT_TRUE(bridge->Load(nullptr, nullptr, server.url("/crossdomain.xml"), true));
    responder.answers.clear();
    bridge->OpenURL(server.url("/crossdomain.xml"), &first, &responder);
    EXPECT_EQ(responder.answers, (std::vector<std::pair<bool, bool>>{{true, true}}));
    EXPECT_EQ(bridge->PendingCount(), 0u);
    bridge->SetEngineLoader(nullptr);
    EXPECT_EQ(loader.references, 0);
}

// The receive buffer: whatever the sizes of the reader's writes, with or without a length, the
// text ends with a NUL right after the last byte; more than the limit fails the request.
TEST_F(NativeLoaderTest, ReceivedTextIsTerminatedWhateverTheWrites) {
    struct Case {
        int64_t announced;
        std::vector<int64_t> writes;
    };
    const Case cases[] = {{0, {1, 1, 1}}, {0, {7, 300, 2}}, {5, {5}}, {5, {5, 3}}, {100, {1, 99, 4}}, {0, {}}};
    for (const Case& c : cases) {
        NativeRequest request(bridge.get(), "http://x.test/", true);
        request.expectedLength = c.announced;
        std::string sent;
        for (int64_t n : c.writes) {
            int32_t room = 0;
            uint8_t* at = request.GetWriteBuffer(n, &room);
            ASSERT_NE(at, nullptr);
            ASSERT_EQ(room, n);
            for (int32_t i = 0; i < room; ++i) at[i] = static_cast<uint8_t>('a' + (sent.size() + size_t(i)) % 26);
            request.dataWritten(nullptr, at, room);
            for (int32_t i = 0; i < room; ++i) sent += static_cast<char>(at[i]);
        }
        EXPECT_EQ(std::string(request.Text()), sent);
    }
    NativeRequest big(bridge.get(), "http://x.test/", false);
    big.expectedLength = int64_t(1) << 40;  // a hostile length allocates no more than the limit
    int32_t room = 0;
    uint8_t* first = big.GetWriteBuffer(16, &room);
    ASSERT_NE(first, nullptr);
    big.dataWritten(nullptr, first, room);
    EXPECT_EQ(big.GetWriteBuffer(NativeLoaderManager::kMaxBodyBytes, &room), nullptr);
}

// Removing an idle client waits for another thread's call into it to return; a client may remove
// itself from inside its own call; clients added during a walk wait for the next one.
TEST(PlayerIdleClientsTest, RemovalWaitsForARunningService) {
    struct Blocking : PlayerIdleClient {
        std::promise<void> entered;
        std::promise<void> leave;
        std::atomic<bool> returned{false};
        bool Service() override {
            entered.set_value();
            leave.get_future().wait();
            returned = true;
            return true;
        }
    } blocking;
    PlayerIdleClients clients;
    clients.Add(&blocking);
    std::thread walker([&] { EXPECT_TRUE(clients.ServiceAll()); });
    blocking.entered.get_future().wait();
    std::promise<void> removed;
    std::thread remover([&] {
        clients.Remove(&blocking);
        EXPECT_TRUE(blocking.returned);
        removed.set_value();
    });
    auto done = removed.get_future();
    blocking.leave.set_value();
    done.wait();
    walker.join();
    remover.join();
    EXPECT_EQ(clients.Count(), 0u);

    struct SelfRemoving : PlayerIdleClient {
        PlayerIdleClients* list = nullptr;
        PlayerIdleClient* added = nullptr;
        int calls = 0;
        bool Service() override {
            ++calls;
            if (added != nullptr) list->Add(added);
            list->Remove(this);
            return false;
        }
    } first, second;
    first.list = second.list = &clients;
    first.added = &second;
    clients.Add(&first);
    EXPECT_FALSE(clients.ServiceAll());
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(clients.Count(), 1u);
    clients.ServiceAll();
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(clients.Count(), 0u);
}

}  // namespace
