// Script values, contexts and native handlers of the renderer. There is no script engine: values
// form a tree of our own that follows V8's rules for numbers (one double; int32 and uint32 views
// when the number is integral and in range), arrays, objects, functions and array buffers.
// Functions are native: calling one runs its handler's Execute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "include/cef_base.h"
#include "include/cef_task.h"

class CefBrowser;
class CefFrame;
class CefV8Value;
class CefV8Context;

using CefV8ValueList = std::vector<CefRefPtr<CefV8Value>>;

class CefV8Handler : public virtual CefBaseRefCounted {
 public:
  // Runs the native function `name`. Return true when retval was set (or the call was handled);
  // set exception to raise a script exception.
  virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>& retval, CefString& exception) = 0;
};

// Accessor and interceptor hooks of objects; the layer never calls them.
class CefV8Accessor : public virtual CefBaseRefCounted {};
class CefV8Interceptor : public virtual CefBaseRefCounted {};

class CefV8ArrayBufferReleaseCallback : public virtual CefBaseRefCounted {
 public:
  virtual void ReleaseBuffer(void* buffer) = 0;
};

class CefV8Exception : public virtual CefBaseRefCounted {
 public:
  virtual CefString GetMessage() = 0;
};

// The script context of one frame's document. A navigation replaces it; the old context then is
// no longer valid and cannot be entered.
class CefV8Context : public virtual CefBaseRefCounted {
 public:
  // The innermost entered context of this thread, or nullptr.
  static CefRefPtr<CefV8Context> GetCurrentContext();
  static CefRefPtr<CefV8Context> GetEnteredContext();
  static bool InContext();

  virtual CefRefPtr<CefTaskRunner> GetTaskRunner() = 0;
  virtual bool IsValid() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual CefRefPtr<CefFrame> GetFrame() = 0;
  virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
  // False (and nothing entered) when the context is no longer valid or not on its thread.
  virtual bool Enter() = 0;
  // False when this context is not the innermost entered one.
  virtual bool Exit() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
};

class CefV8Value : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateNull();
  static CefRefPtr<CefV8Value> CreateBool(bool value);
  static CefRefPtr<CefV8Value> CreateInt(int32_t value);
  static CefRefPtr<CefV8Value> CreateUInt(uint32_t value);
  static CefRefPtr<CefV8Value> CreateDouble(double value);
  static CefRefPtr<CefV8Value> CreateDate(CefBaseTime date);
  static CefRefPtr<CefV8Value> CreateString(const CefString& value);
  static CefRefPtr<CefV8Value> CreateObject(CefRefPtr<CefV8Accessor> accessor,
                                            CefRefPtr<CefV8Interceptor> interceptor);
  // An array of `length` holes (0 for a negative length).
  static CefRefPtr<CefV8Value> CreateArray(int length);
  static CefRefPtr<CefV8Value> CreateArrayBufferWithCopy(void* buffer, std::size_t length);
  static CefRefPtr<CefV8Value> CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler);

  virtual bool IsValid() = 0;
  virtual bool IsUndefined() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBool() = 0;
  // Integral numbers in the int32 range, -0 excluded.
  virtual bool IsInt() = 0;
  // Integral numbers in the uint32 range, -0 excluded.
  virtual bool IsUInt() = 0;
  // Every number.
  virtual bool IsDouble() = 0;
  virtual bool IsDate() = 0;
  virtual bool IsString() = 0;
  // Objects, arrays, array buffers, functions and dates are objects.
  virtual bool IsObject() = 0;
  virtual bool IsArray() = 0;
  virtual bool IsArrayBuffer() = 0;
  virtual bool IsFunction() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Value> that) = 0;

  // Wrong types give false, 0 or empty; numbers convert as ToInt32/ToUint32 do (NaN and
  // infinities give 0, fractions are cut toward zero, the rest wraps).
  virtual bool GetBoolValue() = 0;
  virtual int32_t GetIntValue() = 0;
  virtual uint32_t GetUIntValue() = 0;
  virtual double GetDoubleValue() = 0;
  virtual CefBaseTime GetDateValue() = 0;
  virtual CefString GetStringValue() = 0;

  // Properties of objects (arrays: indices as keys, plus "length"). Keys list integer indices in
  // ascending order first, then the other names in insertion order; hidden (DONTENUM) names are
  // left out.
  virtual bool HasValue(const CefString& key) = 0;
  virtual bool HasValue(int index) = 0;
  virtual bool DeleteValue(const CefString& key) = 0;
  virtual bool DeleteValue(int index) = 0;
  // Undefined for a missing property or a hole; nullptr when this is not an object.
  virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(int index) = 0;
  // False for a read-only property, a null value or a value that is not an object.
  virtual bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, CefV8PropertyAttribute attribute) = 0;
  virtual bool SetValue(int index, CefRefPtr<CefV8Value> value) = 0;
  virtual bool GetKeys(std::vector<CefString>& keys) = 0;

  virtual int GetArrayLength() = 0;
  virtual std::size_t GetArrayBufferByteLength() = 0;
  virtual void* GetArrayBufferData() = 0;

  virtual CefString GetFunctionName() = 0;
  virtual CefRefPtr<CefV8Handler> GetFunctionHandler() = 0;
  // Runs a function value; the result is undefined when the handler set none, nullptr when this
  // is no function or the handler raised an exception (see HasException).
  virtual CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) = 0;
  virtual CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                           CefRefPtr<CefV8Value> object,
                                                           const CefV8ValueList& arguments) = 0;
  virtual bool HasException() = 0;
  virtual CefRefPtr<CefV8Exception> GetException() = 0;
  virtual bool ClearException() = 0;
};

// Registers an extension script and the handler of its native functions ("native function
// name(...)" declarations in the script). Only in a renderer, on its main thread; false
// otherwise, for an empty name or code, a null handler or a name already registered.
bool CefRegisterExtension(const CefString& extension_name, const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler);
