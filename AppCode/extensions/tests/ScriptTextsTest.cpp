// Each script text declares exactly the functions its handler dispatches. That they register and
// are reachable from a page is checked in the real program on WebKit (ExtensionTextsPageTest).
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
