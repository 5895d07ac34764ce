// The dispatch of process messages through their tables, in the browser client and in the
// renderer's application object: every row reaches its handler with fitting arguments, a message
// whose arguments do not fit is refused with one log line and changes nothing, an unknown name is
// not taken; and the renderer does not send a message that does not fit its row.
#include "app/testing/EngineFixture.h"
#include "app/testing/UiDoubles.h"

#include "app/MacQuenthBrowserClient.h"
#include "app_base/BrowserMessages.h"
#include "app_base/RendererMessages.h"
#include "app_services/QuenthHelper.h"
#include "extensions/BrowserMessage.h"
#include "mac/NSWindow.h"

#include "include/cef_cookie.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace {
using TFill = std::function<void(CefRefPtr<CefListValue>)>;

// A value of each kind: the empty one, as an absent argument would read.
void fillWith(CefRefPtr<CefListValue> list, size_t index, TMessageArgKind kind) {
  switch (kind) {
    case kArgBool:
    case kArgOptionalBool: list->SetBool(index, false); break;
    case kArgInt:
    case kArgOptionalInt: list->SetInt(index, 0); break;
    case kArgString:
    case kArgOptionalString: list->SetString(index, ""); break;
    case kArgList:
    case kArgOptionalList: list->SetList(index, CefListValue::Create()); break;
    case kArgBinary:
    case kArgOptionalBinary: list->SetBinary(index, CefBinaryValue::Create("", 0)); break;
  }
}

void fillRow(CefRefPtr<CefListValue> list, const TMessageSpec& row) {
  for (size_t i = 0; i < row.args.size(); ++i) fillWith(list, i, row.args[i]);
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size())) ++n;
  return n;
}

// Rows whose handler reaches outside peers; their fitting form is run by the tests that start them.
const std::set<std::string_view> kRunElsewhere = {"checkForUpdatesMsg"};
}  // namespace

class MessageDispatchTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    NSView::forgetAllWindowsForTesting();
    NSApplication::sharedApplication().resetForTesting();
    MacScreenCameraManager::setDialogPresenter([](MacScreenCameraManager&, CefRefPtr<CefBrowser>) {});
  }
  void TearDown() override {
    paletteWindowController.reset();
    MacScreenCameraManager::setDialogPresenter(nullptr);
    EngineFixture::TearDown();
    NSView::forgetAllWindowsForTesting();
  }
  MacQuenthBrowserClient* mac() const { return static_cast<MacQuenthBrowserClient*>(client().get()); }
  // How often the log has the refusal of `name` with `why`.
  size_t refusals(std::string_view name, const std::string& why) {
    CLogger::flushLog();
    return count(logText(), refusedMessageLine(name, why));
  }
  size_t anyRefusal() {
    CLogger::flushLog();
    return count(logText(), "Process message \"");
  }
  // The row's message with one argument too many, with a double as its first argument, without
  // its arguments when some are required (each refused once), and with fitting arguments (taken).
  void checkRow(const TMessageSpec& row, const std::function<bool(const std::string&, const TFill&)>& deliver) {
    const std::string name(row.name);
    const size_t n = row.args.size();
    EXPECT_TRUE(deliver(name, [&](auto a) {
      fillRow(a, row);
      a->SetInt(n, 1);
    }));
    EXPECT_EQ(refusals(row.name, fmt::format("{} arguments, at most {} taken", n + 1, n)), 1u);
    size_t refused = 1;
    if (n > 0) {
      // A double is none of the kinds a row takes.
      EXPECT_TRUE(deliver(name, [&](auto a) {
        fillRow(a, row);
        a->SetDouble(0, 1.5);
      }));
      EXPECT_EQ(anyRefusal(), ++refused) << "a double taken as argument 0";
    }
    const bool required =
        std::any_of(row.args.begin(), row.args.end(), [](auto kind) { return kind < kArgOptionalBool; });
    if (required) {
      EXPECT_TRUE(deliver(name, {}));
      EXPECT_EQ(anyRefusal(), ++refused) << "taken without its required arguments";
    }
    if (kRunElsewhere.count(row.name) == 0) {
      deliver(name, [&](auto a) { fillRow(a, row); });
      EXPECT_EQ(anyRefusal(), refused) << "fitting arguments refused";
    }
  }

  UiDoubles ui;
};

class MessageRowTest : public MessageDispatchTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(MessageRowTest, FittingArgumentsReachTheHandlerOthersAreRefusedOnce) {
  start();
  checkRow(kBrowserMessages[GetParam()],
           [this](const std::string& name, const TFill& fill) { return sendToBrowser(name, fill); });
}

INSTANTIATE_TEST_SUITE_P(EveryRow, MessageRowTest, ::testing::Range<size_t>(0, kBrowserMessageCount),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(kBrowserMessages[info.param].name);
                         });

TEST_F(MessageDispatchTest, RefusedMessagesChangeNothing) {
  start();
  auto manager = CefCookieManager::GetGlobalManager(nullptr);
  engine->RunOnUI([&] {
    CefCookie cookie;
    cookie.name = "a";
    cookie.value = "1";
    manager->SetCookie("https://one.example.com", cookie, nullptr);
  });
  CQuenthHelper::setRecoveryUrl(L"https://meet.example.com/kept");
  auto cookies = [&] {
    int found = 0;
    class Counter : public CefCookieVisitor {
     public:
      explicit Counter(int& n) : n_(n) {}
      bool Visit(const CefCookie&, int, int, bool&) override {
        ++n_;
        return true;
      }

     private:
      int& n_;
      IMPLEMENT_REFCOUNTING(Counter);
    };
    manager->VisitUrlCookies("https://one.example.com", true, new Counter(found));
    return found;
  };
  const int cookiesBefore = cookies();
  ASSERT_GE(cookiesBefore, 1);

  // A missing address would read as empty, which clears every cookie.
  EXPECT_TRUE(sendToBrowser("clearCookieForDomain"));
  EXPECT_TRUE(sendToBrowser("clearCookieForDomain", [](auto a) { a->SetBool(0, true); }));
  EXPECT_TRUE(sendToBrowser("recoveryUrlMsg", [](auto a) { a->SetInt(0, 7); }));
  EXPECT_TRUE(sendToBrowser("startProcessMonitoring", [](auto a) { a->SetBool(0, true); }));
  EXPECT_TRUE(sendToBrowser("setPaletteMode", [](auto a) { a->SetString(0, "2"); }));
  EXPECT_TRUE(sendToBrowser("inittoastmanager"));
  EXPECT_TRUE(sendToBrowser("createToast", [](auto a) {
    a->SetString(0, "Chat message");
    a->SetString(1, "text");
    a->SetBool(2, true);
    a->SetString(3, "OK");
    a->SetString(4, "");
    a->SetInt(5, 3000);  // the toast's id left out
  }));
  EXPECT_TRUE(sendToBrowser("addToLog", [](auto a) {
    a->SetString(0, "3");
    a->SetString(1, "level as text");
  }));

  engine->RunUntilIdle();
  EXPECT_EQ(cookies(), cookiesBefore);
  EXPECT_EQ(CQuenthHelper::getRecoveryUrl(), L"https://meet.example.com/kept");
  EXPECT_FALSE(client()->isProcessMonitoring());
  EXPECT_EQ(mac()->paletteMode(), 0);
  ASSERT_NE(mac()->toastManager(), nullptr);
  EXPECT_EQ(mac()->toastManager()->getToastCount(), 0);
  EXPECT_EQ(refusals("clearCookieForDomain", "argument 0 (string) missing"), 1u);
  EXPECT_EQ(refusals("clearCookieForDomain", "argument 0 is bool, not string"), 1u);
  EXPECT_EQ(refusals("recoveryUrlMsg", "argument 0 is int, not string"), 1u);
  EXPECT_EQ(refusals("createToast", "argument 6 (int) missing"), 1u);
  EXPECT_EQ(refusals("addToLog", "argument 0 is string, not int"), 1u);
  EXPECT_EQ(count(logText(), "level as text"), 0u);
  EXPECT_EQ(anyRefusal(), 7u);
}

TEST_F(MessageDispatchTest, UnknownNamesAreNotTaken) {
  start();
  for (const char* name : {"noSuchMessage", "addtolog", "addToLog ", "setRender", "mainWindowSizeMsgId"}) {
    EXPECT_FALSE(sendToBrowser(name, [](auto a) { a->SetInt(0, 1); })) << name;
  }
  EXPECT_EQ(anyRefusal(), 0u);
}

TEST_F(MessageDispatchTest, TheRendererDoesNotSendWhatItsRowRefuses) {
  start();
  engine->ClearRecords();
  bool sent = true;
  engine->RunOnRenderer([&] { sent = CBrowserMessage(TBrowserMessage::addToLog).string("3").string("x").send(); });
  EXPECT_FALSE(sent);
  engine->RunUntilIdle();
  EXPECT_TRUE(sentNamed("addToLog").empty());
  EXPECT_EQ(refusals("addToLog", "argument 0 is string, not int"), 1u);
}

class RendererRowTest : public MessageDispatchTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(RendererRowTest, FittingArgumentsReachTheHandlerOthersAreRefusedOnce) {
  start();
  const int id = mainBrowser()->GetIdentifier();
  MacQuenthApp* renderer = rendererApp(id);
  // Straight to the renderer's application object on its thread, for its answer.
  checkRow(kRendererMessages[GetParam()], [&](const std::string& name, const TFill& fill) {
    auto message = CefProcessMessage::Create(name);
    if (fill) fill(message->GetArgumentList());
    bool answer = false;
    engine->RunOnRenderer([&] {
      auto browser = engine->RendererBrowser(id);
      answer = renderer->OnProcessMessageReceived(browser, browser->GetMainFrame(), PID_BROWSER, message);
    });
    engine->RunUntilIdle();
    return answer;
  });
}

INSTANTIATE_TEST_SUITE_P(EveryRow, RendererRowTest, ::testing::Range<size_t>(0, kRendererMessageCount),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(kRendererMessages[info.param].name);
                         });

TEST_F(MessageDispatchTest, ARefusedRendererMessageChangesNothing) {
  start();
  MacQuenthApp* renderer = rendererApp(mainBrowser()->GetIdentifier());
  auto deliver = [&](const char* name, const std::function<void(CefRefPtr<CefListValue>)>& fill) {
    auto message = CefProcessMessage::Create(name);
    fill(message->GetArgumentList());
    engine->RunOnUI([&] { mainBrowser()->GetMainFrame()->SendProcessMessage(PID_RENDERER, message); });
    engine->RunUntilIdle();
  };
  deliver("mainWindowSizeMsgId", [](auto a) {
    a->SetInt(0, 800);
    a->SetInt(1, 600);
  });
  deliver("mainWindowSizeMsgId", [](auto a) {
    a->SetInt(0, 10);
    a->SetString(1, "20");
  });
  deliver("mainWindowSizeMsgId", [](auto a) {
    a->SetInt(0, 10);
    a->SetInt(1, 20);
    a->SetInt(2, 30);
  });
  EXPECT_EQ(renderer->mainWindowSize().cx, 800);
  EXPECT_EQ(renderer->mainWindowSize().cy, 600);
  EXPECT_EQ(refusals("mainWindowSizeMsgId", "argument 1 is string, not int"), 1u);
  EXPECT_EQ(refusals("mainWindowSizeMsgId", "3 arguments, at most 2 taken"), 1u);
}
