// Script values of the web process: numbers, strings, booleans, null and undefined are held as
// values of their own (they exist without a document); objects, arrays, array buffers, dates and
// functions are protected JavaScriptCore values of one document, valid while it lives.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string>

#include "include/cef_v8.h"
#include "src/webext/jsc_context.h"

namespace cef_internal {

class JscValue : public CefV8Value {
 public:
  enum class Kind { kUndefined, kNull, kBool, kNumber, kString, kObject };

  static CefRefPtr<JscValue> Primitive(Kind kind, bool flag = false, double number = 0, std::u16string text = {});
  // A value of the document (objects are protected until this value goes).
  static CefRefPtr<JscValue> Wrap(CefRefPtr<JscContext> context, JSValueRef value);
  // The value inside `context`: nullptr for an object of a document that has gone or another one.
  static JSValueRef ToJs(CefRefPtr<CefV8Value> value, JscContext& context);

  ~JscValue() override;

  bool IsValid() override;
  bool IsUndefined() override { return IsValid() && kind_ == Kind::kUndefined; }
  bool IsNull() override { return IsValid() && kind_ == Kind::kNull; }
  bool IsBool() override { return IsValid() && kind_ == Kind::kBool; }
  bool IsInt() override;
  bool IsUInt() override;
  bool IsDouble() override { return IsValid() && kind_ == Kind::kNumber; }
  bool IsDate() override;
  bool IsString() override { return IsValid() && kind_ == Kind::kString; }
  bool IsObject() override { return LiveObject(); }
  bool IsArray() override;
  bool IsArrayBuffer() override;
  bool IsFunction() override;
  bool IsSame(CefRefPtr<CefV8Value> that) override;

  bool GetBoolValue() override { return IsBool() && flag_; }
  int32_t GetIntValue() override;
  uint32_t GetUIntValue() override;
  double GetDoubleValue() override { return IsDouble() ? number_ : 0; }
  CefBaseTime GetDateValue() override;
  CefString GetStringValue() override { return IsString() ? CefString(text_) : CefString(); }

  bool HasValue(const CefString& key) override;
  bool HasValue(int index) override;
  bool DeleteValue(const CefString& key) override;
  bool DeleteValue(int index) override;
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override;
  CefRefPtr<CefV8Value> GetValue(int index) override;
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, CefV8PropertyAttribute attribute) override;
  bool SetValue(int index, CefRefPtr<CefV8Value> value) override;
  bool GetKeys(std::vector<CefString>& keys) override;

  int GetArrayLength() override;
  std::size_t GetArrayBufferByteLength() override;
  void* GetArrayBufferData() override;

  CefString GetFunctionName() override;
  CefRefPtr<CefV8Handler> GetFunctionHandler() override;
  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override;
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) override;
  bool HasException() override { return !exception_.empty(); }
  CefRefPtr<CefV8Exception> GetException() override;
  bool ClearException() override;

 private:
  JscValue() = default;
  bool LiveObject();
  JSObjectRef object() const { return const_cast<JSObjectRef>(reinterpret_cast<const OpaqueJSValue*>(value_)); }
  JSContextRef js() const { return context_->js(); }

  Kind kind_ = Kind::kUndefined;
  bool flag_ = false;
  double number_ = 0;
  std::u16string text_;
  CefRefPtr<JscContext> context_;
  JSValueRef value_ = nullptr;
  std::string exception_;
  IMPLEMENT_REFCOUNTING(JscValue);
};

// A native function of `handler` in the context (the class of such functions knows its handler).
JSObjectRef MakeNativeFunction(JscContext& context, const CefString& name, CefRefPtr<CefV8Handler> handler);

}  // namespace cef_internal
