#include "src/webext/jsc_value.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace cef_internal {

namespace {

constexpr int64_t kMicrosPerMilli = 1000;
constexpr double kTwo32 = 4294967296.0;

// ToUint32 of the language: NaN and infinities are 0, fractions cut toward zero, the rest wraps.
uint32_t ToUint32(double number) {
  if (!std::isfinite(number)) return 0;
  double wrapped = std::fmod(std::trunc(number), kTwo32);
  if (wrapped < 0) wrapped += kTwo32;
  return static_cast<uint32_t>(wrapped);
}

bool Integral(double number) { return std::isfinite(number) && std::trunc(number) == number && !(number == 0 && std::signbit(number)); }

class TextException : public CefV8Exception {
 public:
  explicit TextException(std::string text) : text_(std::move(text)) {}
  CefString GetMessage() override { return text_; }

 private:
  std::string text_;
  IMPLEMENT_REFCOUNTING(TextException);
};

// What a native function keeps: its name and handler.
struct NativeData {
  CefString name;
  CefRefPtr<CefV8Handler> handler;
};

JSValueRef CallNative(JSContextRef ctx, JSObjectRef function, JSObjectRef receiver, size_t argc,
                      const JSValueRef argv[], JSValueRef* exception);

void FinalizeNative(JSObjectRef function) { delete static_cast<NativeData*>(JSObjectGetPrivate(function)); }

JSClassRef NativeClass() {
  static JSClassRef native = [] {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "Function";
    definition.callAsFunction = CallNative;
    definition.finalize = FinalizeNative;
    return JSClassCreate(&definition);
  }();
  return native;
}

JSValueRef MakeError(JSContextRef ctx, const std::string& text) {
  JSStringRef message = MakeJsString(CefString(text));
  JSValueRef argument = JSValueMakeString(ctx, message);
  JSStringRelease(message);
  return JSObjectMakeError(ctx, 1, &argument, nullptr);
}

JSValueRef CallNative(JSContextRef ctx, JSObjectRef function, JSObjectRef receiver, size_t argc,
                      const JSValueRef argv[], JSValueRef* exception) {
  auto* data = static_cast<NativeData*>(JSObjectGetPrivate(function));
  CefRefPtr<JscContext> context = JscContext::Find(ctx);
  if (!data || !context || !context->Enter()) return JSValueMakeUndefined(ctx);
  CefV8ValueList arguments;
  arguments.reserve(argc);
  for (size_t i = 0; i < argc; ++i) arguments.push_back(JscValue::Wrap(context, argv[i]));
  CefRefPtr<CefV8Value> self = JscValue::Wrap(context, receiver ? receiver : JSContextGetGlobalObject(ctx));
  CefRefPtr<CefV8Value> retval;
  CefString thrown;
  try {
    data->handler->Execute(data->name, self, arguments, retval, thrown);
  } catch (const std::exception& e) {
    // A handler's C++ exception ends at this boundary, as a script error of the call.
    thrown = "native function " + data->name.ToString() + " failed: " + e.what();
  }
  context->Exit();
  if (!thrown.empty()) {
    *exception = MakeError(ctx, thrown.ToString());
    return JSValueMakeUndefined(ctx);
  }
  JSValueRef result = retval ? JscValue::ToJs(retval, *context) : nullptr;
  return result ? result : JSValueMakeUndefined(ctx);
}

CefRefPtr<JscContext> ContextForNewValue() { return JscContext::Current(); }

}  // namespace

JSObjectRef MakeNativeFunction(JscContext& context, const CefString& name, CefRefPtr<CefV8Handler> handler) {
  JSContextRef ctx = context.js();
  JSObjectRef function = JSObjectMake(ctx, NativeClass(), new NativeData{name, handler});
  // A callable object of a class of ours starts with the prototype of plain objects; scripts call
  // natives through Function.prototype (apply, call, bind) as they would any function.
  JSStringRef function_name = JSStringCreateWithUTF8CString("Function");
  JSStringRef prototype_name = JSStringCreateWithUTF8CString("prototype");
  JSValueRef constructor = JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), function_name, nullptr);
  if (constructor && JSValueIsObject(ctx, constructor)) {
    JSValueRef prototype =
        JSObjectGetProperty(ctx, JSValueToObject(ctx, constructor, nullptr), prototype_name, nullptr);
    if (prototype) JSObjectSetPrototype(ctx, function, prototype);
  }
  JSStringRelease(prototype_name);
  JSStringRelease(function_name);
  // Scripts see its name, as of any function.
  JSStringRef key = JSStringCreateWithUTF8CString("name");
  JSStringRef text = MakeJsString(name);
  JSObjectSetProperty(ctx, function, key, JSValueMakeString(ctx, text),
                      kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum, nullptr);
  JSStringRelease(text);
  JSStringRelease(key);
  return function;
}

CefRefPtr<JscValue> JscValue::Primitive(Kind kind, bool flag, double number, std::u16string text) {
  CefRefPtr<JscValue> value = new JscValue();
  value->kind_ = kind;
  value->flag_ = flag;
  value->number_ = number;
  value->text_ = std::move(text);
  return value;
}

CefRefPtr<JscValue> JscValue::Wrap(CefRefPtr<JscContext> context, JSValueRef value) {
  JSContextRef ctx = context->js();
  switch (JSValueGetType(ctx, value)) {
    case kJSTypeUndefined:
      return Primitive(Kind::kUndefined);
    case kJSTypeNull:
      return Primitive(Kind::kNull);
    case kJSTypeBoolean:
      return Primitive(Kind::kBool, JSValueToBoolean(ctx, value));
    case kJSTypeNumber:
      return Primitive(Kind::kNumber, false, JSValueToNumber(ctx, value, nullptr));
    case kJSTypeString: {
      JSStringRef text = JSValueToStringCopy(ctx, value, nullptr);
      CefRefPtr<JscValue> out = Primitive(Kind::kString, false, 0, FromJsString(text).ToString16());
      JSStringRelease(text);
      return out;
    }
    default: {
      // Symbols and big integers have no counterpart here; they travel as objects would not.
      if (!JSValueIsObject(ctx, value)) return Primitive(Kind::kUndefined);
      CefRefPtr<JscValue> out = new JscValue();
      out->kind_ = Kind::kObject;
      out->context_ = context;
      out->value_ = value;
      JSValueProtect(ctx, value);
      return out;
    }
  }
}

JSValueRef JscValue::ToJs(CefRefPtr<CefV8Value> value, JscContext& context) {
  auto* v = value ? dynamic_cast<JscValue*>(value.get()) : nullptr;
  if (!v) return nullptr;
  JSContextRef ctx = context.js();
  switch (v->kind_) {
    case Kind::kUndefined:
      return JSValueMakeUndefined(ctx);
    case Kind::kNull:
      return JSValueMakeNull(ctx);
    case Kind::kBool:
      return JSValueMakeBoolean(ctx, v->flag_);
    case Kind::kNumber:
      return JSValueMakeNumber(ctx, v->number_);
    case Kind::kString: {
      JSStringRef text = MakeJsString(CefString(v->text_));
      JSValueRef out = JSValueMakeString(ctx, text);
      JSStringRelease(text);
      return out;
    }
    case Kind::kObject:
      // Objects stay inside their document.
      return v->LiveObject() && v->context_.get() == &context ? v->value_ : nullptr;
  }
  return nullptr;
}

JscValue::~JscValue() {
  // A protected value of a document that has gone is released with the context it held.
  if (value_ && OnScriptThread()) JSValueUnprotect(js(), value_);
}

bool JscValue::LiveObject() {
  return kind_ == Kind::kObject && context_ && context_->IsValid();
}

bool JscValue::IsValid() { return kind_ != Kind::kObject ? OnScriptThread() : LiveObject(); }

bool JscValue::IsInt() {
  return IsDouble() && Integral(number_) && number_ >= std::numeric_limits<int32_t>::min() &&
         number_ <= std::numeric_limits<int32_t>::max();
}

bool JscValue::IsUInt() { return IsDouble() && Integral(number_) && number_ >= 0 && number_ <= 4294967295.0; }

bool JscValue::IsDate() { return LiveObject() && JSValueIsDate(js(), value_); }
bool JscValue::IsArray() { return LiveObject() && JSValueIsArray(js(), value_); }
bool JscValue::IsArrayBuffer() {
  return LiveObject() && JSValueGetTypedArrayType(js(), value_, nullptr) == kJSTypedArrayTypeArrayBuffer;
}
bool JscValue::IsFunction() { return LiveObject() && JSObjectIsFunction(js(), object()); }

bool JscValue::IsSame(CefRefPtr<CefV8Value> that) {
  auto* other = that ? dynamic_cast<JscValue*>(that.get()) : nullptr;
  if (!other || !IsValid() || !other->IsValid() || kind_ != other->kind_) return false;
  switch (kind_) {
    case Kind::kObject:
      return context_.get() == other->context_.get() && JSValueIsStrictEqual(js(), value_, other->value_);
    case Kind::kBool:
      return flag_ == other->flag_;
    case Kind::kNumber:
      return number_ == other->number_;
    case Kind::kString:
      return text_ == other->text_;
    default:
      return true;
  }
}

int32_t JscValue::GetIntValue() { return IsDouble() ? static_cast<int32_t>(ToUint32(number_)) : 0; }
uint32_t JscValue::GetUIntValue() { return IsDouble() ? ToUint32(number_) : 0; }

CefBaseTime JscValue::GetDateValue() {
  CefBaseTime time;
  if (!IsDate()) return time;
  const double ms = JSValueToNumber(js(), value_, nullptr);
  if (std::isfinite(ms)) time.val = static_cast<int64_t>(ms) * kMicrosPerMilli;
  return time;
}

bool JscValue::HasValue(const CefString& key) {
  if (!LiveObject()) return false;
  JSStringRef name = MakeJsString(key);
  const bool has = JSObjectHasProperty(js(), object(), name);
  JSStringRelease(name);
  return has;
}

bool JscValue::HasValue(int index) { return index >= 0 && HasValue(CefString(std::to_string(index))); }

bool JscValue::DeleteValue(const CefString& key) {
  if (!LiveObject()) return false;
  JSStringRef name = MakeJsString(key);
  JSValueRef exception = nullptr;
  const bool deleted = JSObjectDeleteProperty(js(), object(), name, &exception);
  JSStringRelease(name);
  return deleted && !exception;
}

bool JscValue::DeleteValue(int index) { return index >= 0 && DeleteValue(CefString(std::to_string(index))); }

CefRefPtr<CefV8Value> JscValue::GetValue(const CefString& key) {
  if (!LiveObject()) return nullptr;
  JSStringRef name = MakeJsString(key);
  JSValueRef exception = nullptr;
  JSValueRef value = JSObjectGetProperty(js(), object(), name, &exception);
  JSStringRelease(name);
  if (exception || !value) return Primitive(Kind::kUndefined);
  return Wrap(context_, value);
}

CefRefPtr<CefV8Value> JscValue::GetValue(int index) {
  if (!LiveObject()) return nullptr;
  if (index < 0) return Primitive(Kind::kUndefined);
  JSValueRef value = JSObjectGetPropertyAtIndex(js(), object(), static_cast<unsigned>(index), nullptr);
  return value ? CefRefPtr<CefV8Value>(Wrap(context_, value)) : CefRefPtr<CefV8Value>(Primitive(Kind::kUndefined));
}

bool JscValue::SetValue(const CefString& key, CefRefPtr<CefV8Value> value, CefV8PropertyAttribute attribute) {
  if (!LiveObject() || !value) return false;
  JSValueRef item = ToJs(value, *context_);
  if (!item) return false;
  JSPropertyAttributes attributes = kJSPropertyAttributeNone;
  if (attribute & V8_PROPERTY_ATTRIBUTE_READONLY) attributes |= kJSPropertyAttributeReadOnly;
  if (attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM) attributes |= kJSPropertyAttributeDontEnum;
  if (attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE) attributes |= kJSPropertyAttributeDontDelete;
  JSStringRef name = MakeJsString(key);
  JSValueRef exception = nullptr;
  JSObjectSetProperty(js(), object(), name, item, attributes, &exception);
  // A read-only property keeps its value without a word: read it back to tell.
  JSValueRef now = exception ? nullptr : JSObjectGetProperty(js(), object(), name, nullptr);
  JSStringRelease(name);
  return now && JSValueIsStrictEqual(js(), now, item);
}

bool JscValue::SetValue(int index, CefRefPtr<CefV8Value> value) {
  if (!LiveObject() || !value || index < 0) return false;
  JSValueRef item = ToJs(value, *context_);
  if (!item) return false;
  JSValueRef exception = nullptr;
  JSObjectSetPropertyAtIndex(js(), object(), static_cast<unsigned>(index), item, &exception);
  if (exception) return false;
  JSValueRef now = JSObjectGetPropertyAtIndex(js(), object(), static_cast<unsigned>(index), nullptr);
  return now && JSValueIsStrictEqual(js(), now, item);
}

bool JscValue::GetKeys(std::vector<CefString>& keys) {
  if (!LiveObject()) return false;
  JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(js(), object());
  const size_t count = JSPropertyNameArrayGetCount(names);
  keys.clear();
  for (size_t i = 0; i < count; ++i) keys.push_back(FromJsString(JSPropertyNameArrayGetNameAtIndex(names, i)));
  JSPropertyNameArrayRelease(names);
  return true;
}

int JscValue::GetArrayLength() {
  if (!IsArray()) return 0;
  CefRefPtr<CefV8Value> length = GetValue(CefString("length"));
  return length ? length->GetIntValue() : 0;
}

std::size_t JscValue::GetArrayBufferByteLength() {
  return IsArrayBuffer() ? JSObjectGetArrayBufferByteLength(js(), object(), nullptr) : 0;
}

void* JscValue::GetArrayBufferData() {
  return IsArrayBuffer() ? JSObjectGetArrayBufferBytesPtr(js(), object(), nullptr) : nullptr;
}

CefString JscValue::GetFunctionName() {
  if (!IsFunction()) return CefString();
  CefRefPtr<CefV8Value> name = GetValue(CefString("name"));
  return name ? name->GetStringValue() : CefString();
}

CefRefPtr<CefV8Handler> JscValue::GetFunctionHandler() {
  if (!IsFunction() || !JSValueIsObjectOfClass(js(), value_, NativeClass())) return nullptr;
  auto* data = static_cast<NativeData*>(JSObjectGetPrivate(object()));
  return data ? data->handler : nullptr;
}

CefRefPtr<CefV8Value> JscValue::ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) {
  return ExecuteFunctionWithContext(context_.get(), object, arguments);
}

CefRefPtr<CefV8Value> JscValue::ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                           CefRefPtr<CefV8Value> receiver,
                                                           const CefV8ValueList& arguments) {
  if (!IsFunction()) return nullptr;
  auto* target = context ? dynamic_cast<JscContext*>(context.get()) : nullptr;
  if (!target || !target->IsValid()) return nullptr;
  std::vector<JSValueRef> argv;
  argv.reserve(arguments.size());
  for (const CefRefPtr<CefV8Value>& argument : arguments) {
    JSValueRef item = ToJs(argument, *target);
    argv.push_back(item ? item : JSValueMakeUndefined(target->js()));
  }
  JSObjectRef self = nullptr;
  if (JSValueRef r = receiver ? ToJs(receiver, *target) : nullptr; r && JSValueIsObject(target->js(), r)) {
    self = JSValueToObject(target->js(), r, nullptr);
  }
  target->Enter();
  JSValueRef exception = nullptr;
  JSValueRef result = JSObjectCallAsFunction(target->js(), this->object(), self, argv.size(), argv.data(), &exception);
  target->Exit();
  if (exception) {
    exception_ = ExceptionText(target->js(), exception);
    if (exception_.empty()) exception_ = "Error";
    return nullptr;
  }
  return result ? CefRefPtr<CefV8Value>(Wrap(target, result)) : CefRefPtr<CefV8Value>(Primitive(Kind::kUndefined));
}

CefRefPtr<CefV8Exception> JscValue::GetException() {
  return exception_.empty() ? nullptr : new TextException(exception_);
}

bool JscValue::ClearException() {
  exception_.clear();
  return true;
}

}  // namespace cef_internal

using cef_internal::JscContext;
using cef_internal::JscValue;

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return JscValue::Primitive(JscValue::Kind::kUndefined); }
CefRefPtr<CefV8Value> CefV8Value::CreateNull() { return JscValue::Primitive(JscValue::Kind::kNull); }
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) { return JscValue::Primitive(JscValue::Kind::kBool, value); }
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
  return JscValue::Primitive(JscValue::Kind::kNumber, false, value);
}
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) {
  return JscValue::Primitive(JscValue::Kind::kNumber, false, value);
}
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  return JscValue::Primitive(JscValue::Kind::kNumber, false, value);
}
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  return JscValue::Primitive(JscValue::Kind::kString, false, 0, value.ToString16());
}

// Objects belong to a document: without an entered context there is none to make them in.
CefRefPtr<CefV8Value> CefV8Value::CreateDate(CefBaseTime date) {
  CefRefPtr<JscContext> context = cef_internal::ContextForNewValue();
  if (!context) return nullptr;
  JSValueRef ms = JSValueMakeNumber(context->js(), static_cast<double>(date.val / cef_internal::kMicrosPerMilli));
  return JscValue::Wrap(context, JSObjectMakeDate(context->js(), 1, &ms, nullptr));
}

CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefV8Accessor>, CefRefPtr<CefV8Interceptor>) {
  CefRefPtr<JscContext> context = cef_internal::ContextForNewValue();
  if (!context) return nullptr;
  return JscValue::Wrap(context, JSObjectMake(context->js(), nullptr, nullptr));
}

CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
  CefRefPtr<JscContext> context = cef_internal::ContextForNewValue();
  if (!context) return nullptr;
  JSObjectRef array = JSObjectMakeArray(context->js(), 0, nullptr, nullptr);
  if (length > 0) {
    JSStringRef key = JSStringCreateWithUTF8CString("length");
    JSObjectSetProperty(context->js(), array, key, JSValueMakeNumber(context->js(), length), kJSPropertyAttributeNone,
                        nullptr);
    JSStringRelease(key);
  }
  return JscValue::Wrap(context, array);
}

CefRefPtr<CefV8Value> CefV8Value::CreateArrayBufferWithCopy(void* buffer, std::size_t length) {
  CefRefPtr<JscContext> context = cef_internal::ContextForNewValue();
  if (!context) return nullptr;
  // A buffer of script memory, filled from ours: array buffers that wrap memory of ours are not
  // safe in this engine.
  JSValueRef exception = nullptr;
  JSObjectRef bytes = JSObjectMakeTypedArray(context->js(), kJSTypedArrayTypeUint8Array, length, &exception);
  if (!bytes || exception) return nullptr;
  JSObjectRef array_buffer = JSObjectGetTypedArrayBuffer(context->js(), bytes, nullptr);
  if (!array_buffer) return nullptr;
  if (length) std::memcpy(JSObjectGetArrayBufferBytesPtr(context->js(), array_buffer, nullptr), buffer, length);
  return JscValue::Wrap(context, array_buffer);
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler) {
  CefRefPtr<JscContext> context = cef_internal::ContextForNewValue();
  if (!context || !handler) return nullptr;
  return JscValue::Wrap(context, cef_internal::MakeNativeFunction(*context, name, handler));
}
