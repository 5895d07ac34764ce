// The URL request client against an HTTPS peer, and the browser client's refresh-token
// validation and page data fetch through it.
#include "HttpsPeer.h"
#include "app/testing/EngineFixture.h"

#include "app_services/MacPlatformUtils.h"
#include "app_services/URLRequestClient.h"
#include "mac/NSURLCredentialStorage.h"

#include "include/cef_cookie.h"
#include "include/cef_parser.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <atomic>
#include <condition_variable>
#include <sstream>

using namespace std::chrono_literals;

namespace {
std::string bodyText(const CBuffer<std::byte>& body) {
  return body.bytes ? std::string(reinterpret_cast<const char*>(body.bytes.get() + body.consumed), body.size - body.consumed)
                    : std::string();
}
}  // namespace

class RequestClientTest : public ::testing::Test {
 protected:
  void SetUp() override { QUENTH_START_PEER(peer.Start()); }
  HttpsPeer peer;
};

TEST_F(RequestClientTest, BytesPostAndEmptyAnswers) {
  ScriptedAnswer file;
  file.body = std::string(100000, 'x') + "end";
  file.pieceBytes = 7000;
  peer.backend.answer("/file", file);
  std::atomic<bool> done{false};
  std::string received;
  ASSERT_TRUE(CURLRequestClient::makeRequest(peer.wurl("/file"), [&](const CBuffer<std::byte>& body) {
    received = bodyText(body);
    done = true;
  }));
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  EXPECT_EQ(received, file.body);

  ScriptedAnswer posted;
  posted.headers.emplace("extra", "value");
  peer.backend.answer("/post", posted);  // an empty body
  done = false;
  std::wstring text = L"unset";
  CefRefPtr<CefResponse> response;
  auto post = CefPostData::Create();
  auto element = CefPostDataElement::Create();
  element->SetToBytes(5, "hello");
  post->AddElement(element);
  std::multimap<CefString, CefString> headers{{"User-Agent", "QuenthApp"}, {"X-Bad", "a\r\nInjected: 1"}};
  ASSERT_TRUE(CURLRequestClient::makeRequest(peer.wurl("/post"), post, headers, [&](std::wstring t, CefRefPtr<CefResponse> r) {
    text = t;
    response = r;
    done = true;
  }));
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  EXPECT_EQ(text, L"");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->GetStatus(), 200);
  EXPECT_EQ(response->GetHeaderByName("extra").ToString(), "value");
  auto requests = peer.backend.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, "hello");
  EXPECT_EQ(requests[1].header("user-agent"), "QuenthApp");
  EXPECT_EQ(requests[1].header("x-bad"), "");  // a header with a line break is not sent
  EXPECT_EQ(requests[1].header("injected"), "");

  // An authentication challenge completes without credentials.
  ScriptedAnswer challenge;
  challenge.status = 401;
  challenge.headers.emplace("WWW-Authenticate", "Basic realm=\"x\"");
  peer.backend.answer("/auth", challenge);
  done = false;
  ASSERT_TRUE(CURLRequestClient::makeRequest(peer.wurl("/auth"), [&](const CBuffer<std::byte>&) { done = true; }));
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  EXPECT_EQ(peer.backend.requests().back().header("authorization"), "");
  EXPECT_TRUE(waitFor([] { return CURLRequestClient::pendingRequests() == 0; }));
}

TEST_F(RequestClientTest, TwoRequestsForOneUrlBothComplete) {
  ScriptedAnswer slow;
  slow.body = "0123456789";
  slow.pieceBytes = 2;
  slow.holdAfterBytes = 2;  // the first request is still under way when the second comes
  peer.backend.answer("/slow", slow);
  std::atomic<int> calls{0};
  auto done = [&](const CBuffer<std::byte>& body) {
    EXPECT_EQ(bodyText(body), "0123456789");
    ++calls;
  };
  ASSERT_TRUE(CURLRequestClient::makeRequest(peer.wurl("/slow"), done));
  ASSERT_TRUE(CURLRequestClient::makeRequest(peer.wurl("/slow"), done));
  EXPECT_EQ(CURLRequestClient::pendingRequests(), 1u);
  peer.backend.release();
  ASSERT_TRUE(waitFor([&] { return calls.load() == 2; }));
  EXPECT_TRUE(waitFor([] { return CURLRequestClient::pendingRequests() == 0; }));
}

TEST(RequestClientTlsTest, AnUntrustedCertificateFailsTheRequest) {
  HttpsPeer peer(false);
  QUENTH_START_PEER(peer.Start());
  peer.backend.answer("/file", ScriptedAnswer{200, {}, "secret", 0, {}});
  std::atomic<bool> done{false};
  std::string received = "unset";
  CefRefPtr<CefResponse> response;
  std::multimap<CefString, CefString> headers;
  ASSERT_TRUE(CURLRequestClient::makeRequest(peer.wurl("/file"), CefPostData::Create(), headers,
                                             [&](std::wstring text, CefRefPtr<CefResponse> r) {
                                               received = CStringUtils::StringFromWide(text);
                                               response = r;
                                               done = true;
                                             }));
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  EXPECT_EQ(received, "");
  EXPECT_FALSE(response);
  EXPECT_TRUE(peer.backend.requests().empty());
}

class SessionRequestsTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    NSURLCredentialStorage::setStoreFileForTesting(bundle.root() / "keychain");
    QUENTH_START_PEER(peer.Start());
  }
  void TearDown() override {
    EngineFixture::TearDown();
    NSURLCredentialStorage::setStoreFileForTesting({});
  }
  // Opens the meeting page of the peer in the main browser (a canned answer: the engine's page
  // loads are plain HTTP).
  void openMeetingPage() {
    start();
    load(peer.url("/meeting"), cannedPage(200, "<html>meeting</html>"));
  }
  HttpsPeer peer;
};

TEST_F(SessionRequestsTest, StoredRefreshTokenIsConfirmedByTheServer) {
  openMeetingPage();
  const std::wstring host = peer.wurl("");
  ASSERT_EQ(client()->GetHostUrl(), host);
  // Decoded: "/v1/check?refresh=abc=def"
  const std::string decoded = "/v1/check?refresh=abc=def";
  CPlatformUtils::SaveRefreshToken(host, CefBase64Encode(decoded.data(), decoded.size()).ToWString());
  CPlatformUtils::SaveCookie(host, {{L"VAZEDAVIROZIRO", L"session-1234"}, {L"domain", L"localhost"}});
  ScriptedAnswer ok;
  ok.headers.emplace("extra", "bmV3LXRva2Vu");
  ok.body = "<results><result><status code='ok'/><extra>bmV3LXRva2Vu</extra></result></results>";
  peer.backend.answer("/api/xml/extra/v1/check", ok);
  // The engine runs until the validation's answer is in.
  ASSERT_TRUE(sendToBrowser("validateRefreshToken"));
  EXPECT_TRUE(ranScript("hideLoginPage(true)"));
  auto requests = peer.backend.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/xml/extra/v1/check");
  EXPECT_EQ(requests[0].header("user-agent"), "QuenthApp");
  EXPECT_EQ(requests[0].header("content-type"), "application/xml");
  // Base64 of the path piece without "+", "/" and "=".
  EXPECT_EQ(requests[0].header("l3yxl2nozwnr"), "session-1234");
  EXPECT_EQ(requests[0].body,
            "<actions mode='multiple'><action name='validate-refresh-token'><param name='refresh'>abc=def</param>"
            "</action></actions>");
  EXPECT_EQ(CPlatformUtils::GetRefreshToken(host), L"bmV3LXRva2Vu");
  CLogger::flushLog();
  const std::string log = logText();
  // The path piece of the token stays out of the request line of the log.
  EXPECT_NE(log.find("Validate extra Request URL: " + peer.url("") + "\n"), std::string::npos);
  EXPECT_EQ(log.find("session-1234"), std::string::npos);
  // The answer's text, which can carry the token, shows only as its size.
  EXPECT_NE(log.find("Response for validate extra: " + std::to_string(ok.body.size()) + " bytes\n"), std::string::npos);
  EXPECT_EQ(log.find("bmV3LXRva2Vu"), std::string::npos);
}

TEST_F(SessionRequestsTest, TokenTextCannotChangeTheRequestDocument) {
  openMeetingPage();
  const std::wstring host = peer.wurl("");
  // Name: a'b"<c/>&d; value: </param></action><action name='drop-all'>&amp;'"
  const std::string decoded = "/p?a'b\"<c/>&d=</param></action><action name='drop-all'>&amp;'\"";
  CPlatformUtils::SaveRefreshToken(host, CefBase64Encode(decoded.data(), decoded.size()).ToWString());
  CPlatformUtils::SaveCookie(host, {{L"VAZEDAVIROZIRO", L"s"}, {L"domain", L"localhost"}});
  peer.backend.answer("/api/xml/extra/p", ScriptedAnswer{200, {}, "<results/>", 0, {}});
  ASSERT_TRUE(sendToBrowser("validateRefreshToken"));
  EXPECT_TRUE(ranScript("hideLoginPage(false)"));
  auto requests = peer.backend.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The server reads back one parameter with exactly the token's name and value.
  std::istringstream in(requests[0].body);
  boost::property_tree::ptree tree;
  ASSERT_NO_THROW(boost::property_tree::read_xml(in, tree)) << requests[0].body;
  const auto& action = tree.get_child("actions.action");
  EXPECT_EQ(action.get<std::string>("<xmlattr>.name"), "validate-refresh-token");
  EXPECT_EQ(action.count("param"), 1u);
  EXPECT_EQ(action.get<std::string>("param.<xmlattr>.name"), "a'b\"<c/>&d");
  EXPECT_EQ(action.get<std::string>("param"), "</param></action><action name='drop-all'>&amp;'\"");
  EXPECT_EQ(tree.get_child("actions").count("action"), 1u);
}

TEST_F(SessionRequestsTest, AnyOtherAnswerShowsTheLoginForm) {
  openMeetingPage();
  const std::wstring host = peer.wurl("");
  CPlatformUtils::SaveRefreshToken(host, L"L3A/bj12");  // "/p?n=v"
  CPlatformUtils::SaveCookie(host, {{L"VAZEDAVIROZIRO", L"s"}, {L"domain", L"localhost"}});
  peer.backend.answer("/api/xml/extra/p", ScriptedAnswer{200, {}, "<results><result><status code='no'/></result></results>", 0, {}});
  ASSERT_TRUE(sendToBrowser("validateRefreshToken"));
  EXPECT_TRUE(ranScript("hideLoginPage(false)"));
  engine->ClearRecords();
  peer.backend.answer("/api/xml/extra/p", ScriptedAnswer{200, {}, "not xml at all", 0, {}});
  ASSERT_TRUE(sendToBrowser("validateRefreshToken"));
  EXPECT_TRUE(ranScript("hideLoginPage(false)"));
  EXPECT_EQ(CPlatformUtils::GetRefreshToken(host), L"L3A/bj12");
}

TEST_F(SessionRequestsTest, PageDataFetchCarriesThePageCookies) {
  openMeetingPage();
  engine->RunOnUI([this] {
    CefCookie cookie;
    cookie.name = "VAZEDAVIROZIRO";
    cookie.value = "abc";
    CefCookieManager::GetGlobalManager(nullptr)->SetCookie(peer.url("/"), cookie, nullptr);
  });
  peer.backend.answer("/data", ScriptedAnswer{200, {}, "ABC", 0, {}});
  ASSERT_TRUE(sendToBrowser("getDataForUrlMsg", [&](auto a) {
    a->SetString(0, "first");
    a->SetString(1, peer.url("/data?x=1"));
  }, false));
  ASSERT_TRUE(sendToBrowser("getDataForUrlMsg", [&](auto a) {
    a->SetString(0, "second");
    a->SetString(1, peer.url("/missing"));
  }, false));
  engine->RunUntilIdle();
  EXPECT_TRUE(ranScript("handleDataForUrl(\"first\",\"QUJD\") "));
  EXPECT_TRUE(ranScript("handleDataForUrl(\"second\",\"bm90IGhlcmU=\") "));
  auto requests = peer.backend.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("cookie"), "VAZEDAVIROZIRO=abc");
}
