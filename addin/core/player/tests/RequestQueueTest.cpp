// The URL request queue and its checks: replacement per target object and target by version,
// script-function URLs, and every refused request refused before anything opens it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "PlayerFixture.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/SecurityPolicy/PolicyFileManager.h"
#include "core/URLRequest.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

// 30 frames a second.
constexpr int32_t kFrameHundredthsMs = 3333;

// Every policy file the manager asks for is missing: loads it decides are refused.
class MissingPolicyFiles : public PolicyFileFetcher {
public:
    void Fetch(const std::string& url) override { asked.push_back(url); }
    // Each file asked for so far arrives with the document, or fails without one.
    void AnswerAll(PolicyFileManager& files, const char* document = nullptr) {
        std::vector<std::string> now;
        now.swap(asked);
        for (const std::string& url : now)
            files.ReceiveUrlPolicyFile(url, url, document != nullptr, document != nullptr ? document : "",
                                       "Content-Type: text/x-cross-domain-policy\r\n");
    }
    std::vector<std::string> asked;
};

// A request that says when it is released, so the test sees the queue give up each one.
class CountedRequest : public URLRequest {
public:
    explicit CountedRequest(std::vector<std::string>* released) : m_released(released) {}
    void Release() override {
        m_released->push_back(url);
        delete this;
    }

private:
    std::vector<std::string>* m_released;
};

class RequestPlayer : public ClockPlayer {
public:
    using ClockPlayer::ClockPlayer;
    void CallScriptURL(URLRequest*, const char* function, const char* argument) override {
        calls.push_back(std::string(function) + (argument != nullptr ? "(" + std::string(argument) + ")" : "()"));
    }
    void ReportRefusedRequest(URLRequest* request, bool toObject) override {
        refused.push_back((toObject ? "onData " : "onLoadError ") + request->url);
    }
    bool HandleFSCommand(const char* command, const char* args, int32_t flag) override {
        hostCommands.push_back(std::string(command) + " (" + args + ") " + std::to_string(flag));
        return false;
    }
    std::vector<std::string> calls;
    std::vector<std::string> hostCommands;
    std::vector<std::string> refused;
};

class RequestQueueTest : public PlayerTest {
protected:
    SecurityContext* Context(int32_t sandbox, const char* url) {
        m_contexts.emplace_back();
        m_contexts.back().sandboxType = sandbox;
        m_contexts.back().url = url;
        return &m_contexts.back();
    }
    URLRequest* Request(const std::string& url, SecurityContext* context) {
        auto* request = new CountedRequest(&released);
        request->url = url;
        request->requestorContext = context;
        return request;
    }
    std::vector<std::string> released;

private:
    std::deque<SecurityContext> m_contexts;
};

// A data load from another domain runs once the server's policy file allows it, unless a reset
// came first: what the old content asked for then never runs, and its record is released.
TEST_F(RequestQueueTest, ADataLoadWaitingForAPolicyFileRunsWhenAllowedAndNotAfterAReset) {
    const char* allowAll = "<cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>";
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset while waiting" : "allowed");
        RequestPlayer player(gc());
        MissingPolicyFiles fetcher;
        PolicyFileManager files(fetcher, [] { return 0; });
        player.SetPolicyFiles(&files);
        SecurityContext* remote = Context(SecurityContext::kRemote, "http://movies.example/m.dwz");
        URLRequest* request = Request("http://data.example/vars.txt", remote);
        int32_t object = 0;
        request->targetObject = &object;
        request->targetObjectKind = URLRequest::kVariablesObject;
        request->flags = URLRequest::kAsyncCheck;
        released.clear();
        player.QueueURLRequest(request);
        player.DoURLRequests(0);
        files.Service();
        EXPECT_TRUE(player.events.empty());
        EXPECT_TRUE(released.empty());
        if (reset) player.ResetPlayer(false);
        fetcher.AnswerAll(files, allowAll);
        EXPECT_EQ(player.events,
                  reset ? std::vector<std::string>{} : std::vector<std::string>{"get http://data.example/vars.txt"});
        EXPECT_TRUE(player.refused.empty());
        EXPECT_EQ(released, std::vector<std::string>{"http://data.example/vars.txt"});
    }
}

TEST_F(RequestQueueTest, RequestURLChecksAsATable) {
    RequestPlayer player(gc());
    struct Case {
        const char* url;
        int32_t sandbox;
        int32_t kind;
        int32_t expected;
    };
    constexpr int32_t kRemote = SecurityContext::kRemote, kFile = SecurityContext::kLocalWithFile,
                      kNet = SecurityContext::kLocalWithNetwork, kTrusted = SecurityContext::kLocalTrusted;
    const Case cases[] = {
        {"http://a.example/x", kRemote, 2, 1},      {"http://a.example:21/x", kRemote, 2, 9},
        {"ftp://a.example:21/x", kRemote, 2, 1},    {"ftp://a.example:22/x", kRemote, 2, 9},
        {"http://a.example:0/x", kRemote, 2, 1},    {"http://a.example:25/x", kRemote, 2, 9},
        {"http://a.example:6000/x", kRemote, 2, 9}, {"http://a.example:8080/x", kRemote, 2, 1},
        {"rtmp://a.example:25/x", kRemote, 2, 1},   {"http://a.example:25/x", kTrusted, 2, 1},
        {"ht.tp://a.example/x", kRemote, 2, 7},     {"a/b.c:d", kRemote, 2, 1},
        {"javascript:alert(1)", kRemote, 1, 10},    {"javascript:alert(1)", kRemote, 5, 1},
        {"feed:vbscript:x", kRemote, 2, 10},        {"datax:abc", kRemote, 2, 10},
        {"FSCommand:quit", kRemote, 2, 10},         {"telnet://a.example", kFile, 2, 6},
        {"  TELNET://a.example", kFile, 2, 6},      {"telnet://a.example", kRemote, 2, 1},
        {"file:///home/a/b.URL", kFile, 2, 6},      {"file:///home/a/b.url?x=1", kFile, 2, 6},
        {"file:///home/a/b.dwz", kFile, 2, 1},      {"file:///a", kFile, 2, 1},
        {"http://a.example/", kFile, 2, 6},         {"file:///home/a/b.dwz", kNet, 2, 1},
        {"file:///home/a/b.dwz", kNet, 1, 5},       {"file:///home/a/b.dwz", kNet, 5, 5},
        {"file:///home/a/b.dwz", kNet, 7, 0},       {"http://a.example/", kNet, 1, 1},
        {"file:///home/a/b.dwz", kRemote, 2, 5},    {"file:///home/a/b.dwz", kTrusted, 1, 1},
    };
    for (const Case& c : cases) {
        SecurityContext* context = Context(c.sandbox, "http://movies.example/m.dwz");
        EXPECT_EQ(player.CheckRequestURL(c.url, context, c.kind), c.expected) << c.url << " sandbox " << c.sandbox;
    }
    // A relative URL is checked as the place beside its requestor's movie.
    EXPECT_EQ(player.CheckRequestURL("data.txt", Context(kNet, "file:///movies/m.dwz"), 1), 5);
    EXPECT_EQ(player.CheckRequestURL("data.txt", Context(kFile, "file:///movies/m.dwz"), 2), 1);
    EXPECT_EQ(player.CheckRequestURL("../data.txt", Context(kFile, "http://movies.example/m.dwz"), 2), 6);
    player.allowNetworking = CorePlayer::kNetworkingNone;
    EXPECT_EQ(player.CheckRequestURL("http://a.example/", Context(kTrusted, "file:///m.dwz"), 2), 8);
    SecurityContext* system = Context(kRemote, "");
    system->systemDomain = true;
    EXPECT_EQ(player.CheckRequestURL("http://a.example/", system, 2), 1);
    SecurityContext* noDomain = Context(kRemote, "");
    noDomain->hasDomain = false;
    EXPECT_EQ(player.CheckRequestURL("http://a.example/", noDomain, 2), 0);
}

TEST_F(RequestQueueTest, RefusedRequestsReportAndNeverOpen) {
    RequestPlayer player(gc());
    SecurityContext* remote = Context(SecurityContext::kRemote, "http://movies.example/m.dwz");
    struct Case {
        const char* url;
        int32_t objectKind;
        int32_t flags;
        const char* headers;
        bool unrestricted;
        const char* report;
    };
    const Case cases[] = {
        {"file:///etc/passwd", URLRequest::kVariablesObject, 0, nullptr, true, "onData "},
        {"http://movies.example:23/", URLRequest::kXMLObject, 0, nullptr, true, "onData "},
        {"vbscript:x", 0, 0x40, nullptr, true, "onLoadError "},
        {"http://other.example/data", URLRequest::kVariablesObject, URLRequest::kAsyncCheck, nullptr, true, "onData "},
        {"https://movies.example/data", URLRequest::kVariablesObject, URLRequest::kAsyncCheck, nullptr, true,
         "onData "},
        {"http://movies.example/post", URLRequest::kVariablesObject, 0, "Content-Type: multipart/form-data; boundary=x",
         false, "onData "},
    };
    int32_t object = 0;
    for (const Case& c : cases) {
        URLRequest* request = Request(c.url, remote);
        request->targetObjectKind = c.objectKind;
        if (c.objectKind != 0)
            request->targetObject = &object + (&c - cases);
        else
            request->hasTarget = true, request->target = "_level1";
        request->flags = c.flags;
        request->unrestricted = c.unrestricted;
        if (c.headers != nullptr) {
            request->hasHeaders = true;
            request->headers = c.headers;
            request->postData = "--x\r\n";
        }
        ASSERT_TRUE(player.QueueURLRequest(request)) << c.url;
    }
    MissingPolicyFiles fetcher;
    PolicyFileManager files(fetcher, [] { return 0; });
    player.SetPolicyFiles(&files);
    player.DoURLRequests(0);
    // The data loads to another domain (and to https from http) wait for the server's policy file.
    files.Service();
    EXPECT_THAT(fetcher.asked, ::testing::UnorderedElementsAre("http://other.example/crossdomain.xml",
                                                               "https://movies.example/crossdomain.xml"));
    EXPECT_EQ(player.refused.size(), std::size(cases) - 2);
    fetcher.AnswerAll(files);
    EXPECT_TRUE(player.events.empty());
    std::vector<std::string> reports;
    for (const Case& c : cases) reports.push_back(std::string(c.report) + c.url);
    EXPECT_THAT(player.refused, ::testing::UnorderedElementsAreArray(reports));
    EXPECT_EQ(released.size(), std::size(cases));
    EXPECT_EQ(player.urlRequestHead, nullptr);

    // The same-domain data load and a plain multipart post from unrestricted content run.
    URLRequest* same = Request("http://movies.example/data", remote);
    same->targetObject = &object;
    same->flags = URLRequest::kAsyncCheck;
    player.QueueURLRequest(same);
    player.DoURLRequests(0);
    EXPECT_EQ(player.events, (std::vector<std::string>{"get http://movies.example/data"}));
}

// A relative URL is checked and loaded as the absolute one beside its requestor's movie: a local
// movie with network access may not read the file beside it, a server's movie reads its own.
TEST_F(RequestQueueTest, RelativeURLsAreCheckedAsTheirMoviesPlaces) {
    // The flag of a variables load: checked as a data load.
    constexpr int32_t kVariablesLoadFlag = 0x4;
    RequestPlayer player(gc());
    SecurityContext* local = Context(SecurityContext::kLocalWithNetwork, "file:///movies/m.dwz");
    SecurityContext* remote = Context(SecurityContext::kRemote, "http://movies.example/dir/m.dwz?v=1");
    int32_t objects[3] = {};
    const struct {
        const char* url;
        SecurityContext* requestor;
    } cases[] = {{"data.txt", local}, {"data.txt", remote}, {"/top.txt", remote}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        URLRequest* request = Request(cases[i].url, cases[i].requestor);
        request->targetObjectKind = URLRequest::kVariablesObject;
        request->targetObject = &objects[i];
        request->flags = kVariablesLoadFlag;
        ASSERT_TRUE(player.QueueURLRequest(request));
    }
    player.DoURLRequests(0);
    EXPECT_EQ(player.refused, (std::vector<std::string>{"onData file:///movies/data.txt"}));
    EXPECT_EQ(player.events, (std::vector<std::string>{"get http://movies.example/dir/data.txt",
                                                       "get http://movies.example/top.txt"}));
}

TEST_F(RequestQueueTest, OneRequestPerObjectOrTargetByVersion) {
    struct Case {
        uint8_t version;
        int32_t flags;
        bool byObject;
        std::vector<std::string> runs;
    };
    const Case cases[] = {
        {8, 0, true, {"get http://m.example/2", "get http://m.example/other"}},
        {7, 0, true, {"get http://m.example/1", "get http://m.example/other", "get http://m.example/2"}},
        {7, 0x1000, true, {"get http://m.example/2", "get http://m.example/other"}},
        {9, 0, false, {"get http://m.example/2", "get http://m.example/other"}},
        {8, 0, false, {"get http://m.example/1", "get http://m.example/other", "get http://m.example/2"}},
        {8, 64, false, {"get http://m.example/2", "get http://m.example/other"}},
    };
    for (const Case& c : cases) {
        // The target's clip is not the requestor's: loads into it replace each other.
        class OtherTargetPlayer : public RequestPlayer {
        public:
            using RequestPlayer::RequestPlayer;
            SecurityContext* TargetContext(URLRequest*) override { return &other; }
            SecurityContext other;
        } player(gc());
        LoadAndStart(&player, MakeMovie(2, 10 << 8, c.version));
        SecurityContext* remote = Context(SecurityContext::kRemote, "http://m.example/m.dwz");
        int32_t object = 0, another = 0;
        for (const char* url : {"http://m.example/1", "http://m.example/other", "http://m.example/2"}) {
            URLRequest* request = Request(url, remote);
            request->flags = c.flags;
            const bool other = std::string(url).find("other") != std::string::npos;
            if (c.byObject) {
                request->targetObject = other ? &another : &object;
            } else {
                request->hasTarget = true;
                request->target = other ? "_level2" : "_level1";
            }
            ASSERT_TRUE(player.QueueURLRequest(request));
        }
        player.DoURLRequests(0);
        EXPECT_EQ(player.events, c.runs) << "version " << int(c.version) << " flags " << c.flags;
    }
}

TEST_F(RequestQueueTest, HeadersScriptFunctionsAndCancel) {
    RequestPlayer player(gc());
    RecordingTelemetry telemetry;
    player.telemetry = &telemetry;
    SecurityContext* remote = Context(SecurityContext::kRemote, "http://m.example/m.dwz");
    for (size_t length : {size_t(8191), size_t(8192)}) {
        URLRequest* request = Request("http://m.example/h" + std::to_string(length), remote);
        request->hasHeaders = true;
        request->headers.assign(length, 'x');
        request->hasTarget = true;
        request->target = "_level1";
        EXPECT_EQ(player.QueueURLRequest(request), length == 8191);
    }
    for (const char* url : {"asfunction:go,two words", " ASFUNCTION:stop", "asfunction:", "asfunction:barred"}) {
        URLRequest* request = Request(url, remote);
        request->allowScriptFunction = std::string(url) != "asfunction:barred";
        request->hasTarget = true;
        request->target = "_level0";
        player.QueueURLRequest(request);
    }
    player.DoURLRequests(0);
    EXPECT_EQ(player.calls, (std::vector<std::string>{"go(two words)", "stop()"}));
    EXPECT_EQ(player.events, (std::vector<std::string>{"get http://m.example/h8191"}));
    EXPECT_EQ(player.scriptCallNesting, 0);

    player.events.clear();
    released.clear();
    URLRequest* request = Request("http://m.example/cancelled", remote);
    request->hasTarget = true;
    request->target = "_level1";
    player.QueueURLRequest(request);
    player.DoURLRequests(1);
    EXPECT_TRUE(player.events.empty());
    EXPECT_TRUE(player.refused.empty());
    EXPECT_EQ(released, (std::vector<std::string>{"http://m.example/cancelled"}));
    // Each run of the queue is one span of the player's telemetry, cancelled or not.
    EXPECT_EQ(telemetry.Count(".network.dourlrequests"), 2);
}

// The request pass and the start of frame pacing are each timed in the player's telemetry.
TEST_F(RequestQueueTest, TheRequestPassAndTheFrameTimersStartAreTimed) {
    class SpanNames final : public zvm::PlayerTelemetry {
    public:
        SpanNames() { active = true; }
        uint64_t GetTime() override { return ++now; }
        void WriteStringMetric(const char*, const char*) override {}
        void WriteSpan(const char* name, uint64_t, bool) override { names.emplace_back(name); }
        uint64_t now = 0;
        std::vector<std::string> names;
    } spans;
    RequestPlayer player(gc());
    player.telemetry = &spans;
    player.DoURLRequests(0);
    EXPECT_TRUE(player.StartTimer(kFrameHundredthsMs));
    player.telemetry = nullptr;
    EXPECT_EQ(spans.names, (std::vector<std::string>{".network.dourlrequests", ".starttimer"}));
    EXPECT_EQ(spans.nesting, 0);
}

// A request queued while code acts for other content is owned by that content; one queued by the
// acting content itself, or outside any run, is owned by none.
TEST_F(RequestQueueTest, ARequestMadeForOtherContentIsOwnedByIt) {
    RequestPlayer player(gc());
    SecurityContext* library = Context(SecurityContext::kRemote, "http://m.example/m.dwz");
    SecurityContext* caller = Context(SecurityContext::kRemote, "http://guest.example/g.dwz");
    struct Row {
        SecurityContext* acting;
        SecurityContext* requestor;
        SecurityContext* owner;
    };
    for (const Row& row :
         {Row{caller, library, caller}, Row{library, library, nullptr}, Row{nullptr, library, nullptr}}) {
        player.SetActingContext(row.acting);
        URLRequest* request = Request("http://m.example/data", row.requestor);
        request->hasTarget = true;
        request->target = "_level1";
        ASSERT_TRUE(player.QueueURLRequest(request));
        EXPECT_EQ(request->ownerContext, row.owner);
        player.DoURLRequests(1);
    }
    player.SetActingContext(nullptr);
}

// Reading content of another server that is no movie (a placeholder context) is decided at once
// by the policy files already read: undecided while none is known or the master file still
// loads (nothing is fetched for the check itself), then allowed or refused by the file.
TEST_F(RequestQueueTest, ContentOfAnotherServerIsReadWhereItsPolicyFileAlreadyAllows) {
    for (const bool allows : {true, false}) {
        SCOPED_TRACE(allows ? "allows" : "refuses");
        RequestPlayer player(gc());
        MissingPolicyFiles fetcher;
        PolicyFileManager files(fetcher, [] { return 0; });
        player.SetPolicyFiles(&files);
        SecurityContextTable& table = player.SecurityContexts();
        SecurityContext* movie = table.CreateContext("http://movies.example/m.dwz", 9, false,
                                                     SecurityContextTable::kNetworkDefault, nullptr);
        SecurityContext* image = table.FindOrCreateContext("http://img.example/a.png", 0);
        SecurityContext* sameServer = table.FindOrCreateContext("http://movies.example/b.png", 0);
        ASSERT_NE(movie, nullptr);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(SecurityContext::CheckContentAccess(movie, sameServer), SecurityContext::kAccessAllowed);
        EXPECT_EQ(SecurityContext::CheckContentAccess(movie, image), SecurityContext::kAccessUndecided);
        files.Service();
        EXPECT_TRUE(fetcher.asked.empty());
        // A data load makes the server's master file known; while it loads the check stays open.
        URLRequest* load = Request("http://img.example/data.txt", movie);
        int32_t object = 0;
        load->targetObject = &object;
        load->flags = URLRequest::kAsyncCheck;
        player.QueueURLRequest(load);
        player.DoURLRequests(0);
        files.Service();
        ASSERT_EQ(fetcher.asked, std::vector<std::string>{"http://img.example/crossdomain.xml"});
        EXPECT_EQ(SecurityContext::CheckContentAccess(movie, image), SecurityContext::kAccessUndecided);
        fetcher.AnswerAll(files, allows ? "<cross-domain-policy><allow-access-from domain=\"movies.example\"/>"
                                          "</cross-domain-policy>"
                                        : "<cross-domain-policy/>");
        EXPECT_EQ(SecurityContext::CheckContentAccess(movie, image),
                  allows ? SecurityContext::kAccessAllowed : SecurityContext::kAccessDeniedByPolicy);
        EXPECT_TRUE(fetcher.asked.empty());
    }
}

TEST_F(RequestQueueTest, PlayerDestroyedWithQueuedRequestsReleasesThem) {
    SecurityContext* remote = Context(SecurityContext::kRemote, "http://m.example/m.dwz");
    {
        RequestPlayer player(gc());
        for (const char* url : {"http://m.example/a", "http://m.example/b"}) {
            URLRequest* request = Request(url, remote);
            request->hasTarget = true;
            request->target = std::string("_level") + (url[sizeof "http://m.example/" - 1] == 'a' ? "1" : "2");
            ASSERT_TRUE(player.QueueURLRequest(request));
        }
    }
    EXPECT_EQ(released, (std::vector<std::string>{"http://m.example/a", "http://m.example/b"}));
}

// Host commands reach the platform's handler, in any letter case and after leading space, with
// the request's data as their argument (a legacy getURL's target when it has none); they are never
// opened as loads, and a cancelled run hands on none.
TEST_F(RequestQueueTest, HostCommandsGoToThePlatformWithTheirArgument) {
    RequestPlayer player(gc());
    SecurityContext* local = Context(SecurityContext::kLocalWithFile, "file:///m/m.dwz");
    const auto queue = [&](const char* url, const char* data, const char* target) {
        URLRequest* request = Request(url, local);
        request->postData = data;
        request->hasTarget = true;
        request->target = target;
        player.QueueURLRequest(request);
    };
    queue("FSCommand:fullscreen", "true", "");
    queue(" fscommand:allowscale", "", "false");
    queue("FSCOMMAND:quit", "", "");
    player.DoURLRequests(0);
    EXPECT_EQ(player.hostCommands, (std::vector<std::string>{"FSCommand:fullscreen (true) 0",
                                                             "fscommand:allowscale (false) 0", "FSCOMMAND:quit () 0"}));
    EXPECT_TRUE(player.events.empty());
    EXPECT_EQ(released.size(), 3u);
    player.hostCommands.clear();
    queue("FSCommand:quit", "", "");
    player.DoURLRequests(1);
    EXPECT_TRUE(player.hostCommands.empty());
}

TEST(RequestNamesTest, LevelsScriptURLsAndDomains) {
    EXPECT_EQ(CorePlayer::LevelNumberOfTarget("_level0"), 0);
    EXPECT_EQ(CorePlayer::LevelNumberOfTarget("_LEVEL12"), 12);
    EXPECT_EQ(CorePlayer::LevelNumberOfTarget("_zorvel3"), 3);
    EXPECT_EQ(CorePlayer::LevelNumberOfTarget("_level"), -1);
    EXPECT_EQ(CorePlayer::LevelNumberOfTarget("_level1x"), -1);
    EXPECT_EQ(CorePlayer::LevelNumberOfTarget("_level99999999999"), -1);
    EXPECT_EQ(CorePlayer::LevelNumberOfTarget("_blank"), -1);
    EXPECT_TRUE(CorePlayer::IsScriptURL("JavaScript:x"));
    EXPECT_TRUE(CorePlayer::IsScriptURL("blob:jar:vbscript:x"));
    EXPECT_TRUE(CorePlayer::IsScriptURL("data:text/html,x"));
    EXPECT_FALSE(CorePlayer::IsScriptURL("http://script.example/"));
    EXPECT_FALSE(CorePlayer::IsScriptURL("scripts:x"));
    EXPECT_TRUE(CorePlayer::SameDomain("http://A.example/x", "http://a.EXAMPLE:80/y", true));
    EXPECT_FALSE(CorePlayer::SameDomain("http://www.a.example/", "http://cdn.a.example/", true));
    EXPECT_TRUE(CorePlayer::SameDomain("http://www.a.example/", "http://cdn.a.example/", false));
}

}  // namespace

// A request into a target runs under the target content's context, except when that context is
// not settled yet or the request was made on behalf of another domain: a load from a host then
// runs in the asker's name, and a context derived from the target's own content stands for the
// root movie.
TEST_F(RequestQueueTest, ARequestIntoATargetRunsUnderTheTargetUnlessItIsProvisionalOrOwnedElsewhere) {
    RequestPlayer player(gc());
    LoadAndStart(&player, MakeMovie(1, 12 << 8));
    player.RootMovie()->SetURL("http://root.example/root.dwz");
    SecurityContextTable& table = player.SecurityContexts();
    SecurityContext* root = player.MovieSecurityContext(player.RootMovie());
    ASSERT_NE(root, nullptr);
    const int32_t net = SecurityContextTable::kNetworkDefault;
    SecurityContext* settled = table.CreateContext("http://a.example/t.dwz", 8, false, net, nullptr);
    SecurityContext* provisional = table.GetProvisionalContext("http://p.example/p.dwz");
    SecurityContext* requestor = table.CreateContext("http://r.example/r.dwz", 8, false, net, nullptr);
    SecurityContext* foreignOwner = table.CreateContext("http://o.example/o.dwz", 8, false, net, nullptr);
    SecurityContext* sameDomainOwner = table.CreateContext("http://a.example/o.dwz", 8, false, net, nullptr);
    SecurityContext* derived = table.CreateDependentContext(provisional, nullptr);
    SecurityContext* derivedElsewhere = table.CreateDependentContext(requestor, nullptr);
    ASSERT_TRUE(settled && provisional && requestor && foreignOwner && sameDomainOwner && derived);
    ASSERT_TRUE(provisional->isProvisional);
    struct Case {
        const char* what;
        SecurityContext* target;
        SecurityContext* requestor;
        SecurityContext* owner;
        const char* url;
        SecurityContext* expected;
    };
    const Case cases[] = {
        {"settled target", settled, requestor, nullptr, "http://x.example/d", settled},
        {"owner of the target's domain", settled, requestor, sameDomainOwner, "http://x.example/d", settled},
        {"owner of another domain", settled, requestor, foreignOwner, "http://x.example/d", foreignOwner},
        {"owner of another domain, no host", settled, requestor, foreignOwner, "file:///tmp/d", settled},
        {"provisional target", provisional, requestor, nullptr, "http://x.example/d", requestor},
        {"provisional target, no host", provisional, requestor, nullptr, "file:///tmp/d", provisional},
        {"provisional target, owner asks", provisional, requestor, foreignOwner, "http://x.example/d", foreignOwner},
        {"derived from the target", provisional, derived, nullptr, "http://x.example/d", root},
        {"derived from another", provisional, derivedElsewhere, nullptr, "http://x.example/d", derivedElsewhere},
        {"nobody asked", provisional, nullptr, nullptr, "http://x.example/d", provisional},
    };
    for (const Case& c : cases) {
        URLRequest* request = Request(c.url, c.requestor);
        request->hasTarget = true;
        request->ownerContext = c.owner;
        EXPECT_EQ(player.RequestContextOfTarget(request, c.target), c.expected) << c.what;
        request->Release();
    }
    URLRequest* request = Request("http://x.example/d", requestor);
    EXPECT_EQ(player.RequestContextOfTarget(request, nullptr), nullptr) << "no target context, none";
    request->Release();
}

namespace {

// A movie's code record for the newer engine carries the movie, its version and the context its
// code runs in; a movie of no URL has none, which the trace says.
TEST_F(RequestQueueTest, AMoviesCodeContextCarriesItsVersionAndSecurityContext) {
    RequestPlayer player(gc());
    LoadAndStart(&player, MakeMovie(1, 12 << 8, 9));
    ScriptPlayer* movie = player.RootMovie();
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) { lines.emplace_back(line); });
    const std::unique_ptr<MovieCodeContext> unnamed = movie->NewCodeContext();
    EXPECT_EQ(unnamed->movie, movie);
    EXPECT_EQ(unnamed->apiVersion, 9);
    EXPECT_EQ(unnamed->securityContext, nullptr);
    EXPECT_EQ(lines, std::vector<std::string>{"SecurityContext is NULL"});
    lines.clear();
    movie->SetURL("http://root.example/root.dwz");
    const std::unique_ptr<MovieCodeContext> named = movie->NewCodeContext();
    EXPECT_EQ(named->securityContext, player.MovieSecurityContext(movie));
    EXPECT_NE(named->securityContext, nullptr);
    EXPECT_EQ(named->scriptObject, movie->RootObject()->GetScriptObject());
    EXPECT_TRUE(lines.empty());
    SetPlayerTraceObserver(nullptr);
}

}  // namespace
