// The browser side with real renderer processes: each browser starts the test renderer program
// with --type=renderer, and process messages cross over their socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_client.h"
#include "include/wrapper/cef_library_loader.h"
#include "src/task_queue.h"
#include "cef_testing/cef_testing.h"

namespace {


class Client : public CefClient, public CefLifeSpanHandler, public CefLoadHandler, public CefRequestHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { CefQuitMessageLoop(); }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) override {
    ++loads;
    if (on_load_end) on_load_end();
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, cef_termination_status_t s, int, const CefString&) override {
    statuses.push_back(s);
    if (on_terminated) on_terminated();
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_process_id_t,
                                CefRefPtr<CefProcessMessage> message) override {
    replies.push_back(message);
    if (on_reply) on_reply(message);
    return true;
  }

  void Send(const std::string& name, std::function<void(CefListValue&)> fill = nullptr) {
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(name);
    if (fill) fill(*m->GetArgumentList());
    browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, m);
  }

  CefRefPtr<CefBrowser> browser;
  int loads = 0;
  std::vector<cef_termination_status_t> statuses;
  std::vector<CefRefPtr<CefProcessMessage>> replies;
  std::function<void()> on_load_end;
  std::function<void()> on_terminated;
  std::function<void(CefRefPtr<CefProcessMessage>)> on_reply;
  IMPLEMENT_REFCOUNTING(Client);
};

class App : public CefApp, public CefBrowserProcessHandler {
 public:
  explicit App(CefRefPtr<Client> client) : client_(client) {}
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnContextInitialized() override {
    CefBrowserHost::CreateBrowser(CefWindowInfo(), client_, "about:blank", CefBrowserSettings(), nullptr, nullptr);
  }
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> cl) override {
    cl->AppendSwitchWithValue("log_pid", std::to_string(::getpid()));
  }

 private:
  CefRefPtr<Client> client_;
  IMPLEMENT_REFCOUNTING(App);
};

// Runs the browser process's loop with a watchdog, so that a fault cannot hang the test.
void RunEngine(CefRefPtr<Client> client, int timeout_ms = 20000) {
  char arg0[] = "engine-process-test";
  char* argv[] = {arg0, nullptr};
  CefSettings settings;
  settings.browser_subprocess_path = CEF_TEST_RENDERER;
  CefRefPtr<App> app = new App(client);
  ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), settings, app, nullptr));
  bool timed_out = false;
  CefPostDelayedTask(TID_UI, cef_internal::MakeTask([&] {
                       timed_out = true;
                       CefQuitMessageLoop();
                     }),
                     timeout_ms);
  CefRunMessageLoop();
  CefShutdown();
  EXPECT_FALSE(timed_out);
}

TEST(RendererProcess, ExchangesProcessMessagesWithTheBrowser) {
  CefRefPtr<Client> client = new Client();
  client->on_load_end = [&] {
    client->Send("ping", [](CefListValue& a) {
      a.SetString(0, "h\u00e9llo");
      a.SetDouble(1, 0.25);
      CefRefPtr<CefListValue> inner = CefListValue::Create();
      inner->SetInt(0, -9);
      a.SetList(2, inner);
      std::vector<float> samples(2048, 0.5f);
      a.SetBinary(3, CefBinaryValue::Create(samples.data(), samples.size() * sizeof(float)));
    });
  };
  client->on_reply = [&](CefRefPtr<CefProcessMessage>) { client->browser->GetHost()->CloseBrowser(true); };
  RunEngine(client);

  ASSERT_EQ(client->replies.size(), 1u);
  CefRefPtr<CefListValue> r = client->replies[0]->GetArgumentList();
  CefRefPtr<CefListValue> echoed = r->GetList(0);
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->GetString(0), CefString("h\u00e9llo"));
  EXPECT_EQ(echoed->GetDouble(1), 0.25);
  EXPECT_EQ(echoed->GetList(2)->GetInt(0), -9);
  EXPECT_EQ(echoed->GetBinary(3)->GetSize(), 2048 * sizeof(float));
  EXPECT_EQ(r->GetString(1), CefString("renderer"));
  EXPECT_TRUE(r->GetBool(2));  // the extension was registered in the child
  const std::string child_cmd = r->GetString(3).ToString();
  EXPECT_NE(child_cmd.find("--type=renderer"), std::string::npos);
  EXPECT_NE(child_cmd.find("--log_pid=" + std::to_string(::getpid())), std::string::npos);
  EXPECT_EQ(r->GetString(4), CefString("about:blank"));
  EXPECT_TRUE(r->GetBool(5));
  EXPECT_EQ(r->GetInt(6), client->browser->GetIdentifier());
  EXPECT_EQ(r->GetInt(7), static_cast<int>(::getpid()));  // a child of this process
  EXPECT_TRUE(client->statuses.empty());  // an orderly close is no termination
}

TEST(RendererProcess, ACrashIsReportedAndTheNextLoadStartsANewRenderer) {
  CefRefPtr<Client> client = new Client();
  client->on_load_end = [&] {
    if (client->loads == 1) client->Send("crash");
    if (client->loads == 2) client->Send("ping");
  };
  client->on_terminated = [&] {
    if (client->statuses.size() == 1) client->browser->GetMainFrame()->LoadURL("about:blank");
    if (client->statuses.size() == 2) client->browser->GetHost()->CloseBrowser(true);
  };
  client->on_reply = [&](CefRefPtr<CefProcessMessage>) { client->Send("exit"); };
  RunEngine(client);
  EXPECT_EQ(client->statuses, (std::vector<cef_termination_status_t>{TS_PROCESS_CRASHED, TS_ABNORMAL_TERMINATION}));
  EXPECT_EQ(client->replies.size(), 1u);
}

TEST(RendererProcess, MissingRendererProgramIsReportedAsATermination) {
  char arg0[] = "engine-process-test";
  char* argv[] = {arg0, nullptr};
  CefSettings settings;
  settings.browser_subprocess_path = "/nonexistent/renderer";
  CefRefPtr<Client> client = new Client();
  client->on_terminated = [&] { client->browser->GetHost()->CloseBrowser(true); };
  CefRefPtr<App> app = new App(client);
  ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), settings, app, nullptr));
  EXPECT_FALSE(CefInitialize(CefMainArgs(1, argv), settings, app, nullptr));  // only once
  CefPostDelayedTask(TID_UI, cef_internal::MakeTask([] { CefQuitMessageLoop(); }), 20000);
  CefRunMessageLoop();
  CefShutdown();
  EXPECT_EQ(client->statuses, (std::vector<cef_termination_status_t>{TS_ABNORMAL_TERMINATION}));
}

TEST(ExecuteProcess, SelectsWhatRunsByTheTypeSwitch) {
  struct Case {
    std::vector<std::string> args;
    int rc;
  };
  const Case cases[] = {
      {{"p"}, -1},
      {{"p", "--type=gpu-process"}, 0},
      {{"p", "--type="}, 0},
      {{"p", "--type=Renderer"}, 0},
      {{"p", "--type=renderer"}, 0},  // no browser to serve: starts and ends
      {{"p", "--type=renderer", "--renderer-fd=0"}, 0},  // not a socket: ignored
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    std::vector<std::string> copy = c.args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(CefExecuteProcess(CefMainArgs(static_cast<int>(copy.size()), argv.data()), nullptr, nullptr), c.rc)
        << c.args.back();
  }
  std::string p = "p", type = "--type=renderer";
  char* sub[] = {p.data(), type.data(), nullptr};
  EXPECT_FALSE(CefInitialize(CefMainArgs(2, sub), CefSettings(), nullptr, nullptr));
}

// Says when the renderer's loop has started.
class StartedApp : public CefApp, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnWebKitInitialized() override { started.set_value(); }
  std::promise<void> started;
  IMPLEMENT_REFCOUNTING(StartedApp);
};

TEST(ExecuteProcess, ARendererEndsWhenItsBrowserProcessGoesAway) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const std::string fd_switch = "--renderer-fd=" + std::to_string(sv[1]);
  std::string a0 = "p", a1 = "--type=renderer", a2 = fd_switch;
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  int rc = -5;
  CefRefPtr<StartedApp> app = new StartedApp();
  std::future<void> running = app->started.get_future();
  std::thread renderer([&] { rc = CefExecuteProcess(CefMainArgs(3, argv), app, nullptr); });
  // The renderer's loop runs its first task; then the browser process goes away.
  ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ::close(sv[0]);
  renderer.join();
  ::close(sv[1]);
  EXPECT_EQ(rc, 0);
}

TEST(LibraryLoader, LoadsUnlessTheTestHookSaysOtherwise) {
  CefScopedLibraryLoader loader;
  EXPECT_TRUE(loader.LoadInHelper());
  cef_testing::SetLibraryLoadFails(true);
  EXPECT_FALSE(loader.LoadInMain());
  cef_testing::SetLibraryLoadFails(false);
}

}  // namespace
