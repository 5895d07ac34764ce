// Script values of a heap as the engine's CefV8Value: a handle on a kept Duktape object (plain
// object, array, function, array buffer or date), and the conversions between the two worlds.
// Primitive values are copied into the engine's own values (v8_value.cc). A handle is valid
// while its heap is open, on the heap's thread; after that it answers like an empty value.
#pragma once

#include <memory>
#include <string>

#include "include/cef_v8.h"
#include "src/script_heap.h"

namespace cef_internal {

class ScriptValue : public CefV8Value {
 public:
  enum class Kind { kObject, kArray, kFunction, kArrayBuffer, kDate };

  // Keeps the object at `index` (inside a call of the heap).
  static CefRefPtr<ScriptValue> Adopt(ScriptHeap& heap, duk_context* ctx, int index);
  ~ScriptValue() override;

  ScriptHeap* heap() const { return heap_.get(); }
  uint32_t slot() const { return slot_; }

  bool IsValid() override;
  bool IsUndefined() override { return false; }
  bool IsNull() override { return false; }
  bool IsBool() override { return false; }
  bool IsInt() override { return false; }
  bool IsUInt() override { return false; }
  bool IsDouble() override { return false; }
  bool IsDate() override { return kind_ == Kind::kDate; }
  bool IsString() override { return false; }
  bool IsObject() override { return true; }
  bool IsArray() override { return kind_ == Kind::kArray; }
  bool IsArrayBuffer() override { return kind_ == Kind::kArrayBuffer; }
  bool IsFunction() override { return kind_ == Kind::kFunction; }
  bool IsSame(CefRefPtr<CefV8Value> that) override;

  bool GetBoolValue() override { return false; }
  int32_t GetIntValue() override { return 0; }
  uint32_t GetUIntValue() override { return 0; }
  double GetDoubleValue() override { return 0; }
  CefBaseTime GetDateValue() override;
  CefString GetStringValue() override { return CefString(); }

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
  bool HasException() override { return exception_ != nullptr; }
  CefRefPtr<CefV8Exception> GetException() override { return exception_; }
  bool ClearException() override;

 private:
  ScriptValue(std::shared_ptr<ScriptHeap> heap, uint32_t slot, Kind kind);
  // Runs body with this value pushed (its index given); false on a script error or when the
  // handle is no longer valid.
  bool With(const std::function<void(duk_context*, int)>& body);

  const std::shared_ptr<ScriptHeap> heap_;
  const uint32_t slot_;
  const Kind kind_;
  CefRefPtr<CefV8Exception> exception_;
  IMPLEMENT_REFCOUNTING(ScriptValue);
};

// Pushes a value for script (inside a call of the heap): primitives as they are, handles of this
// heap as themselves, values made without a context as new script values (copied, functions
// bound to their handler), and handles of a heap that is gone, and nullptr, as undefined.
void PushValue(ScriptHeap& heap, duk_context* ctx, const CefRefPtr<CefV8Value>& value);
// The value at `index` for C++.
CefRefPtr<CefV8Value> ValueAt(ScriptHeap& heap, duk_context* ctx, int index);
// Pushes a function whose calls run handler->Execute(name, ...) on the heap's thread.
void PushNativeFunction(ScriptHeap& heap, duk_context* ctx, const std::string& name,
                        CefRefPtr<CefV8Handler> handler);
// Remembers the constructors that tell dates and array buffers apart, before any page script
// can change the globals (once per heap, inside a call).
void RememberBuiltins(duk_context* ctx);

}  // namespace cef_internal
