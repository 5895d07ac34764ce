// Each script text declares exactly the functions its handler dispatches, and registers.
#include "ExtensionPage.h"

#include "extensions/JsExtHandler.h"
#include "extensions/LoginPageJsExtHandler.h"
#include "extensions/MacMeetingPageJsExtHandler.h"
#include "extensions/PalettePanelJsExtHandler.h"

#include <set>

namespace {
struct ScriptCase {
  const char* extension;
  const char* resource;
  CefRefPtr<CJsExtHandler> handler;
};

std::vector<ScriptCase> scriptCases() {
  return {
      {"loginPage", "LoginExtension.js", new CLoginPageJsExtHandler},
      {"meetingPage", "MeetingExtension.js", new MacMeetingPageJsExtHandler},
      {"PalettePanel", "PalettePanel.js", CPalettePanelJsExtHandler::createPalettePanelJsExtHandler(nullptr)},
  };
}
}  // namespace

class ScriptTextsTest : public ExtensionPage {};

TEST_F(ScriptTextsTest, DeclaredNativesAreTheHandlersFunctions) {
  for (const auto& c : scriptCases()) {
    const std::string code = resourceText(c.resource);
    ASSERT_FALSE(code.empty()) << c.resource;
    auto declared = declaredNatives(code);
    EXPECT_EQ(std::set<std::string>(declared.begin(), declared.end()).size(), declared.size()) << c.resource;
    EXPECT_EQ(declared, c.handler->functionNames()) << c.resource;
  }
}

TEST_F(ScriptTextsTest, EveryExtensionRegistersAndItsFunctionsAreReachable) {
  std::vector<TExtensionUnderTest> extensions;
  auto cases = scriptCases();
  for (const auto& c : cases) extensions.push_back({c.extension, c.resource, c.handler});
  start(extensions);
  auto registered = engine->RegisteredExtensions(browserId);
  for (const auto& c : cases) {
    EXPECT_NE(std::find(registered.begin(), registered.end(), c.extension), registered.end()) << c.extension;
    for (const auto& name : c.handler->functionNames()) {
      EXPECT_EQ(eval(std::string("typeof quenthApp.") + c.extension + "." + name), "string \"function\"")
          << c.extension << "." << name;
    }
  }
}
