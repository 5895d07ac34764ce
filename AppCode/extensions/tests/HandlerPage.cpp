#include "HandlerPage.h"

#include "app_base/Logger.h"
#include "cef_testing/browser_opener.h"
#include "mac/NSURLCredentialStorage.h"

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"

#include <filesystem>
#include <regex>

bool PageProbe::Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                        CefRefPtr<CefV8Value>&, CefString&) {
  std::string text;
  if (!arguments.empty() && arguments[0] && arguments[0]->IsString()) text = arguments[0]->GetStringValue().ToString();
  reports.push_back(text);
  return false;
}

bool RecordingBrowserClient::OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_process_id_t,
                                                      CefRefPtr<CefProcessMessage> message) {
  messages.push_back({message->GetName().ToString(), message->GetArgumentList()->Copy()});
  return true;
}

namespace {
class RendererApp : public CefApp, public CefRenderProcessHandler {
 public:
  RendererApp(std::vector<TExtensionUnderTest> extensions, CefRefPtr<CefV8Handler> probe)
      : extensions_(std::move(extensions)), probe_(probe) {}
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnWebKitInitialized() override {
    for (const auto& e : extensions_) CefRegisterExtension(e.name, HandlerPage::resourceText(e.resource), e.handler);
    CefRegisterExtension("probe", "native function report();", probe_);
  }

 private:
  std::vector<TExtensionUnderTest> extensions_;
  CefRefPtr<CefV8Handler> probe_;
  IMPLEMENT_REFCOUNTING(RendererApp);
};
}  // namespace

void HandlerPage::SetUp() {
  std::filesystem::path logDir = bundle.root() / "logs";
  std::filesystem::create_directories(logDir);
  bundle.writeCfg("[Logging]\nlocation = " + logDir.string() + "\n");
  // The credential store of the test, never the user's.
  NSURLCredentialStorage::setStoreFileForTesting(bundle.root() / "keychain");
  ASSERT_TRUE(CLogger::initLogging(0));
}

void HandlerPage::TearDown() {
  engine.reset();
  extensions_.clear();  // the test's own references are then the last
  CLogger::deInitLogging();
  NSURLCredentialStorage::setStoreFileForTesting({});
}

void HandlerPage::start(std::vector<TExtensionUnderTest> extensions, const std::string& body) {
  extensions_ = std::move(extensions);
  probe_ = new PageProbe;
  client_ = new RecordingBrowserClient;
  cef_testing::InProcessOptions options;
  options.browser_app = new cef_testing::BrowserOpener(HandlerPage::kPageUrl, client_);
  options.renderer_app_factory = [this] { return CefRefPtr<CefApp>(new RendererApp(extensions_, probe_)); };
  engine = std::make_unique<cef_testing::InProcessEngine>(options);
  cef_testing::CannedResponse page;
  page.body = body;
  engine->SetResponse(kPageUrl, page);
  engine->RunUntilIdle();
  ASSERT_FALSE(engine->Browsers().empty());
  browserId = engine->Browsers().front()->GetIdentifier();
}

void HandlerPage::run(const std::string& code) {
  engine->RunOnUI([&] { engine->Browsers().front()->GetMainFrame()->ExecuteJavaScript(code, kPageUrl, 1); });
  engine->RunUntilIdle();
}

std::string HandlerPage::eval(const std::string& expression) {
  const size_t before = probe_->reports.size();
  run("(function () { var r = (" + expression + "); quenthApp.probe.report(typeof r + ' ' + JSON.stringify(r)); })();");
  return probe_->reports.size() > before ? probe_->reports.back() : std::string();
}

std::vector<std::string> HandlerPage::reports() const { return probe_->reports; }
void HandlerPage::clearReports() { probe_->reports.clear(); }

std::vector<TReceivedMessage> HandlerPage::received() const { return client_->messages; }

std::vector<TReceivedMessage> HandlerPage::received(const std::string& name) const {
  return messagesNamed(client_->messages, name);
}

std::vector<std::string> HandlerPage::receivedNames() const { return messageNames(client_->messages); }

void HandlerPage::clearReceived() { client_->messages.clear(); }

std::string HandlerPage::logText() const {
  CLogger::flushLog();
  return TestBundle::readFile(bundle.root() / "logs" / "velnorquenthapp.log");
}

std::string HandlerPage::resourceText(const std::string& name) {
  return TestBundle::readFile(std::filesystem::path(QUENTH_APP_RESOURCES) / name);
}

std::vector<std::string> HandlerPage::declaredNatives(const std::string& code) {
  static const std::regex kDeclaration(R"(native\s+function\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\()");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(code.begin(), code.end(), kDeclaration); it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1].str());
  }
  return names;
}
