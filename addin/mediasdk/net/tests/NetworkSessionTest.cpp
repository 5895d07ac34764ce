#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/net/CookieText.h"
#include "mediasdk/net/NetworkSession.h"

using namespace mediasdk;

namespace {

kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }
kernel::ASCIIString a(const std::string& s) { return kernel::ASCIIString(s.size(), s.data()); }
std::string str(const kernel::ASCIIString& s) { return std::string(s.c_str(), s.length()); }

struct Owner : SessionOwner {
    kernel::UTF8String userAgentPrefix() override { return u8("P"); }
    HttpReader* createReader(HttpConnectionListener*, const RequestHandle&) override { return nullptr; }
};

struct FakeReader : HttpReader {
    net::IOLimiter* limiter = reinterpret_cast<net::IOLimiter*>(1);
    void setIOLimiter(net::IOLimiter* l) override { limiter = l; }
    int32_t start(const RequestHandle&) override { return 0; }
    void cancel() override {}
    void approveRedirect(bool) override {}
};

class NetworkSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (kernel::getKernel() == nullptr) kernel::startup(0, nullptr, nullptr);
    }
};

}  // namespace

TEST_F(NetworkSessionTest, RegistryAndDefault) {
    NetworkSession* first = NetworkSession::acquire(false, nullptr);
    EXPECT_EQ(NetworkSession::defaultSession(), first);
    NetworkSession* again = NetworkSession::acquire(false, nullptr);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->referenceCount(), 2);

    Owner owner;
    NetworkSession* owned = NetworkSession::acquire(true, &owner);
    EXPECT_NE(owned, first);
    EXPECT_EQ(NetworkSession::defaultSession(), first);  // there was a default already
    NetworkSession* found = NetworkSession::acquire(false, &owner);
    EXPECT_EQ(found, first);  // the owner is not set yet: the default answers
    found->release();
    owned->setOwner(&owner);
    found = NetworkSession::acquire(false, &owner);
    EXPECT_EQ(found, owned);
    found->release();

    again->release();  // count 2 -> 1: still registered
    EXPECT_EQ(NetworkSession::defaultSession(), first);
    first->release();  // the last reference leaves the registry
    EXPECT_EQ(NetworkSession::defaultSession(), nullptr);
    owned->release();
}

TEST_F(NetworkSessionTest, UserAgent) {
    NetworkSession* s = NetworkSession::acquire(true, nullptr);
    EXPECT_EQ(str(s->userAgent()), "Mac OS X Velnor Kestrin/2.6");
    Owner owner;
    s->setOwner(&owner);
    EXPECT_EQ(str(s->userAgent()), "P; Velnor Kestrin/2.6");
    s->setUserAgent(a("Custom/1"));
    EXPECT_EQ(str(s->userAgent()), "Custom/1");
    s->setUserAgent(a(""));
    EXPECT_EQ(str(s->userAgent()), "");
    EXPECT_FALSE(s->userAgent().isNull());
    s->setUserAgent(kernel::ASCIIString());
    EXPECT_EQ(str(s->userAgent()), "P; Velnor Kestrin/2.6");
    s->release();
}

TEST_F(NetworkSessionTest, CookiesPerWholeHost) {
    NetworkSession* s = NetworkSession::acquire(true, nullptr);
    EXPECT_TRUE(s->cookiesForHost(u8("never.example")).isNull());
    s->storeCookies(u8("h.example"), a("a=1; b=2;"));
    s->storeCookies(u8("h.example"), a("b=3; c=4"));
    EXPECT_EQ(str(s->cookiesForHost(u8("h.example"))), "a=1; b=3; c=4");
    EXPECT_TRUE(s->cookiesForHost(u8("H.example")).isNull());  // host texts differing in case
    // Hosts whose hashes collide still keep their own cookies.
    const kernel::UTF8String h1 = u8("host-a"), h2 = u8("host-b");
    s->storeCookies(h1, a("x=1"));
    s->storeCookies(h2, a("y=2"));
    EXPECT_EQ(str(s->cookiesForHost(h1)), "x=1");
    EXPECT_EQ(str(s->cookiesForHost(h2)), "y=2");
    // Readers store from their own threads.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([s, t] {
            for (int i = 0; i < 100; ++i)
                s->storeCookies(u8("shared"), a("k" + std::to_string(t) + "=" + std::to_string(i)));
        });
    for (auto& th : threads) th.join();
    const std::string shared = str(s->cookiesForHost(u8("shared")));
    for (int t = 0; t < 4; ++t) EXPECT_NE(shared.find("k" + std::to_string(t) + "=99"), std::string::npos) << shared;
    s->release();
}

TEST(CookieText, Merge) {
    struct Case {
        const char* stored;
        const char* incoming;
        const char* merged;
    };
    const Case cases[] = {
        {"a=1; b=2;", "b=3; c=4", "a=1; b=3; c=4"},
        {"a=1; b=2", "a=5", "a=5; b=2"},
        {"id=abc; x=1", "x=2;", "id=abc; x=2;"},
        {"sid=1", "id=2", "sid=1;id=2"},  // a name matches whole, never inside another
        {"a=1", "", "a=1"},
        {"a=1", "novalue", "a=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mergeCookieText(c.stored, c.incoming), c.merged) << c.stored << " + " << c.incoming;
}

TEST_F(NetworkSessionTest, RequestsResponsesAndReaders) {
    NetworkSession* s = NetworkSession::acquire(true, nullptr);
    URLHandle url = URLComponents::create(u8("http://H.example:8080/x"));
    RequestHandle r = s->createRequest(url, 1, true);
    EXPECT_EQ(std::string(r->host().c_str()), "h.example");
    EXPECT_EQ(r->port(), 8080);
    EXPECT_TRUE(r->optionFlag3());
    HeaderHandle headers = s->createHeaders();
    headers->set(a("Accept"), a("*/*"));
    r->setHeaders(headers);
    r->setBody(BodyHandle(new ByteBlock{"body"}));
    r->addHostEntry(url, u8("one"), u8("two"));
    RequestHandle c = r->clone();
    EXPECT_NE(c->url().get(), r->url().get());
    EXPECT_NE(c->headers(), r->headers());
    EXPECT_EQ(c->body().get(), r->body().get());
    ASSERT_NE(c->hostEntry(u8("h.example")), nullptr);

    ResponseHandle response = HttpResponse::create(url, 206);
    HeaderHandle received = HeaderCollection::create(HeaderCollection::kResponse);
    received->parseBlock("HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-1/2\r\n");
    response->setHeaders(received);
    EXPECT_EQ(received.useCount(), 2);  // the view shares the collection's count
    EXPECT_EQ(str(response->headers()->getById(kHeaderContentRange)), "bytes 0-1/2");

    // An owner that makes no reader falls back to the platform reader, which gets the session's
    // limiter.
    Owner owner;
    s->setOwner(&owner);
    HttpReader* platform = s->createReaderViaOwner(nullptr, r);
    EXPECT_NE(platform, nullptr);
    delete platform;
    NetworkSession::setPlatformReaderFactory(
        [](NetworkSession*, HttpConnectionListener*) -> HttpReader* { return new FakeReader(); });
    HttpReader* reader = s->createReaderViaOwner(nullptr, r);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(static_cast<FakeReader*>(reader)->limiter, nullptr);
    delete reader;
    NetworkSession::setPlatformReaderFactory(nullptr);
    s->release();
}

// The player's two options shape the session's later requests: forcing native networking makes
// the platform reader where the owner would make one, keep-alive puts the header in every new
// header set; clearing them restores both.
TEST_F(NetworkSessionTest, ForceNativeNetworkingAndKeepAliveShapeLaterRequests) {
    struct MakingOwner : Owner {
        HttpReader* createReader(HttpConnectionListener*, const RequestHandle&) override { return &made; }
        FakeReader made;
    } owner;
    NetworkSession::setPlatformReaderFactory(
        [](NetworkSession*, HttpConnectionListener*) -> HttpReader* { return new FakeReader(); });
    NetworkSession* s = NetworkSession::acquire(true, nullptr);
    s->setOwner(&owner);
    RequestHandle r = s->createRequest(URLComponents::create(u8("http://h.example/x")), 1, true);
    for (bool on : {true, false, true, false}) {
        s->setForceNativeNetworking(on);
        s->setKeepAlive(on);
        EXPECT_EQ(s->forceNativeNetworking(), on);
        EXPECT_EQ(s->keepAlive(), on);
        HttpReader* reader = s->createReaderViaOwner(nullptr, r);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader == &owner.made, !on) << on;
        if (reader != &owner.made) delete reader;
        EXPECT_EQ(str(s->createHeaders()->getById(kHeaderConnection)), on ? "Keep-Alive" : "") << on;
    }
    NetworkSession::setPlatformReaderFactory(nullptr);
    s->release();
}

// A session answers with its own defaults until the embedding gives it its settings.
TEST_F(NetworkSessionTest, ConfigurationIsTheDefaultsUntilAProviderIsGiven) {
    NetworkSession* session = NetworkSession::acquire(true, nullptr);
    const net::ConfigurationProvider* defaults = session->configuration();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->firstNumber(), 0);
    EXPECT_EQ(defaults->secondNumber(), 2);
    EXPECT_FALSE(defaults->data());
    EXPECT_EQ(defaults->firstText().length(), 0u);
    EXPECT_EQ(defaults->secondText().length(), 0u);
    EXPECT_EQ(defaults->thirdNumber(), 0);
    EXPECT_EQ(defaults->thirdText().length(), 0u);
    EXPECT_EQ(defaults->fourthNumber(), 0);
    EXPECT_TRUE(defaults->enabled());
    EXPECT_FALSE(session->emptyHandle());

    struct Embedding : net::ConfigurationProvider {
        int32_t firstNumber() const override { return 7; }
        int32_t secondNumber() const override { return 0; }
        BodyHandle data() const override { return BodyHandle(); }
        kernel::UTF8String firstText() const override { return u8("x"); }
        kernel::UTF8String secondText() const override { return {}; }
        int32_t thirdNumber() const override { return 0; }
        kernel::UTF8String thirdText() const override { return {}; }
        int32_t fourthNumber() const override { return 0; }
        bool enabled() const override { return false; }
    } embedding;
    session->setConfiguration(&embedding);
    EXPECT_EQ(session->configuration(), &embedding);
    EXPECT_EQ(session->configuration()->firstNumber(), 7);
    // Another session keeps its own defaults.
    NetworkSession* other = NetworkSession::acquire(true, nullptr);
    EXPECT_EQ(other->configuration()->secondNumber(), 2);
    other->release();
    session->release();
}
