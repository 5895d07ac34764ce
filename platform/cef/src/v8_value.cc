#include <algorithm>
#include <functional>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "duktape.h"
#include "include/cef_v8.h"
#include "src/script_value.h"
#include "src/v8_context.h"
#include "src/v8_exception.h"

namespace {

using cef_internal::V8ExceptionImpl;

enum class Kind { kUndefined, kNull, kBool, kNumber, kDate, kString, kObject, kArray, kArrayBuffer, kFunction };

// ToInt32/ToUint32 of a number: the integer part modulo 2^32.
double Modulo32(double d) {
  if (!std::isfinite(d)) return 0;
  double m = std::fmod(std::trunc(d), 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return m;
}

// The array index a key names ("0" to "4294967294", no leading zeros), if any.
std::optional<uint32_t> ArrayIndex(const std::u16string& key) {
  if (key.empty() || key.size() > 10) return std::nullopt;
  if (key.size() > 1 && key[0] == u'0') return std::nullopt;
  uint64_t v = 0;
  for (char16_t c : key) {
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - u'0');
  }
  if (v >= 4294967295ull) return std::nullopt;
  return static_cast<uint32_t>(v);
}

class V8ValueImpl : public CefV8Value {
 public:
  explicit V8ValueImpl(Kind kind) : kind_(kind) {}

  static CefRefPtr<V8ValueImpl> Make(Kind kind) { return new V8ValueImpl(kind); }

  bool IsValid() override { return true; }
  bool IsUndefined() override { return kind_ == Kind::kUndefined; }
  bool IsNull() override { return kind_ == Kind::kNull; }
  bool IsBool() override { return kind_ == Kind::kBool; }
  bool IsInt() override {
    return kind_ == Kind::kNumber && IsIntegral() && number_ >= -2147483648.0 && number_ <= 2147483647.0;
  }
  bool IsUInt() override { return kind_ == Kind::kNumber && IsIntegral() && number_ >= 0 && number_ <= 4294967295.0; }
  bool IsDouble() override { return kind_ == Kind::kNumber; }
  bool IsDate() override { return kind_ == Kind::kDate; }
  bool IsString() override { return kind_ == Kind::kString; }
  bool IsObject() override {
    return kind_ == Kind::kObject || kind_ == Kind::kArray || kind_ == Kind::kArrayBuffer ||
           kind_ == Kind::kFunction || kind_ == Kind::kDate;
  }
  bool IsArray() override { return kind_ == Kind::kArray; }
  bool IsArrayBuffer() override { return kind_ == Kind::kArrayBuffer; }
  bool IsFunction() override { return kind_ == Kind::kFunction; }
  bool IsSame(CefRefPtr<CefV8Value> that) override {
    auto* other = dynamic_cast<V8ValueImpl*>(that.get());
    if (!other) return false;
    if (other == this) return true;
    if (IsObject() || other->kind_ != kind_) return false;
    switch (kind_) {
      case Kind::kBool:
        return bool_ == other->bool_;
      case Kind::kNumber:
        return number_ == other->number_;
      case Kind::kString:
        return string_ == other->string_;
      default:
        return true;  // undefined, null
    }
  }

  bool GetBoolValue() override { return kind_ == Kind::kBool && bool_; }
  int32_t GetIntValue() override {
    if (kind_ != Kind::kNumber) return 0;
    const double m = Modulo32(number_);
    return static_cast<int32_t>(m >= 2147483648.0 ? m - 4294967296.0 : m);
  }
  uint32_t GetUIntValue() override { return kind_ == Kind::kNumber ? static_cast<uint32_t>(Modulo32(number_)) : 0; }
  double GetDoubleValue() override { return kind_ == Kind::kNumber ? number_ : 0.0; }
  CefBaseTime GetDateValue() override { return kind_ == Kind::kDate ? date_ : CefBaseTime{}; }
  CefString GetStringValue() override { return kind_ == Kind::kString ? CefString(string_) : CefString(); }

  bool HasValue(const CefString& key) override {
    if (!IsObject()) return false;
    if (auto index = ElementIndex(key)) return HasValue(static_cast<int>(*index));
    if (kind_ == Kind::kArray && key.ToString16() == u"length") return true;
    return FindProperty(key.ToString16()) != nullptr;
  }
  bool HasValue(int index) override {
    if (index < 0 || !IsObject()) return false;
    if (kind_ == Kind::kArray) return static_cast<std::size_t>(index) < elements_.size() && elements_[index];
    return FindProperty(IndexKey(index)) != nullptr;
  }
  bool DeleteValue(const CefString& key) override {
    if (!IsObject()) return false;
    if (auto index = ElementIndex(key)) return DeleteValue(static_cast<int>(*index));
    return ErasePropertyIfAllowed(key.ToString16());
  }
  bool DeleteValue(int index) override {
    if (index < 0 || !IsObject()) return false;
    if (kind_ == Kind::kArray) {
      if (static_cast<std::size_t>(index) < elements_.size()) elements_[index] = nullptr;
      return true;
    }
    return ErasePropertyIfAllowed(IndexKey(index));
  }
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override {
    if (!IsObject()) return nullptr;
    if (auto index = ElementIndex(key)) return GetValue(static_cast<int>(*index));
    if (kind_ == Kind::kArray && key.ToString16() == u"length") return CreateUInt(static_cast<uint32_t>(elements_.size()));
    const Property* p = FindProperty(key.ToString16());
    return p ? p->value : CreateUndefined();
  }
  CefRefPtr<CefV8Value> GetValue(int index) override {
    if (index < 0 || !IsObject()) return nullptr;
    if (kind_ == Kind::kArray) {
      if (static_cast<std::size_t>(index) < elements_.size() && elements_[index]) return elements_[index];
      return CreateUndefined();
    }
    const Property* p = FindProperty(IndexKey(index));
    return p ? p->value : CreateUndefined();
  }
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, CefV8PropertyAttribute attribute) override {
    if (!IsObject() || !value) return false;
    if (auto index = ElementIndex(key)) return SetValue(static_cast<int>(*index), value);
    if (kind_ == Kind::kArray && key.ToString16() == u"length") return false;
    const std::u16string k = key.ToString16();
    if (Property* p = FindProperty(k)) {
      if (p->attribute & V8_PROPERTY_ATTRIBUTE_READONLY) return false;
      p->value = value;
      return true;
    }
    properties_.push_back(Property{k, value, attribute});
    return true;
  }
  bool SetValue(int index, CefRefPtr<CefV8Value> value) override {
    if (index < 0 || !IsObject() || !value) return false;
    if (kind_ == Kind::kArray) {
      if (static_cast<std::size_t>(index) >= elements_.size()) elements_.resize(static_cast<std::size_t>(index) + 1);
      elements_[index] = value;
      return true;
    }
    return SetValue(CefString(IndexKey(index)), value, V8_PROPERTY_ATTRIBUTE_NONE);
  }
  bool GetKeys(std::vector<CefString>& keys) override {
    keys.clear();
    if (!IsObject()) return false;
    std::vector<uint32_t> indices;
    for (std::size_t i = 0; i < elements_.size(); ++i) {
      if (elements_[i]) indices.push_back(static_cast<uint32_t>(i));
    }
    std::vector<const Property*> named;
    for (const Property& p : properties_) {
      if (p.attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM) continue;
      if (auto index = ArrayIndex(p.key)) {
        indices.push_back(*index);
      } else {
        named.push_back(&p);
      }
    }
    std::sort(indices.begin(), indices.end());
    for (uint32_t i : indices) keys.emplace_back(std::to_string(i));
    for (const Property* p : named) keys.emplace_back(p->key);
    return true;
  }

  int GetArrayLength() override { return kind_ == Kind::kArray ? static_cast<int>(elements_.size()) : 0; }
  std::size_t GetArrayBufferByteLength() override { return kind_ == Kind::kArrayBuffer ? bytes_.size() : 0; }
  void* GetArrayBufferData() override {
    return kind_ == Kind::kArrayBuffer && !bytes_.empty() ? bytes_.data() : nullptr;
  }

  CefString GetFunctionName() override { return kind_ == Kind::kFunction ? CefString(string_) : CefString(); }
  CefRefPtr<CefV8Handler> GetFunctionHandler() override { return kind_ == Kind::kFunction ? handler_ : nullptr; }
  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override {
    exception_ = nullptr;
    if (kind_ != Kind::kFunction) return nullptr;
    if (!handler_) return CreateUndefined();
    if (!object) {
      CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
      object = context ? context->GetGlobal() : CreateUndefined();
    }
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    handler_->Execute(CefString(string_), object, arguments, retval, exception);
    if (!exception.empty()) {
      exception_ = new V8ExceptionImpl(exception);
      return nullptr;
    }
    return retval ? retval : CreateUndefined();
  }
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) override {
    if (!context || !context->Enter()) return nullptr;
    CefRefPtr<CefV8Value> result = ExecuteFunction(object, arguments);
    context->Exit();
    return result;
  }
  bool HasException() override { return exception_ != nullptr; }
  CefRefPtr<CefV8Exception> GetException() override { return exception_; }
  bool ClearException() override {
    exception_ = nullptr;
    return true;
  }

  void ResizeArray(std::size_t length) { elements_.resize(length); }

  Kind kind_;
  bool bool_ = false;
  double number_ = 0;
  CefBaseTime date_;
  std::u16string string_;  // the text of a string, the name of a function
  std::vector<unsigned char> bytes_;
  CefRefPtr<CefV8Handler> handler_;

 private:
  struct Property {
    std::u16string key;
    CefRefPtr<CefV8Value> value;
    CefV8PropertyAttribute attribute;
  };

  bool IsIntegral() const {
    return std::isfinite(number_) && std::trunc(number_) == number_ && !(number_ == 0 && std::signbit(number_));
  }
  std::optional<uint32_t> ElementIndex(const CefString& key) const {
    if (kind_ != Kind::kArray) return std::nullopt;
    auto index = ArrayIndex(key.ToString16());
    if (index && *index > static_cast<uint32_t>(std::numeric_limits<int>::max())) return std::nullopt;
    return index;
  }
  static std::u16string IndexKey(int index) { return CefString(std::to_string(index)).ToString16(); }
  Property* FindProperty(const std::u16string& key) {
    for (Property& p : properties_) {
      if (p.key == key) return &p;
    }
    return nullptr;
  }
  bool ErasePropertyIfAllowed(const std::u16string& key) {
    for (auto it = properties_.begin(); it != properties_.end(); ++it) {
      if (it->key != key) continue;
      if (it->attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE) return false;
      properties_.erase(it);
      return true;
    }
    return true;  // deleting what is not there succeeds, as in script
  }

  std::vector<CefRefPtr<CefV8Value>> elements_;  // arrays; null entries are holes
  std::vector<Property> properties_;
  CefRefPtr<CefV8Exception> exception_;
  IMPLEMENT_REFCOUNTING(V8ValueImpl);
};

CefRefPtr<CefV8Value> MakeInCurrentHeap(const std::function<void(cef_internal::ScriptHeap&, duk_context*)>& push);

}  // namespace

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return V8ValueImpl::Make(Kind::kUndefined); }

CefRefPtr<CefV8Value> CefV8Value::CreateNull() { return V8ValueImpl::Make(Kind::kNull); }

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  auto v = V8ValueImpl::Make(Kind::kBool);
  v->bool_ = value;
  return v;
}

CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) { return CreateDouble(value); }

CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) { return CreateDouble(value); }

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  auto v = V8ValueImpl::Make(Kind::kNumber);
  v->number_ = value;
  return v;
}

CefRefPtr<CefV8Value> CefV8Value::CreateDate(CefBaseTime date) {
  auto v = V8ValueImpl::Make(Kind::kDate);
  v->date_ = date;
  return v;
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  auto v = V8ValueImpl::Make(Kind::kString);
  v->string_ = value.ToString16();
  return v;
}

namespace {

// Objects made while a context is entered on this thread are script values of its heap; made
// outside any context they are values of their own, copied into a heap when they reach one.
CefRefPtr<CefV8Value> MakeInCurrentHeap(const std::function<void(cef_internal::ScriptHeap&, duk_context*)>& push) {
  cef_internal::ScriptHeap* heap = cef_internal::CurrentScriptHeap();
  if (!heap) return nullptr;
  CefRefPtr<CefV8Value> made;
  heap->Call([&](duk_context* ctx) {
    push(*heap, ctx);
    made = cef_internal::ValueAt(*heap, ctx, -1);
  });
  return made;
}

}  // namespace

CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefV8Accessor>, CefRefPtr<CefV8Interceptor>) {
  if (cef_internal::CurrentScriptHeap()) {
    return MakeInCurrentHeap([](cef_internal::ScriptHeap&, duk_context* ctx) { duk_push_object(ctx); });
  }
  return V8ValueImpl::Make(Kind::kObject);
}

CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
  const int size = length > 0 ? length : 0;
  if (cef_internal::CurrentScriptHeap()) {
    return MakeInCurrentHeap([size](cef_internal::ScriptHeap&, duk_context* ctx) {
      duk_push_array(ctx);
      duk_push_int(ctx, size);
      duk_put_prop_string(ctx, -2, "length");
    });
  }
  auto v = V8ValueImpl::Make(Kind::kArray);
  v->ResizeArray(static_cast<std::size_t>(size));
  return v;
}

CefRefPtr<CefV8Value> CefV8Value::CreateArrayBufferWithCopy(void* buffer, std::size_t length) {
  if (!buffer && length != 0) return nullptr;
  if (cef_internal::CurrentScriptHeap()) {
    return MakeInCurrentHeap([buffer, length](cef_internal::ScriptHeap&, duk_context* ctx) {
      void* bytes = duk_push_fixed_buffer(ctx, length);
      if (length) std::memcpy(bytes, buffer, length);
      duk_push_buffer_object(ctx, -1, 0, length, DUK_BUFOBJ_ARRAYBUFFER);
      duk_remove(ctx, -2);
    });
  }
  auto v = V8ValueImpl::Make(Kind::kArrayBuffer);
  if (length) v->bytes_.assign(static_cast<unsigned char*>(buffer), static_cast<unsigned char*>(buffer) + length);
  return v;
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler) {
  if (!handler) return nullptr;
  if (cef_internal::CurrentScriptHeap()) {
    const std::string text = name.ToString();
    return MakeInCurrentHeap([&text, &handler](cef_internal::ScriptHeap& heap, duk_context* ctx) {
      cef_internal::PushNativeFunction(heap, ctx, text, handler);
    });
  }
  auto v = V8ValueImpl::Make(Kind::kFunction);
  v->string_ = name.ToString16();
  v->handler_ = std::move(handler);
  return v;
}
