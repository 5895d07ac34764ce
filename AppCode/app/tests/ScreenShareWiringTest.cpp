// The screen share through the whole application: the page's dialog request reaches the browser
// process, the dialog's "captureType" answer reaches the page's callback, and the screen camera
// the page then makes takes the application's kept result.
#include "app/testing/EngineFixture.h"

#include "extensions/ScreenCameraManagerJsExtHandler.h"

#include <filesystem>

class ScreenShareWiringTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    for (const char* text : {"ScreenCameraManager.js", "ScreenCamera.js"}) {
      std::filesystem::copy_file(std::filesystem::path(QUENTH_APP_RESOURCES) / text, bundle.resourceDir() / text);
    }
    start();
    id = mainBrowser()->GetIdentifier();
    app = rendererApp(id);
    ASSERT_NE(app, nullptr);
  }
  static CefRefPtr<CefV8Value> camera() {
    auto object = CefV8Value::CreateObject(nullptr, nullptr);
    object->SetValue("camId", CefV8Value::CreateInt(0), V8_PROPERTY_ATTRIBUTE_NONE);
    return object;
  }
  int id = 0;
  MacQuenthApp* app = nullptr;
};

TEST_F(ScreenShareWiringTest, DialogRequestResultAndScreenCamera) {
  cef_testing::RecordingFunction chosen;
  auto shown = engine->CallNativeFunction(
      id, "showShareDialog", {camera(), chosen.value(), CefV8Value::CreateBool(true), CefV8Value::CreateBool(false)});
  ASSERT_TRUE(shown.found);
  EXPECT_TRUE(shown.retval->GetBoolValue());
  engine->RunUntilIdle();
  const auto requests = sentNamed("showShareDialog");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, PID_BROWSER);
  EXPECT_EQ(requests[0].arguments->GetList(0)->GetString(0).ToString(), "Velnor Quenth");

  auto answer = CefProcessMessage::Create("captureType");
  auto args = answer->GetArgumentList();
  args->SetInt(0, NsQuenth::kWindows);
  args->SetList(1, CefListValue::Create());
  args->SetList(2, CefListValue::Create());
  args->SetBool(3, true);
  args->SetInt(4, 0);
  args->SetBool(5, false);
  args->SetBool(6, true);
  args->SetBool(7, false);
  engine->RunOnUI([&] { mainBrowser()->GetMainFrame()->SendProcessMessage(PID_RENDERER, answer); });
  engine->RunUntilIdle();
  ASSERT_EQ(chosen.calls().size(), 1u);
  ASSERT_EQ(chosen.calls()[0].size(), 4u);
  EXPECT_EQ(chosen.calls()[0][0]->GetStringValue().ToString(), "Windows");
  EXPECT_TRUE(chosen.calls()[0][1]->GetBoolValue());
  EXPECT_TRUE(chosen.calls()[0][3]->GetBoolValue());
  ASSERT_NE(app->shareDialogSelection(), nullptr);

  auto made = engine->CallNativeFunction(id, "initScreenCamFromDlgResult",
                                         {camera(), CefV8Value::CreateBool(true), CefV8Value::CreateBool(false)});
  ASSERT_TRUE(made.retval);
  EXPECT_EQ(made.retval->GetIntValue(), 0);
  EXPECT_EQ(app->shareDialogSelection(), nullptr) << "the screen camera took the result";
  EXPECT_TRUE(app->webRtcMode());
  EXPECT_TRUE(engine->CallNativeFunction(id, "stopScreenCamera", {camera()}).retval->GetBoolValue());
}
