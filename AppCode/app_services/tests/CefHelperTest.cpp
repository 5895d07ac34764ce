#include "app_base/testing/TestBundle.h"

#include "app_services/CefContextManager.h"
#include "app_services/CefHelper.h"
#include "app_services/TaskExecutor.h"
#include "mac/NSUserDefaults.h"

#include "cef_testing/cef_testing.h"

#include <gtest/gtest.h>

#include <thread>

TEST(CefHelper, ProcessTimeStartsAtZeroAndNeverGoesBack) {
  EXPECT_EQ(CefHelper::getProcessTime(), 0);
  long long last = 0;
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    long long now = CefHelper::getProcessTime();
    EXPECT_GE(now, last);
    last = now;
  }
  EXPECT_GE(last, 8);
}

TEST(CefHelper, ProcessTypeFromTheTypeSwitch) {
  struct Case {
    std::vector<const char*> argv;
    TProcessType type;
  };
  const Case cases[] = {
      {{"cefquenth"}, kProcessTypeBrowser},
      {{"cefquenth", "--type=renderer"}, kProcessTypeRenderer},
      {{"cefquenth", "--type=Renderer"}, kProcessTypeOther},
      {{"cefquenth", "--type=gpu-process"}, kProcessTypeOther},
      {{"cefquenth", "--type="}, kProcessTypeOther},
      {{"cefquenth", "--type"}, kProcessTypeOther},
  };
  for (const auto& c : cases) {
    auto commandLine = CefCommandLine::CreateCommandLine();
    commandLine->InitFromArgv(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(CefHelper::GetProcessType(commandLine), c.type) << c.argv.back();
  }
}

TEST(CefHelper, StartupUrlAndVersion) {
  TestBundle bundle;
  CefHelper::setBaseHttpPort(4711);
  EXPECT_EQ(CefHelper::getStartupUrl(true), L"http://127.0.0.1:4711/index.html");
  // The detector hands over the meeting's web address (its own scheme taken off); anything else
  // leaves the start page in place.
  const char* other[] = {"cefquenth", "-quenthprotolink", "quenthpro://meeting"};
  NSUserDefaults::standardUserDefaults().registerArgumentDomain(3, other);
  EXPECT_EQ(CefHelper::getStartupUrl(true), L"http://127.0.0.1:4711/index.html");
  const char* argv[] = {"cefquenth", "-quenthprotolink", "https://meet.example/room"};
  NSUserDefaults::standardUserDefaults().registerArgumentDomain(3, argv);
  EXPECT_EQ(CefHelper::getStartupUrl(true), L"https://meet.example/room");
  EXPECT_EQ(CefHelper::getStartupUrl(false), L"http://127.0.0.1:4711/index.html");
  EXPECT_EQ(CefHelper::getAppVersion(), L"Mac 2026,01,39,64");
}

TEST(CefHelper, JsonToScriptValues) {
  auto big = CefHelper::JSON2Cef(Json::Value(Json::UInt(4294967295u)));
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->IsDouble());
  EXPECT_FALSE(big->IsInt());
  EXPECT_DOUBLE_EQ(big->GetDoubleValue(), 4294967295.0);
  auto seven = CefHelper::JSON2Cef(Json::Value(7));
  EXPECT_TRUE(seven->IsInt());
  EXPECT_EQ(seven->GetIntValue(), 7);
  Json::Value object(Json::objectValue);
  object["a"].append(1);
  object["a"].append("text");
  object["a"].append(Json::Value());
  object["b"] = true;
  auto v = CefHelper::JSON2Cef(object);
  ASSERT_TRUE(v && v->IsObject());
  auto a = v->GetValue("a");
  ASSERT_TRUE(a && a->IsArray());
  EXPECT_EQ(a->GetArrayLength(), 3);
  EXPECT_TRUE(a->GetValue(0)->IsInt());
  EXPECT_EQ(a->GetValue(1)->GetStringValue().ToString(), "text");
  EXPECT_TRUE(a->GetValue(2)->IsNull());
  EXPECT_TRUE(v->GetValue("b")->GetBoolValue());
  EXPECT_TRUE(CefHelper::JSON2Cef(Json::Value(2.5))->IsDouble());
}

TEST(CefHelper, ScriptValuesToJson) {
  EXPECT_TRUE(CefHelper::Cef2JSON(CefV8Value::CreateDate(CefBaseTime{1000})).isNull());
  EXPECT_TRUE(CefHelper::Cef2JSON(nullptr).isNull());
  EXPECT_TRUE(CefHelper::Cef2JSON(CefV8Value::CreateUndefined()).isNull());
  auto array = CefV8Value::CreateArray(2);
  array->SetValue(0, CefV8Value::CreateInt(1));
  array->SetValue(1, CefV8Value::CreateBool(true));
  Json::Value j = CefHelper::Cef2JSON(array);
  ASSERT_TRUE(j.isArray());
  ASSERT_EQ(j.size(), 2u);
  EXPECT_TRUE(j[0].isInt());
  EXPECT_TRUE(j[1].isBool());
  Json::Value real = CefHelper::Cef2JSON(CefV8Value::CreateDouble(2.5));
  EXPECT_TRUE(real.isDouble());
  EXPECT_FALSE(real.isInt());
  Json::Value unsignedValue = CefHelper::Cef2JSON(CefV8Value::CreateUInt(3000000000u));
  EXPECT_TRUE(unsignedValue.isUInt());
  EXPECT_EQ(unsignedValue.asUInt(), 3000000000u);
  auto object = CefV8Value::CreateObject(nullptr, nullptr);
  object->SetValue("s", CefV8Value::CreateString("\xC3\xA9"), V8_PROPERTY_ATTRIBUTE_NONE);
  EXPECT_EQ(CefHelper::Cef2JSON(object)["s"].asString(), "\xC3\xA9");
}

TEST(CefHelper, Base64KeepsBytesAndEncodesUtf8) {
  std::wstring decoded = CefHelper::Base64Decode(L"w6k=");  // C3 A9
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[0], 195);
  EXPECT_EQ(decoded[1], 169);
  EXPECT_EQ(CefHelper::Base64Encode(L"\u00e9"), L"w6k=");
  EXPECT_EQ(CefHelper::Base64Decode(L""), L"");
  EXPECT_EQ(CefHelper::Base64Decode(L"not base64!"), L"");
  EXPECT_EQ(CefHelper::Base64Encode(L""), L"");
}

TEST(TaskExecutor, RunsItsFunctionOrNothing) {
  int calls = 0;
  CefRefPtr<CTaskExecutor> task(new CTaskExecutor([&calls] { ++calls; }));
  task->Execute();
  EXPECT_EQ(calls, 1);
  CefRefPtr<CTaskExecutor> empty(new CTaskExecutor());
  empty->Execute();
  EXPECT_TRUE(empty->HasOneRef());
}

TEST(CefContextManager, EntersValidContextsOnly) {
  {
    CefContextManager none(nullptr);
    EXPECT_FALSE(none.entered);
  }
  auto context = cef_testing::CreateStandaloneContext();
  {
    CefContextManager guard(context);
    EXPECT_TRUE(guard.entered);
    EXPECT_TRUE(CefV8Context::GetCurrentContext() && CefV8Context::GetCurrentContext()->IsSame(context));
  }
  EXPECT_FALSE(CefV8Context::GetCurrentContext());
  cef_testing::InvalidateContext(context);
  CefContextManager gone(context);
  EXPECT_FALSE(gone.entered);
}
