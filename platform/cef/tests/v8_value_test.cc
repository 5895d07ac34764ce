// Script values: the number rules of the script engine, properties, arrays, functions and
// array buffers, for values made outside any context (values of their own) and inside one
// (values of its script heap).
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "include/cef_v8.h"
#include "cef_testing/cef_testing.h"

namespace {

struct NumberCase {
  double value;
  bool is_int;
  bool is_uint;
  int32_t as_int;
  uint32_t as_uint;
};

TEST(V8Value, NumbersFollowTheInt32AndUint32Rules) {
  const double inf = std::numeric_limits<double>::infinity();
  const NumberCase cases[] = {
      {7, true, true, 7, 7},
      {-1, true, false, -1, 4294967295u},
      {2147483647.0, true, true, 2147483647, 2147483647u},
      {2147483648.0, false, true, -2147483647 - 1, 2147483648u},
      {4294967295.0, false, true, -1, 4294967295u},
      {4294967296.0, false, false, 0, 0},
      {-2147483648.0, true, false, -2147483647 - 1, 2147483648u},
      {2.5, false, false, 2, 2},
      {-2.5, false, false, -2, 4294967294u},
      {-0.0, false, false, 0, 0},
      {std::nan(""), false, false, 0, 0},
      {inf, false, false, 0, 0},
      {1e20, false, false, 1661992960, 1661992960u},
  };
  for (const NumberCase& c : cases) {
    CefRefPtr<CefV8Value> v = CefV8Value::CreateDouble(c.value);
    EXPECT_TRUE(v->IsDouble()) << c.value;
    EXPECT_EQ(v->IsInt(), c.is_int) << c.value;
    EXPECT_EQ(v->IsUInt(), c.is_uint) << c.value;
    EXPECT_EQ(v->GetIntValue(), c.as_int) << c.value;
    EXPECT_EQ(v->GetUIntValue(), c.as_uint) << c.value;
    EXPECT_FALSE(v->IsObject());
  }
  EXPECT_TRUE(CefV8Value::CreateInt(-5)->IsInt());
  EXPECT_TRUE(CefV8Value::CreateUInt(4294967295u)->IsUInt());
  EXPECT_FALSE(CefV8Value::CreateUInt(4294967295u)->IsInt());
}

TEST(V8Value, AccessorsOfOtherTypesGiveDefaults) {
  CefRefPtr<CefV8Value> s = CefV8Value::CreateString("12");
  EXPECT_EQ(s->GetIntValue(), 0);
  EXPECT_FALSE(s->GetBoolValue());
  EXPECT_FALSE(s->IsDouble());
  EXPECT_TRUE(CefV8Value::CreateInt(1)->GetStringValue().empty());
  EXPECT_FALSE(CefV8Value::CreateInt(1)->GetValue("x"));
  EXPECT_FALSE(CefV8Value::CreateNull()->SetValue("x", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
  CefRefPtr<CefV8Value> date = CefV8Value::CreateDate(CefBaseTime{123});
  EXPECT_TRUE(date->IsDate());
  EXPECT_TRUE(date->IsObject());
  EXPECT_FALSE(date->IsDouble());
  EXPECT_EQ(date->GetDateValue().val, 123);
}

// The parameter: whether the values are made inside an entered context.
class ObjectValues : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!GetParam()) return;
    context_ = cef_testing::CreateStandaloneContext();
    ASSERT_TRUE(context_->Enter());
  }
  void TearDown() override {
    if (context_) context_->Exit();
  }

 private:
  CefRefPtr<CefV8Context> context_;
};

INSTANTIATE_TEST_SUITE_P(V8Value, ObjectValues, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "InAContext" : "Alone"; });

TEST_P(ObjectValues, ObjectKeysListIndicesFirstThenNamesInInsertionOrder) {
  CefRefPtr<CefV8Value> o = CefV8Value::CreateObject(nullptr, nullptr);
  for (const char* key : {"b", "10", "a", "2", "01", "hidden"}) {
    o->SetValue(key, CefV8Value::CreateString(key),
                std::string(key) == "hidden" ? V8_PROPERTY_ATTRIBUTE_DONTENUM : V8_PROPERTY_ATTRIBUTE_NONE);
  }
  std::vector<CefString> keys;
  ASSERT_TRUE(o->GetKeys(keys));
  std::vector<std::string> text;
  for (auto& k : keys) text.push_back(k.ToString());
  EXPECT_EQ(text, (std::vector<std::string>{"2", "10", "b", "a", "01"}));
  EXPECT_TRUE(o->HasValue("hidden"));
  EXPECT_TRUE(o->GetValue("missing")->IsUndefined());
}

TEST_P(ObjectValues, ReadOnlyAndDontDeletePropertiesHold) {
  CefRefPtr<CefV8Value> o = CefV8Value::CreateObject(nullptr, nullptr);
  ASSERT_TRUE(o->SetValue("ro", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_READONLY));
  EXPECT_FALSE(o->SetValue("ro", CefV8Value::CreateInt(2), V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(o->GetValue("ro")->GetIntValue(), 1);
  ASSERT_TRUE(o->SetValue("keep", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_DONTDELETE));
  EXPECT_FALSE(o->DeleteValue("keep"));
  EXPECT_TRUE(o->DeleteValue("ro"));
  EXPECT_FALSE(o->HasValue("ro"));
}

TEST_P(ObjectValues, ArraysHaveHolesLengthAndIndexKeys) {
  CefRefPtr<CefV8Value> a = CefV8Value::CreateArray(3);
  EXPECT_TRUE(a->IsArray());
  EXPECT_TRUE(a->IsObject());
  EXPECT_EQ(a->GetArrayLength(), 3);
  std::vector<CefString> keys;
  a->GetKeys(keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(a->GetValue(1)->IsUndefined());
  a->SetValue(1, CefV8Value::CreateBool(true));
  a->SetValue("4", CefV8Value::CreateInt(4), V8_PROPERTY_ATTRIBUTE_NONE);
  EXPECT_EQ(a->GetArrayLength(), 5);
  a->GetKeys(keys);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], CefString("1"));
  EXPECT_EQ(keys[1], CefString("4"));
  EXPECT_TRUE(a->GetValue(keys[0])->GetBoolValue());
  EXPECT_EQ(a->GetValue("length")->GetIntValue(), 5);
  EXPECT_FALSE(a->SetValue(-1, CefV8Value::CreateInt(0)));
  EXPECT_EQ(CefV8Value::CreateArray(-4)->GetArrayLength(), 0);
}

TEST_P(ObjectValues, ArrayBuffersCopyTheirBytes) {
  unsigned char bytes[] = {9, 8, 7};
  CefRefPtr<CefV8Value> ab = CefV8Value::CreateArrayBufferWithCopy(bytes, sizeof bytes);
  bytes[0] = 0;
  ASSERT_TRUE(ab->IsArrayBuffer());
  ASSERT_EQ(ab->GetArrayBufferByteLength(), 3u);
  EXPECT_EQ(static_cast<unsigned char*>(ab->GetArrayBufferData())[0], 9);
  EXPECT_EQ(CefV8Value::CreateArrayBufferWithCopy(nullptr, 0)->GetArrayBufferByteLength(), 0u);
  EXPECT_FALSE(CefV8Value::CreateArrayBufferWithCopy(nullptr, 4));
}

class Thrower : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override {
    if (arguments.empty()) {
      exception = "no arguments";
      return false;
    }
    retval = CefV8Value::CreateString(name.ToString() + ":" + std::to_string(arguments.size()));
    return true;
  }
  IMPLEMENT_REFCOUNTING(Thrower);
};

TEST_P(ObjectValues, FunctionsRunTheirHandler) {
  CefRefPtr<CefV8Value> f = CefV8Value::CreateFunction("callMe", new Thrower());
  ASSERT_TRUE(f->IsFunction());
  EXPECT_EQ(f->GetFunctionName(), CefString("callMe"));
  CefRefPtr<CefV8Value> r = f->ExecuteFunction(nullptr, {CefV8Value::CreateInt(1), CefV8Value::CreateNull()});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->GetStringValue(), CefString("callMe:2"));
  EXPECT_FALSE(f->HasException());
  EXPECT_FALSE(f->ExecuteFunction(nullptr, {}));
  ASSERT_TRUE(f->HasException());
  EXPECT_THAT(f->GetException()->GetMessage().ToString(), testing::HasSubstr("no arguments"));
  EXPECT_FALSE(CefV8Value::CreateInt(1)->ExecuteFunction(nullptr, {}));
  EXPECT_FALSE(CefV8Value::CreateFunction("x", nullptr));

  cef_testing::RecordingFunction cb("cb");
  CefRefPtr<CefV8Value> undefined = cb.value()->ExecuteFunction(nullptr, {CefV8Value::CreateInt(3)});
  ASSERT_TRUE(undefined);
  EXPECT_TRUE(undefined->IsUndefined());
  ASSERT_EQ(cb.calls().size(), 1u);
  EXPECT_EQ(cb.calls()[0][0]->GetIntValue(), 3);
}

TEST(V8Context, EnterExitAndInvalidation) {
  CefRefPtr<CefV8Context> c = cef_testing::CreateStandaloneContext();
  EXPECT_FALSE(CefV8Context::InContext());
  ASSERT_TRUE(c->Enter());
  EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(c));
  CefRefPtr<CefV8Context> inner = cef_testing::CreateStandaloneContext();
  ASSERT_TRUE(inner->Enter());
  EXPECT_FALSE(c->Exit());  // not the innermost
  EXPECT_TRUE(inner->Exit());
  EXPECT_TRUE(c->Exit());
  EXPECT_FALSE(CefV8Context::GetCurrentContext());
  cef_testing::InvalidateContext(c);
  EXPECT_FALSE(c->IsValid());
  EXPECT_FALSE(c->Enter());
  EXPECT_FALSE(CefV8Context::InContext());
  // A function run in a context that is gone is not run.
  cef_testing::RecordingFunction cb;
  EXPECT_FALSE(cb.value()->ExecuteFunctionWithContext(c, nullptr, {}));
  EXPECT_TRUE(cb.calls().empty());
}

}  // namespace
