#include "src/script_value.h"

#include <cmath>
#include <cstring>
#include <exception>

#include "duktape.h"
#include "src/script_string.h"
#include "src/v8_exception.h"

namespace cef_internal {
namespace {

// Duktape's error code flag that keeps an error made in C from naming the C file and line: the
// error then names the script line that called the native function.
constexpr duk_errcode_t kNoBlameFileLine = 1L << 24;
// Values made without a context can refer to themselves; deeper than this they end as undefined.
constexpr int kMaxCopyDepth = 64;
constexpr duk_idx_t kCopyStackPerLevel = 4;
// The function and its receiver, below the arguments.
constexpr duk_idx_t kCallStackExtra = 2;
constexpr int64_t kMicrosPerMilli = 1000;

const char kNativeId[] = DUK_HIDDEN_SYMBOL("quenthNative");
const char kStashArrayBuffer[] = "quenthArrayBuffer";
const char kStashDate[] = "quenthDate";
const char kStashGetTime[] = "quenthGetTime";

void PushScriptString(duk_context* ctx, const std::u16string& text) {
  const std::string bytes = Utf16ToScript(text);
  duk_push_lstring(ctx, bytes.data(), bytes.size());
}

std::u16string ScriptStringAt(duk_context* ctx, int index) {
  duk_size_t length = 0;
  const char* bytes = duk_get_lstring(ctx, index, &length);
  return bytes ? ScriptToUtf16(std::string_view(bytes, length)) : std::u16string();
}

// Whether the object at `index` was made by the remembered constructor (the page cannot swap it).
bool MadeBy(duk_context* ctx, int index, const char* stash_key) {
  const duk_idx_t value = duk_normalize_index(ctx, index);
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, stash_key);
  const bool made = duk_is_function(ctx, -1) && duk_instanceof(ctx, value, -1);
  duk_pop_2(ctx);
  return made;
}

ScriptValue::Kind KindAt(duk_context* ctx, int index) {
  if (duk_is_function(ctx, index) || duk_is_lightfunc(ctx, index)) return ScriptValue::Kind::kFunction;
  if (duk_is_array(ctx, index)) return ScriptValue::Kind::kArray;
  if (duk_is_buffer_data(ctx, index) && MadeBy(ctx, index, kStashArrayBuffer)) return ScriptValue::Kind::kArrayBuffer;
  if (MadeBy(ctx, index, kStashDate)) return ScriptValue::Kind::kDate;
  return ScriptValue::Kind::kObject;
}

void PushCopy(ScriptHeap& heap, duk_context* ctx, const CefRefPtr<CefV8Value>& value, int depth);

void PushDetachedObject(ScriptHeap& heap, duk_context* ctx, const CefRefPtr<CefV8Value>& value, int depth) {
  if (value->IsArray()) {
    const int length = value->GetArrayLength();
    duk_push_array(ctx);
    for (int i = 0; i < length; ++i) {
      if (!value->HasValue(i)) continue;  // a hole stays a hole
      PushCopy(heap, ctx, value->GetValue(i), depth + 1);
      duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
    }
    duk_push_int(ctx, length);
    duk_put_prop_string(ctx, -2, "length");
    return;
  }
  duk_push_object(ctx);
  std::vector<CefString> keys;
  value->GetKeys(keys);
  for (const CefString& key : keys) {
    PushScriptString(ctx, key.ToString16());
    PushCopy(heap, ctx, value->GetValue(key), depth + 1);
    duk_put_prop(ctx, -3);
  }
}

void PushCopy(ScriptHeap& heap, duk_context* ctx, const CefRefPtr<CefV8Value>& value, int depth) {
  // Each level of a copy holds a few values on the stack (object, key, value, and a date's parts).
  duk_require_stack(ctx, kCopyStackPerLevel);
  if (!value || depth > kMaxCopyDepth) {
    duk_push_undefined(ctx);
    return;
  }
  if (auto* handle = dynamic_cast<ScriptValue*>(value.get())) {
    if (handle->heap() == &heap && handle->IsValid()) {
      heap.PushKept(ctx, handle->slot());
    } else {
      duk_push_undefined(ctx);
    }
    return;
  }
  if (value->IsUndefined()) {
    duk_push_undefined(ctx);
  } else if (value->IsNull()) {
    duk_push_null(ctx);
  } else if (value->IsBool()) {
    duk_push_boolean(ctx, value->GetBoolValue());
  } else if (value->IsDouble()) {
    duk_push_number(ctx, value->GetDoubleValue());
  } else if (value->IsString()) {
    PushScriptString(ctx, value->GetStringValue().ToString16());
  } else if (value->IsDate()) {
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kStashDate);
    duk_push_number(ctx, static_cast<double>(value->GetDateValue().val / kMicrosPerMilli));
    duk_new(ctx, 1);
    duk_remove(ctx, -2);
  } else if (value->IsArrayBuffer()) {
    const std::size_t length = value->GetArrayBufferByteLength();
    void* bytes = duk_push_fixed_buffer(ctx, length);
    if (length) std::memcpy(bytes, value->GetArrayBufferData(), length);
    duk_push_buffer_object(ctx, -1, 0, length, DUK_BUFOBJ_ARRAYBUFFER);
    duk_remove(ctx, -2);
  } else if (value->IsFunction()) {
    CefRefPtr<CefV8Handler> handler = value->GetFunctionHandler();
    if (handler) {
      PushNativeFunction(heap, ctx, value->GetFunctionName().ToString(), handler);
    } else {
      duk_push_undefined(ctx);
    }
  } else if (value->IsObject()) {
    PushDetachedObject(heap, ctx, value, depth);
  } else {
    duk_push_undefined(ctx);
  }
}

// The C side of every native function of a page: converts the call and runs the handler.
duk_ret_t CallNative(duk_context* ctx) {
  ScriptHeap& heap = *ScriptHeap::From(ctx);
  const duk_idx_t argc = duk_get_top(ctx);
  duk_push_current_function(ctx);
  duk_get_prop_string(ctx, -1, kNativeId);
  const ScriptHeap::Native* native = duk_is_number(ctx, -1) ? heap.FindNative(duk_get_uint(ctx, -1)) : nullptr;
  duk_pop_2(ctx);
  if (!native) return DUK_RET_TYPE_ERROR;
  // Copies: the handler may make or drop native functions while it runs.
  const CefString name(native->name);
  CefRefPtr<CefV8Handler> handler = native->handler;
  CefV8ValueList arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (duk_idx_t i = 0; i < argc; ++i) arguments.push_back(ValueAt(heap, ctx, i));
  duk_push_this(ctx);
  CefRefPtr<CefV8Value> self = ValueAt(heap, ctx, -1);
  duk_pop(ctx);
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  try {
    handler->Execute(name, self, arguments, retval, exception);
  } catch (const std::exception& e) {
    // A handler's C++ exception ends at this boundary, as a script error of the call.
    exception = "native function " + name.ToString() + " failed: " + e.what();
  }
  if (!exception.empty()) {
    const std::string text = Utf16ToScript(exception.ToString16());
    duk_push_error_object_raw(ctx, DUK_ERR_ERROR | kNoBlameFileLine, nullptr, 0, "%s", text.c_str());
    return duk_throw(ctx);
  }
  if (!retval) return 0;
  PushValue(heap, ctx, retval);
  return 1;
}

// Lets go of the handler when the script engine collects the function.
duk_ret_t FinalizeNative(duk_context* ctx) {
  duk_get_prop_string(ctx, 0, kNativeId);
  if (duk_is_number(ctx, -1)) ScriptHeap::From(ctx)->RemoveNative(duk_get_uint(ctx, -1));
  return 0;
}

}  // namespace

void RememberBuiltins(duk_context* ctx) {
  duk_push_global_stash(ctx);
  duk_get_global_string(ctx, "ArrayBuffer");
  duk_put_prop_string(ctx, -2, kStashArrayBuffer);
  duk_get_global_string(ctx, "Date");
  duk_get_prop_string(ctx, -1, "prototype");
  duk_get_prop_string(ctx, -1, "getTime");
  duk_put_prop_string(ctx, -4, kStashGetTime);
  duk_pop(ctx);
  duk_put_prop_string(ctx, -2, kStashDate);
  duk_pop(ctx);
}

void PushValue(ScriptHeap& heap, duk_context* ctx, const CefRefPtr<CefV8Value>& value) {
  PushCopy(heap, ctx, value, 0);
}

CefRefPtr<CefV8Value> ValueAt(ScriptHeap& heap, duk_context* ctx, int index) {
  switch (duk_get_type(ctx, index)) {
    case DUK_TYPE_NULL:
      return CefV8Value::CreateNull();
    case DUK_TYPE_BOOLEAN:
      return CefV8Value::CreateBool(duk_get_boolean(ctx, index) != 0);
    case DUK_TYPE_NUMBER:
      return CefV8Value::CreateDouble(duk_get_number(ctx, index));
    case DUK_TYPE_STRING:
      if (duk_is_symbol(ctx, index)) return CefV8Value::CreateUndefined();
      return CefV8Value::CreateString(ScriptStringAt(ctx, index));
    case DUK_TYPE_OBJECT:
    case DUK_TYPE_BUFFER:
    case DUK_TYPE_LIGHTFUNC:
      return ScriptValue::Adopt(heap, ctx, index).get();
    default:
      return CefV8Value::CreateUndefined();
  }
}

void PushNativeFunction(ScriptHeap& heap, duk_context* ctx, const std::string& name, CefRefPtr<CefV8Handler> handler) {
  duk_push_c_function(ctx, &CallNative, DUK_VARARGS);
  const uint32_t id = heap.AddNative(ScriptHeap::Native{name, std::move(handler)});
  duk_push_uint(ctx, id);
  duk_put_prop_string(ctx, -2, kNativeId);
  duk_push_string(ctx, "name");
  PushScriptString(ctx, CefString(name).ToString16());
  duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE | DUK_DEFPROP_CLEAR_WRITABLE);
  duk_push_c_function(ctx, &FinalizeNative, 2);
  duk_set_finalizer(ctx, -2);
}

ScriptValue::ScriptValue(std::shared_ptr<ScriptHeap> heap, uint32_t slot, Kind kind)
    : heap_(std::move(heap)), slot_(slot), kind_(kind) {}

CefRefPtr<ScriptValue> ScriptValue::Adopt(ScriptHeap& heap, duk_context* ctx, int index) {
  const Kind kind = KindAt(ctx, index);
  return new ScriptValue(heap.shared_from_this(), heap.Keep(ctx, index), kind);
}

ScriptValue::~ScriptValue() { heap_->Release(slot_); }

bool ScriptValue::IsValid() { return heap_->usable(); }

bool ScriptValue::With(const std::function<void(duk_context*, int)>& body) {
  if (!heap_->usable()) return false;
  return !heap_->Call([&](duk_context* ctx) {
    heap_->PushKept(ctx, slot_);
    body(ctx, duk_get_top_index(ctx));
  });
}

bool ScriptValue::IsSame(CefRefPtr<CefV8Value> that) {
  auto* other = dynamic_cast<ScriptValue*>(that.get());
  if (!other || other->heap_ != heap_) return false;
  if (other->slot_ == slot_) return true;
  bool same = false;
  With([&](duk_context* ctx, int self) {
    heap_->PushKept(ctx, other->slot_);
    same = duk_samevalue(ctx, self, -1) != 0;
  });
  return same;
}

CefBaseTime ScriptValue::GetDateValue() {
  CefBaseTime time;
  if (kind_ != Kind::kDate) return time;
  With([&](duk_context* ctx, int self) {
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kStashGetTime);
    duk_dup(ctx, self);
    duk_call_method(ctx, 0);
    const double ms = duk_get_number(ctx, -1);
    if (std::isfinite(ms)) time.val = static_cast<int64_t>(ms) * kMicrosPerMilli;
  });
  return time;
}

bool ScriptValue::HasValue(const CefString& key) {
  bool has = false;
  With([&](duk_context* ctx, int self) {
    PushScriptString(ctx, key.ToString16());
    has = duk_has_prop(ctx, self) != 0;
  });
  return has;
}

bool ScriptValue::HasValue(int index) {
  if (index < 0) return false;
  bool has = false;
  With([&](duk_context* ctx, int self) { has = duk_has_prop_index(ctx, self, static_cast<duk_uarridx_t>(index)) != 0; });
  return has;
}

bool ScriptValue::DeleteValue(const CefString& key) {
  // A property that may not be deleted throws here: false.
  return With([&](duk_context* ctx, int self) {
    PushScriptString(ctx, key.ToString16());
    duk_del_prop(ctx, self);
  });
}

bool ScriptValue::DeleteValue(int index) {
  if (index < 0) return false;
  return With([&](duk_context* ctx, int self) { duk_del_prop_index(ctx, self, static_cast<duk_uarridx_t>(index)); });
}

CefRefPtr<CefV8Value> ScriptValue::GetValue(const CefString& key) {
  CefRefPtr<CefV8Value> value;
  With([&](duk_context* ctx, int self) {
    PushScriptString(ctx, key.ToString16());
    duk_get_prop(ctx, self);
    value = ValueAt(*heap_, ctx, -1);
  });
  return value;
}

CefRefPtr<CefV8Value> ScriptValue::GetValue(int index) {
  if (index < 0) return nullptr;
  CefRefPtr<CefV8Value> value;
  With([&](duk_context* ctx, int self) {
    duk_get_prop_index(ctx, self, static_cast<duk_uarridx_t>(index));
    value = ValueAt(*heap_, ctx, -1);
  });
  return value;
}

bool ScriptValue::SetValue(const CefString& key, CefRefPtr<CefV8Value> value, CefV8PropertyAttribute attribute) {
  if (!value) return false;
  return With([&](duk_context* ctx, int self) {
    PushScriptString(ctx, key.ToString16());
    PushValue(*heap_, ctx, value);
    if (attribute == V8_PROPERTY_ATTRIBUTE_NONE) {
      duk_put_prop(ctx, self);  // throws for a read-only property: false
      return;
    }
    duk_uint_t flags = DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WEC;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_READONLY)) flags |= DUK_DEFPROP_WRITABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM)) flags |= DUK_DEFPROP_ENUMERABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)) flags |= DUK_DEFPROP_CONFIGURABLE;
    duk_def_prop(ctx, self, flags);
  });
}

bool ScriptValue::SetValue(int index, CefRefPtr<CefV8Value> value) {
  if (index < 0 || !value) return false;
  return With([&](duk_context* ctx, int self) {
    PushValue(*heap_, ctx, value);
    duk_put_prop_index(ctx, self, static_cast<duk_uarridx_t>(index));
  });
}

bool ScriptValue::GetKeys(std::vector<CefString>& keys) {
  keys.clear();
  std::vector<CefString> found;
  const bool ok = With([&](duk_context* ctx, int self) {
    duk_enum(ctx, self, DUK_ENUM_OWN_PROPERTIES_ONLY | DUK_ENUM_SORT_ARRAY_INDICES);
    while (duk_next(ctx, -1, 0)) {
      found.emplace_back(ScriptStringAt(ctx, -1));
      duk_pop(ctx);
    }
  });
  if (ok) keys.swap(found);
  return ok;
}

int ScriptValue::GetArrayLength() {
  if (kind_ != Kind::kArray) return 0;
  int length = 0;
  With([&](duk_context* ctx, int self) {
    const duk_size_t n = duk_get_length(ctx, self);
    length = n > static_cast<duk_size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(n);
  });
  return length;
}

std::size_t ScriptValue::GetArrayBufferByteLength() {
  if (kind_ != Kind::kArrayBuffer) return 0;
  duk_size_t size = 0;
  With([&](duk_context* ctx, int self) { duk_get_buffer_data(ctx, self, &size); });
  return size;
}

void* ScriptValue::GetArrayBufferData() {
  if (kind_ != Kind::kArrayBuffer) return nullptr;
  void* data = nullptr;
  With([&](duk_context* ctx, int self) {
    duk_size_t size = 0;
    data = duk_get_buffer_data(ctx, self, &size);
    if (size == 0) data = nullptr;
  });
  return data;
}

CefString ScriptValue::GetFunctionName() {
  if (kind_ != Kind::kFunction) return CefString();
  std::u16string name;
  With([&](duk_context* ctx, int self) {
    duk_get_prop_string(ctx, self, "name");
    if (duk_is_string(ctx, -1)) name = ScriptStringAt(ctx, -1);
  });
  return CefString(std::move(name));
}

CefRefPtr<CefV8Handler> ScriptValue::GetFunctionHandler() {
  if (kind_ != Kind::kFunction) return nullptr;
  CefRefPtr<CefV8Handler> handler;
  With([&](duk_context* ctx, int self) {
    duk_get_prop_string(ctx, self, kNativeId);
    if (!duk_is_number(ctx, -1)) return;
    if (const ScriptHeap::Native* native = heap_->FindNative(duk_get_uint(ctx, -1))) handler = native->handler;
  });
  return handler;
}

CefRefPtr<CefV8Value> ScriptValue::ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) {
  exception_ = nullptr;
  if (kind_ != Kind::kFunction || !heap_->usable()) return nullptr;
  // The function runs in its own context, entered for the call when it is not the current one.
  CefRefPtr<CefV8Context> context = heap_->context();
  const bool enter = context && !context->IsSame(CefV8Context::GetCurrentContext());
  if (enter && !context->Enter()) return nullptr;
  CefRefPtr<CefV8Value> result;
  std::optional<ScriptError> error = heap_->Call(
      [&](duk_context* ctx) {
        duk_require_stack(ctx, static_cast<duk_idx_t>(arguments.size()) + kCallStackExtra);
        heap_->PushKept(ctx, slot_);
        if (object) {
          PushValue(*heap_, ctx, object);
        } else {
          duk_push_undefined(ctx);  // the global object for functions that are not strict
        }
        for (const auto& argument : arguments) PushValue(*heap_, ctx, argument);
        duk_call_method(ctx, static_cast<duk_idx_t>(arguments.size()));
        result = ValueAt(*heap_, ctx, -1);
      },
      /*report=*/true);
  if (enter) context->Exit();
  if (error) {
    exception_ = new V8ExceptionImpl(CefString(error->message));
    return nullptr;
  }
  return result;
}

CefRefPtr<CefV8Value> ScriptValue::ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                              CefRefPtr<CefV8Value> object,
                                                              const CefV8ValueList& arguments) {
  if (!context || !context->Enter()) return nullptr;
  CefRefPtr<CefV8Value> result = ExecuteFunction(object, arguments);
  context->Exit();
  return result;
}

bool ScriptValue::ClearException() {
  exception_ = nullptr;
  return true;
}

}  // namespace cef_internal
