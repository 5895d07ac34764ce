#include "PageFixture.h"

#include "testpeers/waitfor.h"

#include "app_base/Logger.h"
#include "app_services/CefHelper.h"
#include "cef_testing/browser_opener.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace pagetest {
namespace {

constexpr char kPageUrl[] = "http://127.0.0.1:1/page.html";

class CRendererApp : public CefApp, public CefRenderProcessHandler {
 public:
  explicit CRendererApp(std::vector<TExtension> extensions) : extensions_(std::move(extensions)) {}
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnWebKitInitialized() override {
    for (const auto& e : extensions_) CefRegisterExtension(e.name, e.code, e.handler.get());
  }

 private:
  std::vector<TExtension> extensions_;
  IMPLEMENT_REFCOUNTING(CRendererApp);
};

}  // namespace

std::string resourceText(const std::string& name) {
  std::ifstream in(std::string(QUENTH_APP_RESOURCES) + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Json::Value jsonOf(const std::string& text) {
  Json::Value value;
  std::istringstream(text) >> value;
  return value;
}

std::set<std::string> declaredNatives(const std::string& code) {
  static const std::regex declaration(R"(native\s+function\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\()");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(code.begin(), code.end(), declaration); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1].str());
  }
  return names;
}

CProbe::CProbe() {
  addFunction("report", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    Json::Value value;
    if (auto v = args.at(0); v && !v->IsUndefined()) value = CefHelper::Cef2JSON(v);
    std::lock_guard lock(mutex_);
    reports_.push_back(value);
    retval = CefV8Value::CreateBool(true);
  });
}

std::vector<Json::Value> CProbe::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

size_t CProbe::count() const {
  std::lock_guard lock(mutex_);
  return reports_.size();
}

void CProbe::clear() {
  std::lock_guard lock(mutex_);
  reports_.clear();
}

void PageFixture::startPage(std::vector<TExtension> extensions) {
  const auto logs = bundle.root() / "logs";
  std::filesystem::create_directories(logs);
  bundle.writeCfg("[Logging]\nlocation = " + logs.string() + "\n" + extraCfg());
  ASSERT_TRUE(CLogger::initLogging(0));
  extensions.push_back({"probe", "native function report(value);", probe});
  cef_testing::InProcessOptions options;
  options.browser_app = new cef_testing::BrowserOpener(kPageUrl);
  options.renderer_app_factory = [extensions] { return CefRefPtr<CefApp>(new CRendererApp(extensions)); };
  engine = std::make_unique<cef_testing::InProcessEngine>(options);
  cef_testing::CannedResponse page;
  page.body = "<html></html>";
  engine->SetResponse(kPageUrl, page);
  engine->RunUntilIdle();
  ASSERT_FALSE(engine->Browsers().empty());
  browserId = engine->Browsers().front()->GetIdentifier();
}

void PageFixture::TearDown() {
  engine.reset();
  CLogger::deInitLogging();
}

std::string PageFixture::logText() const {
  CLogger::flushLog();
  return TestBundle::readFile(bundle.root() / "logs" / "velnorquenthapp.log");
}

void PageFixture::run(const std::string& code) {
  engine->RunOnRenderer([&] { engine->RendererBrowser(browserId)->GetMainFrame()->ExecuteJavaScript(code, kPageUrl, 1); });
  engine->RunUntilIdle();
}

Json::Value PageFixture::eval(const std::string& expression) {
  const size_t before = probe->count();
  run("quenthApp.probe.report(" + expression + ");");
  const auto reports = probe->reports();
  EXPECT_EQ(reports.size(), before + 1) << expression;
  return reports.size() > before ? reports.back() : Json::Value();
}

bool PageFixture::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return quenth::testpeers::PollUntil(
      [&] {
        if (done()) return true;
        engine->RunUntilIdle(50);
        return done();
      },
      timeout, std::chrono::milliseconds(1));
}

cef_testing::NativeCallResult PageFixture::call(const std::string& name, const CefV8ValueList& args) {
  return engine->CallNativeFunction(browserId, name, args);
}

}  // namespace pagetest
