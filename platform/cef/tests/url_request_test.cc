// Requests of the application against a loopback server: what a request carries (flags, upload
// body, the frame's cookies) and the in-process engine running until their completions are in.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_cookie.h"
#include "include/cef_task.h"
#include "include/cef_urlrequest.h"
#include "src/task_queue.h"
#include "src/url_request.h"
#include "cef_testing/cef_testing.h"
#include "one_shot_server.h"

namespace cef_internal {
namespace {

class RecordingClient : public CefURLRequestClient {
 public:
  void OnRequestComplete(CefRefPtr<CefURLRequest> request) override {
    ++completions;
    status = request->GetRequestStatus();
    if (auto response = request->GetResponse()) http_status = response->GetStatus();
  }
  void OnUploadProgress(CefRefPtr<CefURLRequest>, int64_t, int64_t) override {}
  void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64_t, int64_t) override {}
  void OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, std::size_t length) override {
    body.append(static_cast<const char*>(data), length);
  }
  bool GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                          CefRefPtr<CefAuthCallback>) override {
    return false;
  }
  // Written on the engine's UI thread, which the test itself pumps.
  int completions = 0;
  cef_urlrequest_status_t status = UR_UNKNOWN;
  int http_status = 0;
  std::string body;
  IMPLEMENT_REFCOUNTING(RecordingClient);
};

class PlainClient : public CefClient {
  IMPLEMENT_REFCOUNTING(PlainClient);
};

const char kPage[] = "http://127.0.0.1:8123/index.html";

// An engine with one browser on a canned page.
struct EngineWithBrowser {
  EngineWithBrowser() {
    engine = std::make_unique<cef_testing::InProcessEngine>(cef_testing::InProcessOptions{});
    cef_testing::CannedResponse page;
    page.body = "<html></html>";
    engine->SetResponse(kPage, page);
    engine->RunOnUI([] {
      CefBrowserHost::CreateBrowser(CefWindowInfo(), new PlainClient, kPage, CefBrowserSettings(), nullptr, nullptr);
    });
  }
  ~EngineWithBrowser() { CefCookieManager::GetGlobalManager(nullptr)->DeleteCookies("", "", nullptr); }
  CefRefPtr<CefFrame> frame() const { return engine->Browsers().at(0)->GetMainFrame(); }
  void SetCookie(const std::string& url, const std::string& name, const std::string& value) {
    engine->RunOnUI([&] {
      CefCookie cookie;
      cookie.name = name;
      cookie.value = value;
      EXPECT_TRUE(CefCookieManager::GetGlobalManager(nullptr)->SetCookie(url, cookie, nullptr));
    });
  }
  std::unique_ptr<cef_testing::InProcessEngine> engine;
};

CefRefPtr<CefPostData> Body(const std::string& text) {
  CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
  element->SetToBytes(text.size(), text.data());
  CefRefPtr<CefPostData> post = CefPostData::Create();
  post->AddElement(element);
  return post;
}

TEST(URLRequest, TheRequestCarriesItsFlagsAndBody) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  EXPECT_EQ(request->GetFlags(), 0);
  EXPECT_EQ(request->GetPostData(), nullptr);
  request->SetFlags(UR_FLAG_SKIP_CACHE | UR_FLAG_STOP_ON_REDIRECT);
  CefRefPtr<CefPostData> post = Body("abc");
  request->SetPostData(post);
  EXPECT_EQ(request->GetFlags(), UR_FLAG_SKIP_CACHE | UR_FLAG_STOP_ON_REDIRECT);
  EXPECT_EQ(request->GetPostData(), post);
  request->SetPostData(nullptr);
  EXPECT_EQ(request->GetPostData(), nullptr);
}

// The frame's request goes with the browser's cookies, its body and its flags; running until idle
// returns only once its completion has been handed over.
TEST(URLRequest, FrameRequestsCarryTheCookiesAndRunUntilIdleWaitsForThem) {
  OneShotServer server("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n\r\nmoved");
  EngineWithBrowser e;
  e.SetCookie(server.url("/"), "sid", "v1");
  CefRefPtr<RecordingClient> client(new RecordingClient);
  e.engine->RunOnUI([&] {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(server.url("/submit"));
    request->SetMethod("POST");
    request->SetPostData(Body("name=value&x=<1>"));
    request->SetFlags(UR_FLAG_STOP_ON_REDIRECT);
    EXPECT_TRUE(e.frame()->CreateURLRequest(request, client.get()));
  });
  // RunOnUI ran until idle: the transfer has ended and its completion has run.
  EXPECT_EQ(client->completions, 1);
  EXPECT_EQ(client->status, UR_SUCCESS);
  EXPECT_EQ(client->http_status, 302);  // not followed
  EXPECT_EQ(client->body, "moved");
  EXPECT_EQ(ActiveURLRequestCount(), 0);
  const std::string got = server.request();
  EXPECT_EQ(got.rfind("POST /submit HTTP/1.1\r\n", 0), 0u) << got;
  EXPECT_NE(got.find("\r\nCookie: sid=v1\r\n"), std::string::npos) << got;
  EXPECT_EQ(got.substr(got.size() - 16), "name=value&x=<1>") << got;
}

TEST(URLRequest, GlobalRequestsGoWithoutCookiesAndRendererFramesMakeNone) {
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  EngineWithBrowser e;
  e.SetCookie(server.url("/"), "sid", "v1");
  CefRefPtr<RecordingClient> client(new RecordingClient);
  e.engine->RunOnUI([&] {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(server.url("/plain"));
    EXPECT_TRUE(CefURLRequest::Create(request, client.get(), nullptr));
  });
  EXPECT_EQ(client->completions, 1);
  EXPECT_EQ(client->body, "ok");
  EXPECT_EQ(server.request().find("Cookie:"), std::string::npos) << server.request();

  const int id = e.engine->Browsers().at(0)->GetIdentifier();
  CefRefPtr<CefBrowser> renderer_view = e.engine->RendererBrowser(id);
  ASSERT_TRUE(renderer_view);
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(server.url("/never"));
  EXPECT_EQ(renderer_view->GetMainFrame()->CreateURLRequest(request, client.get()), nullptr);
  // Nothing but http and https, and nothing without a client.
  request->SetURL("file:///etc/passwd");
  EXPECT_EQ(e.frame()->CreateURLRequest(request, client.get()), nullptr);
  request->SetURL(server.url("/x"));
  EXPECT_EQ(e.frame()->CreateURLRequest(request, nullptr), nullptr);
  EXPECT_EQ(ActiveURLRequestCount(), 0);
}

// Starts a request on the UI thread: posted rather than run with RunOnUI, which would wait for the
// transfer.
void PostRequest(CefRefPtr<RecordingClient> client, const std::string& url) {
  CefPostTask(TID_UI, MakeTask([client, url] {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    EXPECT_TRUE(CefURLRequest::Create(request, client.get(), nullptr));
  }));
}

// A completion that can no longer reach its thread (the engine has gone) still ends the request,
// so later engines do not wait for it.
TEST(URLRequest, ACompletionDroppedWithItsQueueStillEndsTheRequest) {
  auto server = std::make_unique<OneShotServer>("", /*answer=*/false);
  {
    EngineWithBrowser e;
    CefRefPtr<RecordingClient> client(new RecordingClient);
    PostRequest(client, server->url("/hangs"));
    EXPECT_EQ(e.engine->RunUntilIdle(100), 1u);  // the task ran; then it gave up at its time-out
    EXPECT_EQ(ActiveURLRequestCount(), 1);
    EXPECT_EQ(client->completions, 0);
  }
  server.reset();  // the connection closes: the transfer fails
  EXPECT_TRUE(WaitForURLRequestsToEnd(std::chrono::seconds(30)));
}

// The inode ("socket:[N]") of the loopback TCP connection whose far end is `port`, from the
// system's table of this process's network namespace.
std::string ConnectionTo(int port) {
  std::ifstream table("/proc/self/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (remote.size() > 5 && std::stoi(remote.substr(remote.size() - 4), nullptr, 16) == port) {
      return "socket:[" + inode + "]";
    }
  }
  return "";
}

// A request's connection is closed on exec: a program started while it is open does not hold it.
TEST(URLRequest, AProgramStartedDuringARequestHoldsNoneOfItsConnection) {
  auto server = std::make_unique<OneShotServer>("", /*answer=*/false);
  {
    EngineWithBrowser e;
    CefRefPtr<RecordingClient> client(new RecordingClient);
    PostRequest(client, server->url("/hangs"));
    e.engine->RunUntilIdle(100);
    ASSERT_TRUE(server->WaitForRequest());
    const std::string connection = ConnectionTo(server->port());
    ASSERT_FALSE(connection.empty());
    const char* argv[] = {"/bin/sleep", "60", nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), nullptr), 0);
    std::vector<std::string> held;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/fd", ec)) {
      held.push_back(std::filesystem::read_symlink(fd.path(), ec).string());
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(held.empty());
    EXPECT_EQ(std::count(held.begin(), held.end(), connection), 0) << connection;
  }
  server.reset();
  EXPECT_TRUE(WaitForURLRequestsToEnd(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace cef_internal
