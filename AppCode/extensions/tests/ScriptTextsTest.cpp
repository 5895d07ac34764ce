// Each script text declares exactly the functions its handler dispatches, and registers.
#include "HandlerPage.h"

#include "extensions/JsExtHandler.h"
#include "extensions/LoginPageJsExtHandler.h"
#include "extensions/MacGatewayMgrJsExtHandler.h"
#include "extensions/MacMeetingPageJsExtHandler.h"
#include "extensions/PalettePanelJsExtHandler.h"
#include "extensions/ToastManagerJsExtHandler.h"
#include "extensions/WindowJsExtHandler.h"

#include <set>

namespace {
// A handler and its extensions, in registration order.
struct ScriptCase {
  CefRefPtr<CJsExtHandler> handler;
  std::vector<std::pair<std::string, std::string>> extensions;  // name, resource
};

std::vector<ScriptCase> scriptCases() {
  return {
      {new CLoginPageJsExtHandler, {{"loginPage", "LoginExtension.js"}}},
      {new MacMeetingPageJsExtHandler, {{"meetingPage", "MeetingExtension.js"}}},
      {CPalettePanelJsExtHandler::createPalettePanelJsExtHandler(nullptr), {{"PalettePanel", "PalettePanel.js"}}},
      {CToastManagerJsExtHandler::createToastManagerJsExtHandler(nullptr),
       {{"ToastManager", "ToastManager.js"}, {"ToastWindow", "ToastWindow.js"}}},
      {CWindowJsExtHandler::createWindowJsExtHandler(nullptr), {{"Window", "Window.js"}}},
      {new CMacGatewayMgrJsExtHandler(nullptr, nullptr), {{"gatewayMgr", "gatewayMgr.js"}}},
  };
}
}  // namespace

class ScriptTextsTest : public HandlerPage {};

TEST_F(ScriptTextsTest, DeclaredNativesAreTheHandlersFunctions) {
  for (const auto& c : scriptCases()) {
    std::vector<std::string> declared;
    for (const auto& [name, resource] : c.extensions) {
      const std::string code = resourceText(resource);
      ASSERT_FALSE(code.empty()) << resource;
      auto more = declaredNatives(code);
      declared.insert(declared.end(), more.begin(), more.end());
    }
    EXPECT_EQ(std::set<std::string>(declared.begin(), declared.end()).size(), declared.size()) << c.extensions[0].first;
    EXPECT_EQ(declared, c.handler->functionNames()) << c.extensions[0].first;
  }
}

TEST_F(ScriptTextsTest, EveryExtensionRegistersAndItsFunctionsAreReachable) {
  std::vector<TExtensionUnderTest> extensions;
  auto cases = scriptCases();
  for (const auto& c : cases) {
    for (const auto& [name, resource] : c.extensions) extensions.push_back({name, resource, c.handler});
  }
  start(extensions);
  EXPECT_EQ(engine->RegisteredExtensions(browserId).size(), extensions.size() + 1);  // and the probe
  for (const auto& c : cases) {
    for (const auto& [extension, resource] : c.extensions) {
      for (const auto& name : declaredNatives(resourceText(resource))) {
        EXPECT_EQ(eval("typeof quenthApp." + extension + "." + name), "string \"function\"") << extension << "." << name;
      }
    }
  }
  // The scripts ran without an error of their own.
  EXPECT_EQ(eval("typeof QuenthToastManager.createToast + typeof QuenthToastWindow.prototype.removeToast"),
            "string \"functionfunction\"");
}
