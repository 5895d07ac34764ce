// Request gating over URL policy files, with the loads answered by the test.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/SecurityPolicy/PolicyFileManager.h"

namespace {

const char* const kTextHeaders = "Content-Type: text/x-cross-domain-policy\r\n";
const char* const kPlainHeaders = "Content-Type: text/plain\r\n";

std::string Policy(const std::string& rules) { return "<cross-domain-policy>" + rules + "</cross-domain-policy>"; }

class RecordingFetcher : public PolicyFileFetcher {
public:
    void Fetch(const std::string& url) override { fetched.push_back(url); }
    std::vector<std::string> fetched;
};

struct Harness {
    RecordingFetcher fetcher;
    int32_t now = 1000;
    PolicyFileManager manager{fetcher, [this] { return now; }};
    std::vector<std::optional<bool>> answers;

    // Returns the slot that receives the answer.
    size_t Request(const std::string& requestor, const std::string& target, int32_t domainMatch = 1,
                   bool localWithNetwork = false, bool hasAddress = false) {
        auto r = std::make_unique<SecurityCheckRequest>();
        r->requestorUrl = requestor;
        r->targetUrl = target;
        r->domainMatch = domainMatch;
        r->localWithNetwork = localWithNetwork;
        r->hasAddress = hasAddress;
        const size_t slot = answers.size();
        answers.emplace_back();
        r->completion = [this, slot](bool allowed) {
            EXPECT_FALSE(answers[slot].has_value()) << "completed twice";
            answers[slot] = allowed;
        };
        manager.CheckRequest(std::move(r));
        return slot;
    }
};

TEST(PolicyFileManagerTest, MasterFileDecidesRequests) {
    struct Case {
        const char* name;
        std::string requestor;
        std::string target;
        bool localWithNetwork;
        std::string master;
        const char* headers;
        bool allowed;
    };
    const Case cases[] = {
        {"listed host", "http://app.site.org/m.dwz", "http://data.com/feed.xml", false,
         Policy("<allow-access-from domain=\"*.site.org\"/>"), kTextHeaders, true},
        {"host not listed", "http://evil.net/m.dwz", "http://data.com/feed.xml", false,
         Policy("<allow-access-from domain=\"*.site.org\"/>"), kTextHeaders, false},
        {"https target needs secure requester", "http://app.site.org/m.dwz", "https://data.com/feed.xml", false,
         Policy("<allow-access-from domain=\"app.site.org\"/>"), kTextHeaders, false},
        {"explicit :80 is the same server", "http://app.site.org/m.dwz", "http://data.com:80/a", false,
         Policy("<allow-access-from domain=\"app.site.org\"/>"), kTextHeaders, true},
        {"local-with-network needs a star", "file:///home/u/m.dwz", "http://data.com/a", true,
         Policy("<allow-access-from domain=\"localhost\"/>"), kTextHeaders, false},
        {"local-with-network and a star", "file:///home/u/m.dwz", "http://data.com/a", true,
         Policy("<allow-access-from domain=\"*\"/>"), kTextHeaders, true},
        {"not a policy", "http://app.site.org/m.dwz", "http://data.com/a", false, "<html></html>", kTextHeaders, false},
        {"none-this-response", "http://app.site.org/m.dwz", "http://data.com/a", false,
         Policy("<allow-access-from domain=\"*\"/>"),
         "Content-Type: text/x-cross-domain-policy\r\nX-Permitted-Cross-Domain-Policies: none-this-response\r\n",
         false},
        {"meta-policy none in the master", "http://app.site.org/m.dwz", "http://data.com/a", false,
         Policy("<site-control permitted-cross-domain-policies=\"none\"/><allow-access-from domain=\"*\"/>"),
         kTextHeaders, false},
        {"no headers (ftp-like load) still counts for the master", "http://app.site.org/m.dwz", "http://data.com/a",
         false, Policy("<allow-access-from domain=\"*\"/>"), nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        const size_t slot = h.Request(c.requestor, c.target, 1, c.localWithNetwork);
        EXPECT_FALSE(h.answers[slot].has_value());
        h.manager.Service();
        ASSERT_EQ(h.fetcher.fetched.size(), 1u);
        const std::string master = PolicyFileManager::GetPolicyFileUrl(PolicyFileManager::CanonicalUrl(c.target));
        EXPECT_EQ(h.fetcher.fetched[0], master);
        h.manager.ReceiveUrlPolicyFile(master, master, true, c.master.c_str(), c.headers);
        ASSERT_TRUE(h.answers[slot].has_value());
        EXPECT_EQ(*h.answers[slot], c.allowed);
    }
}

TEST(PolicyFileManagerTest, RequestsToOneServerWaitOnOneLoadAndLaterOnesAreDecidedAtOnce) {
    Harness h;
    const size_t a = h.Request("http://app.site.org/m.dwz", "http://data.com/one.xml");
    const size_t b = h.Request("http://evil.net/m.dwz", "http://data.com/dir/two.xml");
    h.manager.Service();
    h.manager.Service();
    ASSERT_EQ(h.fetcher.fetched, std::vector<std::string>{"http://data.com/crossdomain.xml"});
    EXPECT_FALSE(h.answers[a].has_value());
    EXPECT_FALSE(h.answers[b].has_value());
    h.manager.ReceiveUrlPolicyFile("http://data.com/crossdomain.xml", "http://data.com/crossdomain.xml", true,
                                   Policy("<allow-access-from domain=\"app.site.org\"/>").c_str(), kTextHeaders);
    EXPECT_EQ(h.answers[a], std::optional<bool>(true));
    EXPECT_EQ(h.answers[b], std::optional<bool>(false));
    const size_t c = h.Request("http://app.site.org/m.dwz", "http://data.com/three.xml");
    EXPECT_EQ(h.answers[c], std::optional<bool>(true));
    EXPECT_EQ(h.fetcher.fetched.size(), 1u);
}

TEST(PolicyFileManagerTest, RedirectsAndMissingFiles) {
    const std::string master = "http://data.com/crossdomain.xml";
    const std::string allowAll = Policy("<allow-access-from domain=\"*\"/>");
    {
        SCOPED_TRACE("redirect to another host is ignored");
        Harness h;
        const size_t slot = h.Request("http://app.site.org/m.dwz", "http://data.com/a");
        h.manager.Service();
        h.manager.ReceiveUrlPolicyFile(master, "http://elsewhere.com/crossdomain.xml", true, allowAll.c_str(),
                                       kTextHeaders);
        EXPECT_EQ(h.answers[slot], std::optional<bool>(false));
        EXPECT_EQ(h.manager.Files().at(0).second, PolicyFile::kIgnored);
    }
    {
        SCOPED_TRACE("redirect within the server moves the scope");
        Harness h;
        const size_t inside = h.Request("http://app.site.org/m.dwz", "http://data.com/pub/a");
        h.manager.Service();
        h.manager.ReceiveUrlPolicyFile(master, "http://data.com/pub/crossdomain.xml", true, allowAll.c_str(),
                                       kTextHeaders);
        EXPECT_EQ(h.answers[inside], std::optional<bool>(true));
        const size_t outside = h.Request("http://app.site.org/m.dwz", "http://data.com/b");
        EXPECT_EQ(h.answers[outside], std::optional<bool>(false));
        EXPECT_EQ(h.fetcher.fetched.size(), 1u);
    }
    {
        SCOPED_TRACE("missing file: cached as failed for ten seconds");
        Harness h;
        const size_t first = h.Request("http://app.site.org/m.dwz", "http://data.com/a");
        h.manager.Service();
        h.manager.ReceiveUrlPolicyFile(master, master, false, "", nullptr);
        EXPECT_EQ(h.answers[first], std::optional<bool>(false));
        h.now += 9000;
        const size_t second = h.Request("http://app.site.org/m.dwz", "http://data.com/b");
        EXPECT_EQ(h.answers[second], std::optional<bool>(false));
        h.manager.Service();
        EXPECT_EQ(h.fetcher.fetched.size(), 1u);
        h.now += 1100;
        const size_t third = h.Request("http://app.site.org/m.dwz", "http://data.com/c");
        EXPECT_FALSE(h.answers[third].has_value());
        h.manager.Service();
        EXPECT_EQ(h.fetcher.fetched.size(), 2u);
        h.manager.ReceiveUrlPolicyFile(master, master, true, allowAll.c_str(), kTextHeaders);
        EXPECT_EQ(h.answers[third], std::optional<bool>(true));
    }
    {
        SCOPED_TRACE("an answer nobody asked for");
        Harness h;
        h.manager.ReceiveUrlPolicyFile(master, master, true, allowAll.c_str(), kTextHeaders);
        ASSERT_EQ(h.manager.traces().size(), 1u);
        EXPECT_EQ(h.manager.traces()[0], "Warning: No policy file found in ReceiveUrlPolicyFile\n");
    }
}

TEST(PolicyFileManagerTest, ExplicitSubFolderFileWaitsForTheMasterMetaPolicy) {
    struct Case {
        const char* name;
        const char* masterHeaders;
        std::string master;
        bool allowed;
    };
    const Case cases[] = {
        {"master as text/plain: master-only default", kPlainHeaders, Policy(""), false},
        {"master says all", kTextHeaders, Policy("<site-control permitted-cross-domain-policies=\"all\"/>"), true},
        {"header says all", "Content-Type: text/plain\r\nX-Permitted-Cross-Domain-Policies: all\r\n", Policy(""), true},
    };
    const std::string sub = "http://data.com/pub/crossdomain.xml";
    const std::string master = "http://data.com/crossdomain.xml";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.manager.LoadPolicyFile(sub);
        h.manager.LoadPolicyFile(sub);  // once is enough
        h.manager.Service();
        ASSERT_EQ(h.fetcher.fetched, std::vector<std::string>{sub});
        const size_t slot = h.Request("http://app.site.org/m.dwz", "http://data.com/pub/feed.xml");
        h.manager.ReceiveUrlPolicyFile(sub, sub, true, Policy("<allow-access-from domain=\"*\"/>").c_str(),
                                       kPlainHeaders);
        EXPECT_FALSE(h.answers[slot].has_value());
        h.manager.Service();
        ASSERT_EQ(h.fetcher.fetched.size(), 2u);
        EXPECT_EQ(h.fetcher.fetched[1], master);
        h.manager.ReceiveUrlPolicyFile(master, master, true, c.master.c_str(), c.masterHeaders);
        ASSERT_TRUE(h.answers[slot].has_value());
        EXPECT_EQ(*h.answers[slot], c.allowed);
    }
}

TEST(PolicyFileManagerTest, BadRequestsAndExplicitLoadsAreRefused) {
    Harness h;
    EXPECT_EQ(h.answers[h.Request("http://a.com/m.dwz", "http://d\xc3\xa9.com/a")], std::optional<bool>(false));
    EXPECT_EQ(h.answers[h.Request("http://a.com/m.dwz", "nohost")], std::optional<bool>(false));
    auto headers = std::make_unique<SecurityCheckRequest>();
    headers->requestorUrl = "http://a.com/m.dwz";
    headers->targetUrl = "http://d.com/a";
    headers->needsHeaders = true;  // with no header names
    bool answered = false;
    headers->completion = [&](bool allowed) { answered = !allowed; };
    h.manager.CheckRequest(std::move(headers));
    EXPECT_TRUE(answered);
    h.manager.LoadPolicyFile("javascript:alert(1)");
    h.manager.LoadPolicyFile("file:///etc/passwd");
    h.manager.Service();
    EXPECT_TRUE(h.fetcher.fetched.empty());
}

TEST(PolicyFileManagerTest, CustomHeadersNeedAHeaderRule) {
    for (const bool listed : {true, false}) {
        SCOPED_TRACE(listed);
        Harness h;
        auto r = std::make_unique<SecurityCheckRequest>();
        r->requestorUrl = "http://a.com/m.dwz";
        r->targetUrl = "http://d.com/api";
        r->needsHeaders = true;
        r->headerNames = {"X-Token"};
        std::optional<bool> answer;
        r->completion = [&](bool allowed) { answer = allowed; };
        h.manager.CheckRequest(std::move(r));
        h.manager.Service();
        const std::string rules = std::string("<allow-access-from domain=\"a.com\"/>") +
                                  (listed ? "<allow-http-request-headers-from domain=\"a.com\" headers=\"X-*\"/>" : "");
        h.manager.ReceiveUrlPolicyFile("http://d.com/crossdomain.xml", "http://d.com/crossdomain.xml", true,
                                       Policy(rules).c_str(), kTextHeaders);
        EXPECT_EQ(answer, std::optional<bool>(listed));
    }
}

TEST(PolicyFileManagerTest, SynchronousChecksNeverQueueOrLoad) {
    Harness h;
    int32_t result = 0;
    auto sync = [&] {
        auto r = std::make_unique<SecurityCheckRequest>();
        r->requestorUrl = "http://a.com/m.dwz";
        r->targetUrl = "http://d.com/x";
        r->isSynchronous = true;
        r->syncResult = &result;
        std::optional<bool> answer;
        r->completion = [&answer](bool allowed) { answer = allowed; };
        result = 0;
        h.manager.CheckRequest(std::move(r));
        return answer;
    };
    EXPECT_FALSE(sync().has_value());
    EXPECT_EQ(result, PolicyFileManager::kSyncUndecided);
    EXPECT_TRUE(h.manager.Files().empty());
    h.Request("http://a.com/m.dwz", "http://d.com/y");  // starts the master file
    h.manager.Service();
    EXPECT_FALSE(sync().has_value());
    EXPECT_EQ(result, PolicyFileManager::kSyncUndecided);
    h.manager.ReceiveUrlPolicyFile("http://d.com/crossdomain.xml", "http://d.com/crossdomain.xml", true,
                                   Policy("<allow-access-from domain=\"a.com\"/>").c_str(), kTextHeaders);
    EXPECT_EQ(sync(), std::optional<bool>(true));
    EXPECT_EQ(h.fetcher.fetched.size(), 1u);
}

TEST(PolicyFileManagerTest, UserDecidesForItsSuperdomainOnceForAllWaitingRequests) {
    Harness h;
    std::vector<std::pair<std::string, std::string>> asked;
    h.manager.SetAskUser([&](const std::string& from, const std::string& to) { asked.emplace_back(from, to); });
    const std::string master = "http://data.site.org/crossdomain.xml";
    const size_t a = h.Request("http://www.site.org/m.dwz", "http://data.site.org/a", 2, false, true);
    h.manager.Service();
    h.manager.ReceiveUrlPolicyFile(master, master, false, "", nullptr);  // no policy at all
    const size_t b = h.Request("http://www.site.org/m.dwz", "http://data.site.org/b", 2, false, true);
    const size_t outside = h.Request("http://www.site.org/m.dwz", "http://other.org/c", 2, false, true);
    h.manager.Service();
    h.manager.ReceiveUrlPolicyFile("http://other.org/crossdomain.xml", "http://other.org/crossdomain.xml", false, "",
                                   nullptr);
    const size_t exact = h.Request("http://www.site.org/m.dwz", "http://data.site.org/d", 1, false, true);
    EXPECT_EQ(h.answers[outside], std::optional<bool>(false));
    EXPECT_EQ(h.answers[exact], std::optional<bool>(false));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(std::string("www.site.org"), std::string("data.site.org")));
    EXPECT_EQ(h.manager.QueuedForDomain("site.org"), 2u);
    EXPECT_FALSE(h.answers[a].has_value());
    h.manager.ReleaseWaitingRequests("site.org", true);
    EXPECT_EQ(h.answers[a], std::optional<bool>(true));
    EXPECT_EQ(h.answers[b], std::optional<bool>(true));
    const size_t later = h.Request("http://www.site.org/m.dwz", "http://data.site.org/e", 2, false, true);
    EXPECT_EQ(h.answers[later], std::optional<bool>(true));

    Harness legacy;
    legacy.manager.SetLegacyDomainMatching(false);
    legacy.manager.SetAskUser([&](const std::string&, const std::string&) { ADD_FAILURE() << "asked"; });
    const size_t l = legacy.Request("http://www.site.org/m.dwz", "http://data.site.org/a", 2, false, true);
    legacy.manager.Service();
    legacy.manager.ReceiveUrlPolicyFile(master, master, false, "", nullptr);
    EXPECT_EQ(legacy.answers[l], std::optional<bool>(false));

    // A player that cannot ask refuses at once instead of keeping the request.
    Harness mute;
    const size_t m = mute.Request("http://www.site.org/m.dwz", "http://data.site.org/a", 2, false, true);
    mute.manager.Service();
    mute.manager.ReceiveUrlPolicyFile(master, master, false, "", nullptr);
    EXPECT_EQ(mute.answers[m], std::optional<bool>(false));
    EXPECT_EQ(mute.manager.QueuedForDomain("site.org"), 0u);
}

// A secure target asked for by plain content: the question shows both schemes.
TEST(PolicyFileManagerTest, TheQuestionForASecureTargetNamesBothSchemes) {
    Harness h;
    std::vector<std::pair<std::string, std::string>> asked;
    h.manager.SetAskUser([&](const std::string& from, const std::string& to) { asked.emplace_back(from, to); });
    const std::string master = "https://data.site.org/crossdomain.xml";
    h.Request("http://www.site.org/m.dwz", "https://data.site.org/a", 2, false, true);
    h.manager.Service();
    h.manager.ReceiveUrlPolicyFile(master, master, false, "", nullptr);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(std::string("http:www.site.org"), std::string("https:data.site.org")));
}

TEST(PolicyFileManagerTest, CompletionsMayMakeNewRequests) {
    Harness h;
    bool innerAnswered = false;
    auto r = std::make_unique<SecurityCheckRequest>();
    r->requestorUrl = "http://a.com/m.dwz";
    r->targetUrl = "http://d.com/x";
    r->completion = [&](bool) {
        auto inner = std::make_unique<SecurityCheckRequest>();
        inner->requestorUrl = "http://a.com/m.dwz";
        inner->targetUrl = "http://d.com/y";
        inner->completion = [&](bool allowed) { innerAnswered = allowed; };
        h.manager.CheckRequest(std::move(inner));
    };
    h.manager.CheckRequest(std::move(r));
    h.manager.Service();
    h.manager.ReceiveUrlPolicyFile("http://d.com/crossdomain.xml", "http://d.com/crossdomain.xml", true,
                                   Policy("<allow-access-from domain=\"a.com\"/>").c_str(), kTextHeaders);
    EXPECT_TRUE(innerAnswered);
}

// The files of a load that runs through the media engine are loaded by the engine's client, the
// master a file of the engine's needs too; without that client they fail and refuse.
TEST(PolicyFileManagerTest, TheMediaEnginesRequestsAreLoadedByItsClient) {
    const std::string allowAll = Policy("<allow-access-from domain=\"*\"/>");
    auto viaEngine = [](Harness& h, const std::string& target) {
        auto r = std::make_unique<SecurityCheckRequest>();
        r->requestorUrl = "http://app.site.org/m.dwz";
        r->targetUrl = target;
        r->viaMediaEngine = true;
        const size_t slot = h.answers.size();
        h.answers.emplace_back();
        r->completion = [&h, slot](bool allowed) { h.answers[slot] = allowed; };
        h.manager.CheckRequest(std::move(r));
        return slot;
    };
    {
        Harness h;
        RecordingFetcher engine;
        h.manager.SetMediaEngineFetcher(&engine);
        const size_t own = h.Request("http://app.site.org/m.dwz", "http://data.com/own");
        const size_t media = viaEngine(h, "http://media.com/clip.flv");
        h.manager.Service();
        EXPECT_EQ(h.fetcher.fetched, std::vector<std::string>{"http://data.com/crossdomain.xml"});
        EXPECT_EQ(engine.fetched, std::vector<std::string>{"http://media.com/crossdomain.xml"});
        h.manager.ReceiveUrlPolicyFile("http://media.com/crossdomain.xml", "http://media.com/crossdomain.xml", true,
                                       allowAll.c_str(), kTextHeaders);
        EXPECT_EQ(h.answers[media], std::optional<bool>(true));
        EXPECT_FALSE(h.answers[own].has_value());
        // A file script names is loaded by the player, whoever asked for its server's master.
        h.manager.LoadPolicyFile("http://media.com/sub/crossdomain.xml");
        h.manager.Service();
        EXPECT_EQ(h.fetcher.fetched.back(), "http://media.com/sub/crossdomain.xml");
    }
    {
        Harness h;
        const size_t media = viaEngine(h, "http://media.com/clip.flv");
        h.manager.Service();
        EXPECT_TRUE(h.fetcher.fetched.empty());
        EXPECT_EQ(h.answers[media], std::optional<bool>(false));
    }
}

}  // namespace
