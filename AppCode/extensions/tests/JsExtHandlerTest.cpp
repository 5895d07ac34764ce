// The handler framework in the engine layer's in-process engine: registration, dispatch by name,
// argument checks and events posted back to the page's thread.
#include "extensions/JsCallback.h"
#include "extensions/JsExtHandler.h"

#include "include/cef_client.h"
#include "cef_testing/cef_testing.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
class TestHandler : public CJsExtHandler {
 public:
  TestHandler() {
    addFunction("sum", [](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
      auto a = args.int32(0);
      auto b = args.int32(1);
      if (a && b) retval = CefV8Value::CreateInt(*a + *b);
    });
    addFunction("describe", [](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
      std::string text;
      text += args.string(0).value_or("-");
      text += args.boolean(1).has_value() ? (*args.boolean(1) ? "T" : "F") : "-";
      text += args.uint32(2).has_value() ? std::to_string(*args.uint32(2)) : "-";
      text += args.json(3).has_value() ? std::to_string(args.json(3)->size()) : "-";
      text += args.number(4).has_value() ? "n" : "-";
      retval = CefV8Value::CreateString(text);
    });
    addFunction("sum", [](const JsArguments&, CefRefPtr<CefV8Value>& retval) { retval = CefV8Value::CreateInt(-1); });
    addFunction("noResult", [](const JsArguments&, CefRefPtr<CefV8Value>&) {});
    addFunction("setCallback", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
      auto fn = args.function(0);
      if (fn) callback.registerCurrent(fn);
      retval = CefV8Value::CreateBool(fn != nullptr);
    });
  }
  // Any thread.
  bool fire(int value) {
    return callback.post("fire", std::to_string(value), [value] { return CefV8ValueList{CefV8Value::CreateInt(value)}; });
  }
  TJsCallback callback;

 private:
  IMPLEMENT_REFCOUNTING(TestHandler);
};

class TestRendererApp : public CefApp, public CefRenderProcessHandler {
 public:
  explicit TestRendererApp(CefRefPtr<TestHandler> handler) : handler_(handler) {}
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnWebKitInitialized() override {
    CefRegisterExtension("testExt", "native function sum(); native function describe(); native function noResult(); "
                                    "native function setCallback(); native function missing();",
                         handler_.get());
  }

 private:
  CefRefPtr<TestHandler> handler_;
  IMPLEMENT_REFCOUNTING(TestRendererApp);
};

class BrowserOpener : public CefApp, public CefBrowserProcessHandler {
 public:
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnContextInitialized() override {
    CefBrowserHost::CreateBrowser(CefWindowInfo(), new Client, "http://127.0.0.1:1/page.html", CefBrowserSettings(), nullptr,
                                  nullptr);
  }

 private:
  class Client : public CefClient {
    IMPLEMENT_REFCOUNTING(Client);
  };
  IMPLEMENT_REFCOUNTING(BrowserOpener);
};
}  // namespace

class JsExtHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cef_testing::InProcessOptions options;
    options.browser_app = new BrowserOpener;
    options.renderer_app_factory = [this] { return CefRefPtr<CefApp>(new TestRendererApp(handler)); };
    engine = std::make_unique<cef_testing::InProcessEngine>(options);
    cef_testing::CannedResponse page;
    page.body = "<html></html>";
    engine->SetResponse("http://127.0.0.1:1/page.html", page);
    engine->SetResponse("http://127.0.0.1:1/next.html", page);
    engine->RunUntilIdle();
    ASSERT_FALSE(engine->Browsers().empty());
    id = engine->Browsers().front()->GetIdentifier();
  }
  void TearDown() override { engine.reset(); }
  cef_testing::NativeCallResult call(const std::string& name, const CefV8ValueList& args = {}) {
    return engine->CallNativeFunction(id, name, args);
  }

  CefRefPtr<TestHandler> handler{new TestHandler};
  std::unique_ptr<cef_testing::InProcessEngine> engine;
  int id = 0;
};

TEST_F(JsExtHandlerTest, RegisteredScriptAndDispatchByName) {
  EXPECT_EQ(engine->RegisteredExtensions(id), std::vector<std::string>{"testExt"});
  EXPECT_NE(engine->ExtensionCode(id, "testExt").find("native function sum();"), std::string::npos);
  auto sum = call("sum", {CefV8Value::CreateInt(2), CefV8Value::CreateInt(3)});
  ASSERT_TRUE(sum.returned);
  EXPECT_EQ(sum.retval->GetIntValue(), 5);  // the first function of that name wins
  auto none = call("noResult");
  EXPECT_TRUE(none.found);
  EXPECT_FALSE(none.returned);
  auto unknown = call("missing");
  EXPECT_TRUE(unknown.found);
  EXPECT_FALSE(unknown.returned);
  EXPECT_TRUE(unknown.exception.empty());
}

TEST_F(JsExtHandlerTest, MissingOrMistypedArgumentsAreRefused) {
  EXPECT_FALSE(call("sum").returned);
  EXPECT_FALSE(call("sum", {CefV8Value::CreateInt(2)}).returned);
  EXPECT_FALSE(call("sum", {CefV8Value::CreateInt(2), CefV8Value::CreateString("3")}).returned);
  EXPECT_FALSE(call("sum", {CefV8Value::CreateInt(2), CefV8Value::CreateDouble(0.5)}).returned);
  EXPECT_FALSE(call("sum", {CefV8Value::CreateInt(2), nullptr}).returned);
  struct Case {
    CefV8ValueList args;
    const char* expected;
  };
  auto array = CefV8Value::CreateArray(2);
  array->SetValue(0, CefV8Value::CreateInt(1));
  array->SetValue(1, CefV8Value::CreateString("b"));
  const Case cases[] = {
      {{}, "-----"},
      {{CefV8Value::CreateString("a"), CefV8Value::CreateBool(true), CefV8Value::CreateUInt(7), array,
        CefV8Value::CreateDouble(1.5)},
       "aT72n"},
      {{CefV8Value::CreateInt(1), CefV8Value::CreateInt(1), CefV8Value::CreateInt(-1), CefV8Value::CreateString("x"),
        CefV8Value::CreateString("y")},
       "-----"},
      {{CefV8Value::CreateUndefined(), CefV8Value::CreateNull()}, "-----"},
  };
  for (const auto& c : cases) {
    auto r = call("describe", c.args);
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.retval->GetStringValue().ToString(), c.expected);
  }
}

TEST_F(JsExtHandlerTest, EventsReachThePageOnItsThreadOnly) {
  EXPECT_FALSE(handler->fire(1));  // nothing registered yet: dropped
  cef_testing::RecordingFunction page;
  ASSERT_TRUE(call("setCallback", {page.value()}).retval->GetBoolValue());
  EXPECT_FALSE(call("setCallback", {CefV8Value::CreateInt(3)}).retval->GetBoolValue());
  std::thread producer([this] { EXPECT_TRUE(handler->fire(2)); });
  producer.join();
  EXPECT_TRUE(page.calls().empty());  // posted, not called on the producer's thread
  engine->RunUntilIdle();
  ASSERT_EQ(page.calls().size(), 1u);
  EXPECT_EQ(page.calls()[0][0]->GetIntValue(), 2);
}

TEST_F(JsExtHandlerTest, AnEventPostedBeforeANewRegistrationGoesToTheNewCallback) {
  cef_testing::RecordingFunction first;
  cef_testing::RecordingFunction second;
  call("setCallback", {first.value()});
  std::thread([this] { handler->fire(7); }).join();
  call("setCallback", {second.value()});
  engine->RunUntilIdle();
  EXPECT_TRUE(first.calls().empty());
  ASSERT_EQ(second.calls().size(), 1u);
}

TEST_F(JsExtHandlerTest, EventsForAGoneContextAreDropped) {
  cef_testing::RecordingFunction page;
  call("setCallback", {page.value()});
  engine->RunOnRenderer([this] { cef_testing::InvalidateContext(handler->callback.context()); });
  std::thread([this] { handler->fire(9); }).join();
  engine->RunUntilIdle();
  EXPECT_TRUE(page.calls().empty());
}
