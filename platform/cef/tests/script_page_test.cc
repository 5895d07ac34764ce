// Page scripts in the in-process engine: a test extension's native functions called from a page
// with every kind of value, callbacks from other threads, errors reaching the console, timers on
// the fake clock, navigations that end a page's callbacks, and the limits of untrusted script.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cef_testing/cef_testing.h"
#include "include/cef_app.h"
#include "include/cef_client.h"
#include "include/cef_v8.h"
#include "include/wrapper/cef_extension_origins.h"
#include "src/task_queue.h"

namespace {

using cef_testing::CannedResponse;
using cef_testing::InProcessEngine;

struct Console {
  cef_log_severity_t level;
  std::string message;
  std::string source;
  int line;
};

class Client : public CefClient, public CefDisplayHandler, public CefLifeSpanHandler {
 public:
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
  bool OnConsoleMessage(CefRefPtr<CefBrowser>, cef_log_severity_t level, const CefString& message,
                        const CefString& source, int line) override {
    EXPECT_TRUE(CefCurrentlyOn(TID_UI));
    console.push_back(Console{level, message.ToString(), source.ToString(), line});
    return false;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const Console& c : console) out.push_back(c.message);
    return out;
  }
  CefRefPtr<CefBrowser> browser;
  std::vector<Console> console;
  IMPLEMENT_REFCOUNTING(Client);
};

// The natives of the extension "probe".
class Probe : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override {
    const std::string n = name.ToString();
    on_renderer_thread = on_renderer_thread && CefCurrentlyOn(TID_RENDERER);
    if (n == "report") {
      reports.push_back(args.empty() ? "(nothing)" : args[0]->GetStringValue().ToString());
    } else if (n == "echo") {
      retval = args.empty() ? CefV8Value::CreateUndefined() : args[0];
    } else if (n == "kinds") {
      retval = CefV8Value::CreateString(Describe(args));
    } else if (n == "make") {
      retval = Make(args.empty() ? std::string() : args[0]->GetStringValue().ToString());
    } else if (n == "register") {
      runner = CefTaskRunner::GetForCurrentThread();
      context = CefV8Context::GetCurrentContext();
      callback = args.empty() ? nullptr : args[0];
      retval = CefV8Value::CreateBool(callback && callback->IsFunction());
    } else if (n == "fail") {
      exception = "native failure";
    } else {
      return false;
    }
    return true;
  }

  // Calls the registered callback as an extension handler does: from another thread, through
  // the task runner kept with it, inside its context.
  void PostEvent(CefV8ValueList (*arguments)()) {
    CefRefPtr<CefTaskRunner> r = runner;
    CefRefPtr<CefV8Context> c = context;
    CefRefPtr<CefV8Value> f = callback;
    std::thread worker([r, c, f, arguments] {
      r->PostTask(cef_internal::MakeTask([c, f, arguments] {
        if (!c->Enter()) return;  // the page is gone: nothing is called
        f->ExecuteFunction(nullptr, arguments());
        c->Exit();
      }));
    });
    worker.join();
  }

  std::vector<std::string> reports;
  bool on_renderer_thread = true;
  CefRefPtr<CefTaskRunner> runner;
  CefRefPtr<CefV8Context> context;
  CefRefPtr<CefV8Value> callback;

 private:
  static std::string Describe(const CefV8ValueList& args) {
    std::string out;
    for (const auto& v : args) {
      if (!out.empty()) out += ' ';
      if (v->IsInt()) {
        out += "int:" + std::to_string(v->GetIntValue());
      } else if (v->IsUInt()) {
        out += "uint:" + std::to_string(v->GetUIntValue());
      } else if (v->IsDouble()) {
        out += "double:" + std::to_string(v->GetDoubleValue());
      } else if (v->IsString()) {
        out += "string:" + v->GetStringValue().ToString() + "/" + std::to_string(v->GetStringValue().length());
      } else if (v->IsBool()) {
        out += std::string("bool:") + (v->GetBoolValue() ? "true" : "false");
      } else if (v->IsNull()) {
        out += "null";
      } else if (v->IsUndefined()) {
        out += "undefined";
      } else if (v->IsArrayBuffer()) {
        const auto* bytes = static_cast<const unsigned char*>(v->GetArrayBufferData());
        int sum = 0;
        for (std::size_t i = 0; i < v->GetArrayBufferByteLength(); ++i) sum += bytes[i];
        out += "buffer:" + std::to_string(v->GetArrayBufferByteLength()) + "/" + std::to_string(sum);
      } else if (v->IsFunction()) {
        CefRefPtr<CefV8Value> r = v->ExecuteFunction(nullptr, {CefV8Value::CreateInt(20)});
        out += "function:" + v->GetFunctionName().ToString() + "=" + (r ? std::to_string(r->GetIntValue()) : "?");
      } else if (v->IsArray()) {
        out += "array:" + std::to_string(v->GetArrayLength()) + "/" + v->GetValue(1)->GetStringValue().ToString();
      } else if (v->IsObject()) {
        std::vector<CefString> keys;
        v->GetKeys(keys);
        out += "object:";
        for (const CefString& k : keys) out += k.ToString() + "=" + std::to_string(v->GetValue(k)->GetIntValue()) + ",";
      }
    }
    return out;
  }

  CefRefPtr<CefV8Value> Make(const std::string& kind) {
    if (kind == "int") return CefV8Value::CreateInt(-5);
    if (kind == "uint") return CefV8Value::CreateUInt(4000000000u);
    if (kind == "double") return CefV8Value::CreateDouble(0.25);
    if (kind == "string") return CefV8Value::CreateString(u"h\u00e9llo \U0001F600");
    if (kind == "bool") return CefV8Value::CreateBool(true);
    if (kind == "null") return CefV8Value::CreateNull();
    if (kind == "object") {
      CefRefPtr<CefV8Value> o = CefV8Value::CreateObject(nullptr, nullptr);
      o->SetValue("fixed", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_READONLY);
      o->SetValue("hidden", CefV8Value::CreateInt(2), V8_PROPERTY_ATTRIBUTE_DONTENUM);
      o->SetValue("plain", CefV8Value::CreateInt(3), V8_PROPERTY_ATTRIBUTE_NONE);
      return o;
    }
    if (kind == "array") {
      CefRefPtr<CefV8Value> a = CefV8Value::CreateArray(3);
      a->SetValue(0, CefV8Value::CreateString("a"));
      a->SetValue(2, CefV8Value::CreateString("c"));
      return a;
    }
    if (kind == "function") return CefV8Value::CreateFunction("twice", this);
    if (kind == "buffer") {
      unsigned char bytes[] = {1, 2, 3, 250};
      return CefV8Value::CreateArrayBufferWithCopy(bytes, sizeof bytes);
    }
    return nullptr;
  }
  IMPLEMENT_REFCOUNTING(Probe);
};

constexpr char kProbeExtension[] =
    "var probe = {};\n"
    "(function() {\n"
    "  native function echo(value);\n"
    "  probe.echo = function(value) { return echo(value); };\n"
    "})();\n";

class RendererApp : public CefApp, public CefRenderProcessHandler {
 public:
  RendererApp(CefRefPtr<Probe> probe, CefExtensionOriginFilter filter) : probe_(probe), filter_(std::move(filter)) {}
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnWebKitInitialized() override {
    CefRegisterExtension("probe", std::string(kProbeExtension) +
                                      "native function report(); native function kinds(); native function make();"
                                      " native function register(); native function fail(); native function twice();",
                         probe_);
    if (filter_) EXPECT_TRUE(CefSetExtensionOriginFilter(filter_));
  }

 private:
  CefRefPtr<Probe> probe_;
  CefExtensionOriginFilter filter_;
  IMPLEMENT_REFCOUNTING(RendererApp);
};

class BrowserApp : public CefApp, public CefBrowserProcessHandler {
 public:
  BrowserApp(CefRefPtr<Client> client, std::vector<std::string> switches) : client_(client), switches_(switches) {}
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnContextInitialized() override {
    CefBrowserHost::CreateBrowser(CefWindowInfo(), client_, kPage, CefBrowserSettings(), nullptr, nullptr);
  }
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) override {
    for (const std::string& s : switches_) {
      const auto eq = s.find('=');
      command_line->AppendSwitchWithValue(s.substr(0, eq), s.substr(eq + 1));
    }
  }
  static constexpr char kPage[] = "http://127.0.0.1:8123/page.html";

 private:
  CefRefPtr<Client> client_;
  std::vector<std::string> switches_;
  IMPLEMENT_REFCOUNTING(BrowserApp);
};

// An engine whose one browser shows `html` at BrowserApp::kPage.
struct Page {
  explicit Page(const std::string& html, std::vector<std::string> switches = {},
                CefExtensionOriginFilter filter = nullptr) {
    cef_testing::InProcessOptions options;
    options.browser_app = new BrowserApp(client, std::move(switches));
    options.renderer_app_factory = [this, filter] { return new RendererApp(probe, filter); };
    engine = std::make_unique<InProcessEngine>(options);
    Serve(BrowserApp::kPage, html);
    engine->RunUntilIdle();
  }
  void Serve(const std::string& url, const std::string& body, int status = 200, const std::string& type = "text/html") {
    CannedResponse r;
    r.status = status;
    r.body = body;
    r.mime_type = type;
    engine->SetResponse(url, r);
  }
  void Load(const std::string& url) {
    client->browser->GetMainFrame()->LoadURL(url);
    engine->RunUntilIdle();
  }
  void Run(const std::string& code) {
    client->browser->GetMainFrame()->ExecuteJavaScript(code, "http://127.0.0.1:8123/injected.js", 1);
    engine->RunUntilIdle();
  }

  CefRefPtr<Client> client = new Client();
  CefRefPtr<Probe> probe = new Probe();
  std::unique_ptr<InProcessEngine> engine;
};

TEST(PageScripts, ValuesOfEveryKindCrossIntoNativeFunctionsAndBack) {
  Page page(
      "<html><script>\n"
      "var q = quenthApp.probe;\n"
      "q.report(q.kinds(7, 4000000000, 0.5, 'h\\u00e9', true, null, undefined, {b: 2, a: 1, 3: 4}, ['x', 'y'],\n"
      "    function double(n) { return 2 * n; }, new Uint8Array([1, 2, 250]).buffer));\n"
      "var got = [];\n"
      "['int', 'uint', 'double', 'string', 'bool', 'null'].forEach(function(k) {\n"
      "  var v = q.make(k); got.push(k + '=' + typeof v + ':' + v + (typeof v === 'string' ? '/' + v.length : ''));\n"
      "});\n"
      "q.report(got.join(' '));\n"
      "var o = q.make('object'); o.fixed = 9; o.plain = 8;\n"
      "q.report(Object.keys(o).join() + ' ' + o.fixed + ' ' + o.hidden + ' ' + o.plain);\n"
      "var a = q.make('array'); q.report(a.length + ':' + a.join('-') + ':' + (1 in a));\n"
      "var f = q.make('function'); q.report(typeof f + ' ' + f.name);\n"
      "var b = new Uint8Array(q.make('buffer')); q.report(b.length + ':' + b[3]);\n"
      "var same = {}; q.report(String(q.echo(same) === same) + ' ' + String(probe.echo(same) === same));\n"
      "</script></html>");
  const std::vector<std::string> expected = {
      "int:7 uint:4000000000 double:0.500000 string:h\u00e9/2 bool:true null undefined object:3=4,b=2,a=1, "
      "array:2/y function:double=40 buffer:3/253",
      "int=number:-5 uint=number:4000000000 double=number:0.25 string=string:h\u00e9llo \U0001F600/8 "
      "bool=boolean:true null=object:null",
      "fixed,plain 1 2 8",
      "3:a--c:false",
      "function twice",
      "4:250",
      "true true",
  };
  EXPECT_EQ(page.probe->reports, expected);
  EXPECT_TRUE(page.probe->on_renderer_thread);
  EXPECT_TRUE(page.client->console.empty()) << page.client->console.at(0).message;
}

TEST(PageScripts, ScriptsRunInDocumentOrderWithTheirFilesAndTheTitle) {
  Page page("", {});
  page.Serve("http://127.0.0.1:8123/order.html",
             "<html><head><title> The\n  order </title>\n"
             "<script>quenthApp.probe.report('1 inline ' + document.title);</script>\n"
             "<script src=\"lib/two.js\"></script>\n"
             "<script src='/three.js' defer></script>\n"
             "<script type=\"text/template\">quenthApp.probe.report('never');</script>\n"
             "<!-- <script>quenthApp.probe.report('commented');</script> -->\n"
             "<textarea><script>quenthApp.probe.report('text');</script></textarea>\n"
             "<script src=\"missing.js\"></script>\n"
             "</head><body><SCRIPT>quenthApp.probe.report('4 inline ' + document.URL)</SCRIPT></body></html>");
  page.Serve("http://127.0.0.1:8123/lib/two.js", "quenthApp.probe.report('2 file');", 200, "application/javascript");
  page.Serve("http://127.0.0.1:8123/three.js", "quenthApp.probe.report('5 deferred');", 200,
             "application/javascript");
  page.Serve("http://127.0.0.1:8123/missing.js", "gone", 404, "text/html");
  page.Load("http://127.0.0.1:8123/order.html");
  EXPECT_EQ(page.probe->reports,
            (std::vector<std::string>{"1 inline The order", "2 file", "4 inline http://127.0.0.1:8123/order.html",
                                      "5 deferred"}));
  ASSERT_EQ(page.client->console.size(), 1u);
  EXPECT_EQ(page.client->console[0].message, "Failed to load resource: the server responded with a status of 404");
  EXPECT_EQ(page.client->console[0].source, "http://127.0.0.1:8123/missing.js");
}

TEST(PageScripts, ErrorsReachTheConsoleOnceWithTheirLineAndThePageGoesOn) {
  Page page(
      "<html>\n<script>\n"
      "console.log('hello', 1, {x: 1});\n"
      "console.warn('careful');\n"
      "try { quenthApp.probe.fail(); } catch (e) { quenthApp.probe.report('caught ' + e.message); }\n"
      "quenthApp.probe.fail();\n"
      "quenthApp.probe.report('not reached');\n"
      "</script>\n<script>quenthApp.probe.report('next script');\n"
      "throw new Error('boom');</script>\n"
      "<script>var x = ;</script></html>");
  EXPECT_EQ(page.probe->reports, (std::vector<std::string>{"caught native failure", "next script"}));
  const std::string url = BrowserApp::kPage;
  ASSERT_EQ(page.client->console.size(), 5u);
  const Console expected[] = {
      {LOGSEVERITY_INFO, "hello 1 [object Object]", url, 3},
      {LOGSEVERITY_WARNING, "careful", url, 4},
      {LOGSEVERITY_ERROR, "Uncaught Error: native failure", url, 6},
      {LOGSEVERITY_ERROR, "Uncaught Error: boom", url, 10},
      {LOGSEVERITY_ERROR, "", url, 11},
  };
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(page.client->console[i].level, expected[i].level);
    if (!expected[i].message.empty()) EXPECT_EQ(page.client->console[i].message, expected[i].message);
    EXPECT_EQ(page.client->console[i].source, expected[i].source);
    EXPECT_EQ(page.client->console[i].line, expected[i].line);
  }
  EXPECT_EQ(page.client->console[4].message.rfind("Uncaught SyntaxError", 0), 0u) << page.client->console[4].message;

  // Scripts the browser runs in the page go the same way.
  page.client->console.clear();
  page.Run("quenthApp.probe.report(document.title + window.document.URL);\nnull.x;");
  EXPECT_EQ(page.probe->reports.back(), BrowserApp::kPage);
  ASSERT_EQ(page.client->console.size(), 1u);
  EXPECT_EQ(page.client->console[0].source, "http://127.0.0.1:8123/injected.js");
  EXPECT_EQ(page.client->console[0].line, 2);
}

CefV8ValueList Numbers() {
  unsigned char bytes[1024];
  for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i);
  return {CefV8Value::CreateInt(41), CefV8Value::CreateArrayBufferWithCopy(bytes, sizeof bytes)};
}

TEST(PageScripts, CallbacksFromOtherThreadsRunOnTheRendererAndTheirErrorsAreReportedOnce) {
  Page page(
      "<html><script>\n"
      "var calls = 0;\n"
      "quenthApp.probe.register(function(n, buffer) {\n"
      "  var bytes = new Uint8Array(buffer);\n"
      "  quenthApp.probe.report((n + 1) + ' ' + bytes.length + ' ' + bytes[1023]);\n"
      "  if (++calls == 2) throw new TypeError('second call');\n"
      "});\n"
      "</script></html>");
  ASSERT_TRUE(page.probe->callback);
  for (int i = 0; i < 3; ++i) {
    page.probe->PostEvent(&Numbers);
    page.engine->RunUntilIdle();
  }
  EXPECT_EQ(page.probe->reports, (std::vector<std::string>{"42 1024 255", "42 1024 255", "42 1024 255"}));
  EXPECT_TRUE(page.probe->on_renderer_thread);
  EXPECT_EQ(page.client->Messages(), (std::vector<std::string>{"Uncaught TypeError: second call"}));
  EXPECT_EQ(page.client->console.at(0).line, 6);
}

TEST(PageScripts, TimersRunOnTheFakeClockAndStopWithClearing) {
  Page page(
      "<html><script>\n"
      "var r = quenthApp.probe.report;\n"
      "setTimeout(function(a, b) { r('once ' + a + b); }, 100, 'x', 'y');\n"
      "var ticks = 0;\n"
      "var id = setInterval(function() { r('tick ' + (++ticks)); if (ticks == 3) clearInterval(id); }, 40);\n"
      "var gone = setTimeout(function() { r('cleared'); }, 10); clearTimeout(gone);\n"
      "setTimeout(function() { throw new Error('in a timer'); }, 5);\n"
      "setTimeout(\"r('code ' + ticks)\", 200);\n"
      "</script></html>");
  EXPECT_TRUE(page.probe->reports.empty());
  // The clock moves in steps: a timer that is due runs, and the timers it sets count from then.
  const struct {
    int64_t step;
    std::vector<std::string> reports;
  } steps[] = {
      {39, {}},
      {1, {"tick 1"}},
      {40, {"tick 1", "tick 2"}},
      {20, {"tick 1", "tick 2", "once xy"}},
      {20, {"tick 1", "tick 2", "once xy", "tick 3"}},
      {1000, {"tick 1", "tick 2", "once xy", "tick 3", "code 3"}},
  };
  for (const auto& s : steps) {
    page.engine->AdvanceClock(s.step);
    EXPECT_EQ(page.probe->reports, s.reports) << "at " << page.engine->NowMs();
  }
  EXPECT_EQ(page.client->Messages(), (std::vector<std::string>{"Uncaught Error: in a timer"}));
}

TEST(PageScripts, ANavigationEndsThePageWithItsCallbacksAndTimers) {
  Page page(
      "<html><script>\n"
      "quenthApp.probe.register(function() { quenthApp.probe.report('old page'); });\n"
      "setTimeout(function() { quenthApp.probe.report('old timer'); }, 50);\n"
      "</script></html>");
  CefRefPtr<CefV8Context> old_context = page.probe->context;
  CefRefPtr<CefV8Value> old_callback = page.probe->callback;
  page.Serve("http://127.0.0.1:8123/next.html", "<html><script>quenthApp.probe.report('new page');</script></html>");
  page.Load("http://127.0.0.1:8123/next.html");
  EXPECT_FALSE(old_context->IsValid());
  page.probe->PostEvent(&Numbers);
  page.engine->AdvanceClock(100);
  page.engine->RunOnRenderer([&] { EXPECT_FALSE(old_callback->ExecuteFunction(nullptr, {})); });
  EXPECT_FALSE(old_callback->IsValid());
  EXPECT_EQ(page.probe->reports, (std::vector<std::string>{"new page"}));
}

TEST(PageScripts, OnlyDocumentsOfOriginsTheFilterAcceptsGetTheExtensions) {
  // The filter sees each new document's origin, the final one after a redirect.
  std::vector<std::string> asked;
  const std::string page = "<html><script>console.log(document.URL + ' ' + typeof quenthApp);</script></html>";
  Page p(page, {}, [&asked](const std::string& origin) {
    asked.push_back(origin);
    return origin == "http://127.0.0.1:8123" || origin == "https://trusted.example";
  });
  struct Row {
    std::string url;
    std::string origin;
  };
  const Row rows[] = {
      {"http://localhost:8123/a.html", "http://localhost:8123"},
      {"HTTP://127.0.0.1:80/b.html", "http://127.0.0.1"},
      {"https://TRUSTED.example:443/c.html?q#f", "https://trusted.example"},
      {"https://trusted.example:8443/d.html", "https://trusted.example:8443"},
      {"http://user@127.0.0.1:8123/e.html", "http://127.0.0.1:8123"},
      {"http://127.0.0.1:8123@other.example/f.html", "http://other.example"},
      {"http://[::1]:8123/g.html", "http://[::1]:8123"},
  };
  for (const Row& row : rows) {
    p.Serve(row.url, page);
    p.Load(row.url);
  }
  CannedResponse away;
  away.status = 302;
  away.headers.emplace("Location", "http://127.0.0.1:9/away.html");
  p.engine->SetResponse("http://127.0.0.1:8123/redirect", away);
  p.Serve("http://127.0.0.1:9/away.html", page);
  p.Load("http://127.0.0.1:8123/redirect");
  std::vector<std::string> expected_origins = {"null", "http://127.0.0.1:8123"};
  for (const Row& row : rows) expected_origins.push_back(row.origin);
  expected_origins.push_back("http://127.0.0.1:9");
  EXPECT_EQ(asked, expected_origins);
  EXPECT_EQ(p.client->Messages(), (std::vector<std::string>{
                                      "http://127.0.0.1:8123/page.html object",
                                      "http://localhost:8123/a.html undefined",
                                      "HTTP://127.0.0.1:80/b.html undefined",
                                      "https://TRUSTED.example:443/c.html?q#f object",
                                      "https://trusted.example:8443/d.html undefined",
                                      "http://user@127.0.0.1:8123/e.html object",
                                      "http://127.0.0.1:8123@other.example/f.html undefined",
                                      "http://[::1]:8123/g.html undefined",
                                      "http://127.0.0.1:9/away.html undefined",
                                  }));
}

TEST(PageScripts, ScriptsThatRunTooLongAreStoppedAndThePageGoesOn) {
  Page page(
      "<html><script>quenthApp.probe.report('before'); for (;;) {}</script>\n"
      "<script>try { for (;;) {} } catch (e) { for (;;) {} }</script>\n"
      "<script>quenthApp.probe.report('after');</script></html>",
      {"script-time-limit-ms=200"});
  EXPECT_EQ(page.probe->reports, (std::vector<std::string>{"before", "after"}));
  const std::string stopped =
      "Uncaught RangeError: execution timeout: the script ran for more than 200 ms and was stopped";
  EXPECT_EQ(page.client->Messages(), (std::vector<std::string>{stopped, stopped}));
}

TEST(PageScripts, ScriptsThatTakeTooMuchMemoryOrStackFailWithoutEndingTheRenderer) {
  Page page(
      "<html><script>\n"
      "(function() { var a = []; for (;;) a.push(new ArrayBuffer(1 << 20)); })();\n"
      "</script>\n<script>(function f(n) { return 1 + f(n + 1); })(0);</script>\n"
      "<script>JSON.parse(new Array(100000).join('['));</script>\n"
      "<script>quenthApp.probe.report('still here');</script></html>",
      {"script-heap-limit-mb=16"});
  EXPECT_EQ(page.probe->reports, (std::vector<std::string>{"still here"}));
  EXPECT_EQ(page.client->Messages(),
            (std::vector<std::string>{"Uncaught Error: alloc failed", "Uncaught RangeError: callstack limit",
                                      "Uncaught RangeError: decode recursion limit"}));
}

}  // namespace
