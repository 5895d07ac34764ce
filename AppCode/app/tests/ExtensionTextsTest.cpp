// The extension texts the application ships against the handlers they are registered with: each
// `native function` a text declares is dispatched by its handler, and each function a handler
// dispatches is declared by one of its extensions' texts. No page runs here: the handlers are read
// in the renderer half of the in-process engine; pages calling the natives run in
// ExtensionTextsPageTest on WebKit.
#include "ExtensionTexts.h"
#include "app/testing/EngineFixture.h"

#include "app/ExtensionTable.h"
#include "extensions/DemoMeetingJsExtHandler.h"
#include "extensions/JsExtHandler.h"

#include <filesystem>
#include <map>
#include <set>

namespace {
// Every extension of the table must have its text.
constexpr bool kRequireAllTexts = true;

const std::filesystem::path kResources = QUENTH_APP_RESOURCES;
}  // namespace

class ExtensionTextsTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    for (const auto& row : kExtensionTable) {
      const auto source = kResources / std::string(row.resource);
      if (std::filesystem::exists(source)) std::filesystem::copy_file(source, bundle.resourceDir() / row.resource);
    }
    start();
    id = mainBrowser()->GetIdentifier();
    app = rendererApp(id);
    ASSERT_NE(app, nullptr);
  }
  int id = 0;
  MacQuenthApp* app = nullptr;
};

TEST_F(ExtensionTextsTest, DeclaredNativesAndDispatchedFunctionsMatchBothWays) {
  const auto registered = engine->RegisteredExtensions(id);
  struct HandlerTexts {
    std::set<std::string> declared;
    bool allTexts = true;
    std::string extensions;
  };
  std::map<CJsExtHandler*, HandlerTexts> handlers;
  size_t checked = 0;
  for (const auto& row : kExtensionTable) {
    const std::string name(row.name);
    SCOPED_TRACE(name);
    CefRefPtr<CJsExtHandler> handler = app->extensionHandler(name);
    ASSERT_TRUE(handler);
    HandlerTexts& texts = handlers[handler.get()];
    texts.extensions += name + " ";
    if (!std::filesystem::exists(kResources / std::string(row.resource))) {
      EXPECT_FALSE(kRequireAllTexts) << row.resource << " is missing";
      texts.allTexts = false;
      continue;
    }
    ASSERT_NE(std::find(registered.begin(), registered.end(), name), registered.end());
    const auto declared = declaredNatives(engine->ExtensionCode(id, name));
    EXPECT_FALSE(declared.empty());
    const auto dispatched = handler->functionNames();
    for (const auto& native : declared) {
      EXPECT_NE(std::find(dispatched.begin(), dispatched.end(), native), dispatched.end())
          << native << " is declared but not dispatched";
      texts.declared.insert(native);
    }
    ++checked;
  }
  EXPECT_GT(checked, 0u);
  for (const auto& [handler, texts] : handlers) {
    if (!texts.allTexts) continue;
    SCOPED_TRACE(texts.extensions);
    for (const auto& function : handler->functionNames()) {
      EXPECT_TRUE(texts.declared.count(function)) << function << " is dispatched but no text declares it";
    }
  }
}

TEST(DemoMeetingExtensionText, DeclaresExactlyWhatItsHandlerDispatches) {
  const auto path = kResources / std::string(kDemoMeetingExtension.resource);
  ASSERT_TRUE(std::filesystem::exists(path));
  auto declared = declaredNatives(TestBundle::readFile(path));
  CefRefPtr<CDemoMeetingJsExtHandler> handler(new CDemoMeetingJsExtHandler(nullptr));
  auto dispatched = handler->functionNames();
  std::sort(declared.begin(), declared.end());
  std::sort(dispatched.begin(), dispatched.end());
  EXPECT_EQ(declared, dispatched);
}
