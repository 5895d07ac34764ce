// Script values as handles on a context's heap: where and how long they can be used, identity,
// values of their own copied in, and which errors reach the console.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "include/cef_v8.h"
#include "src/v8_context.h"

namespace cef_internal {
namespace {

struct Script {
  Script() {
    context = new V8ContextImpl(nullptr, ScriptLimits(), [this](const ConsoleLine& line) {
      console.push_back(line.message + " @" + std::to_string(line.line));
    });
    EXPECT_TRUE(context->Enter());
  }
  ~Script() {
    context->Exit();
    context->Invalidate();
  }
  void Run(const std::string& code) { context->Evaluate(CefString(code).ToString16(), "test.js", 1); }
  CefRefPtr<CefV8Value> Global(const std::string& name) { return context->GetGlobal()->GetValue(name); }

  CefRefPtr<V8ContextImpl> context;
  std::vector<std::string> console;
};

TEST(ScriptValues, HandlesWorkOnlyOnTheirThreadAndWhileTheirDocumentLives) {
  Script s;
  s.Run("var thing = {a: 1, f: function() { return 5; }};");
  CefRefPtr<CefV8Value> thing = s.Global("thing");
  CefRefPtr<CefV8Value> f = thing->GetValue("f");
  ASSERT_TRUE(thing && thing->IsValid() && f->IsFunction());
  std::thread other([thing, f]() mutable {
    EXPECT_FALSE(thing->IsValid());
    EXPECT_FALSE(thing->GetValue("a"));
    EXPECT_FALSE(f->ExecuteFunction(nullptr, {}));
    thing = nullptr;  // let go of here: the heap drops the value at its next call
  });
  other.join();
  EXPECT_EQ(f->ExecuteFunction(nullptr, {})->GetIntValue(), 5);
  s.context->Invalidate();
  EXPECT_FALSE(f->IsValid());
  EXPECT_FALSE(f->ExecuteFunction(nullptr, {}));
  EXPECT_FALSE(s.context->GetGlobal());
}

TEST(ScriptValues, AnObjectIsTheSameWhicheverWayItComes) {
  Script s;
  s.Run("var a = {}; var b = {}; var list = [a, b, a];");
  CefRefPtr<CefV8Value> list = s.Global("list");
  EXPECT_TRUE(s.Global("a")->IsSame(list->GetValue(0)));
  EXPECT_TRUE(list->GetValue(0)->IsSame(list->GetValue(2)));
  EXPECT_FALSE(list->GetValue(0)->IsSame(list->GetValue(1)));
  // Set from C++, read back by the page.
  s.context->GetGlobal()->SetValue("back", list->GetValue(1), V8_PROPERTY_ATTRIBUTE_NONE);
  s.Run("var same = back === b;");
  EXPECT_TRUE(s.Global("same")->GetBoolValue());
}

class Counter : public CefV8Handler {
 public:
  bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString&) override {
    retval = CefV8Value::CreateInt(static_cast<int>(arguments.size()) + 100);
    return true;
  }
  IMPLEMENT_REFCOUNTING(Counter);
};

TEST(ScriptValues, ValuesOfTheirOwnAreCopiedInFunctionsIncludedAndCyclesEnd) {
  CefRefPtr<CefV8Value> own = CefV8Value::CreateObject(nullptr, nullptr);  // no context yet
  own->SetValue("self", own, V8_PROPERTY_ATTRIBUTE_NONE);
  own->SetValue("count", CefV8Value::CreateFunction("count", new Counter()), V8_PROPERTY_ATTRIBUTE_NONE);
  own->SetValue("when", CefV8Value::CreateDate(CefBaseTime{86400000000}), V8_PROPERTY_ATTRIBUTE_NONE);
  Script s;
  s.context->GetGlobal()->SetValue("own", own, V8_PROPERTY_ATTRIBUTE_NONE);
  s.Run(
      "var depth = 0; for (var o = own; o !== undefined; o = o.self) ++depth;\n"
      "var counted = own.count(1, 2); var day = own.when.getTime();");
  ASSERT_EQ(s.console, std::vector<std::string>{});
  EXPECT_EQ(s.Global("depth")->GetIntValue(), 65);
  EXPECT_EQ(s.Global("counted")->GetIntValue(), 102);
  EXPECT_EQ(s.Global("day")->GetDoubleValue(), 86400000.0);
  EXPECT_EQ(s.Global("own")->GetValue("when")->GetDateValue().val, 86400000000);
  own->DeleteValue("self");  // a value of its own that holds itself is never freed
}

class CallsBack : public CefV8Handler {
 public:
  bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString&) override {
    CefRefPtr<CefV8Value> result = arguments.at(0)->ExecuteFunction(nullptr, {});
    exception_seen = arguments[0]->HasException() ? arguments[0]->GetException()->GetMessage().ToString() : "";
    retval = CefV8Value::CreateBool(result != nullptr);
    return true;
  }
  std::string exception_seen;
  IMPLEMENT_REFCOUNTING(CallsBack);
};

TEST(ScriptValues, AFunctionsErrorGoesToTheConsoleOnlyWhenNoScriptIsThereToSeeIt) {
  Script s;
  CefRefPtr<CallsBack> handler = new CallsBack();
  s.context->GetGlobal()->SetValue("callBack", CefV8Value::CreateFunction("callBack", handler),
                                   V8_PROPERTY_ATTRIBUTE_NONE);
  s.Run("function thrower() {\n  throw new Error('thrown');\n}\nvar ok = callBack(thrower);");
  // Called from a native function inside the page's script: the handler has the error.
  EXPECT_EQ(handler->exception_seen, "Error: thrown");
  EXPECT_FALSE(s.Global("ok")->GetBoolValue());
  EXPECT_TRUE(s.console.empty());
  // Called from C++ with no script running: reported as uncaught, once.
  CefRefPtr<CefV8Value> thrower = s.Global("thrower");
  EXPECT_FALSE(thrower->ExecuteFunction(nullptr, {}));
  EXPECT_TRUE(thrower->HasException());
  EXPECT_EQ(s.console, (std::vector<std::string>{"Uncaught Error: thrown @2"}));
}

}  // namespace
}  // namespace cef_internal
