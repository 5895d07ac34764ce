#include "src/webkit/message_variant.h"

#ifdef QUENTH_WEB_PROCESS
#include <webkit2/webkit-web-extension.h>
#else
#include <webkit2/webkit2.h>
#endif

#include <string>

namespace cef_internal {

namespace {

// Lists inside lists: deeper than this is refused rather than followed.
constexpr int kMaxDepth = 32;
// The unit value "()" stands for null.
constexpr const char* kNullType = "()";

GVariant* ItemVariant(CefRefPtr<CefListValue> list, std::size_t index) {
  switch (list->GetType(index)) {
    case VTYPE_BOOL:
      return g_variant_new_boolean(list->GetBool(index));
    case VTYPE_INT:
      return g_variant_new_int32(list->GetInt(index));
    case VTYPE_DOUBLE:
      return g_variant_new_double(list->GetDouble(index));
    case VTYPE_STRING: {
      const std::string text = list->GetString(index).ToString();
      return g_variant_new_string(text.c_str());
    }
    case VTYPE_BINARY: {
      CefRefPtr<CefBinaryValue> binary = list->GetBinary(index);
      const std::size_t size = binary ? binary->GetSize() : 0;
      return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, size ? binary->GetRawData() : nullptr, size, 1);
    }
    case VTYPE_LIST:
      return VariantFromList(list->GetList(index));
    default:
      return g_variant_new_tuple(nullptr, 0);
  }
}

bool FillList(CefRefPtr<CefListValue> list, GVariant* items, int depth);

bool SetItem(CefRefPtr<CefListValue> list, std::size_t index, GVariant* item, int depth) {
  if (g_variant_is_of_type(item, G_VARIANT_TYPE_BOOLEAN)) return list->SetBool(index, g_variant_get_boolean(item));
  if (g_variant_is_of_type(item, G_VARIANT_TYPE_INT32)) return list->SetInt(index, g_variant_get_int32(item));
  if (g_variant_is_of_type(item, G_VARIANT_TYPE_DOUBLE)) return list->SetDouble(index, g_variant_get_double(item));
  if (g_variant_is_of_type(item, G_VARIANT_TYPE_STRING)) {
    // GVariant strings are valid UTF-8 once the variant is in normal form (checked by the caller).
    return list->SetString(index, CefString(std::string(g_variant_get_string(item, nullptr))));
  }
  if (g_variant_is_of_type(item, G_VARIANT_TYPE_BYTESTRING)) {
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(item, &size, 1);
    return list->SetBinary(index, CefBinaryValue::Create(data, size));
  }
  if (g_variant_is_of_type(item, G_VARIANT_TYPE("av"))) {
    if (depth >= kMaxDepth) return false;
    CefRefPtr<CefListValue> inner = CefListValue::Create();
    return FillList(inner, item, depth + 1) && list->SetList(index, inner);
  }
  if (g_variant_is_of_type(item, G_VARIANT_TYPE(kNullType))) return list->SetNull(index);
  return false;
}

// Reads the items of an "av" variant into the list.
bool FillList(CefRefPtr<CefListValue> list, GVariant* items, int depth) {
  const gsize count = g_variant_n_children(items);
  for (gsize i = 0; i < count; ++i) {
    GVariant* boxed = g_variant_get_child_value(items, i);
    GVariant* value = g_variant_get_variant(boxed);
    const bool ok = SetItem(list, i, value, depth);
    g_variant_unref(value);
    g_variant_unref(boxed);
    if (!ok) return false;
  }
  return true;
}

// Whether a variant from the other process has the form VariantFromList makes.
bool WellFormed(GVariant* variant) {
  return g_variant_is_of_type(variant, G_VARIANT_TYPE("av")) && g_variant_is_normal_form(variant);
}

}  // namespace

GVariant* VariantFromList(CefRefPtr<CefListValue> list) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
  const std::size_t count = list ? list->GetSize() : 0;
  for (std::size_t i = 0; i < count; ++i) g_variant_builder_add(&builder, "v", ItemVariant(list, i));
  return g_variant_builder_end(&builder);
}

CefRefPtr<CefListValue> ListFromVariant(GVariant* variant) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  if (!variant) return list;
  if (!WellFormed(variant) || !FillList(list, variant, 0)) return nullptr;
  return list;
}

WebKitUserMessage* UserMessageFromProcessMessage(CefRefPtr<CefProcessMessage> message) {
  const std::string name = message->GetName().ToString();
  return webkit_user_message_new(name.c_str(), VariantFromList(message->GetArgumentList()));
}

CefRefPtr<CefProcessMessage> ProcessMessageFromUserMessage(WebKitUserMessage* message) {
  const char* name = webkit_user_message_get_name(message);
  if (!name || !*name) return nullptr;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters && !WellFormed(parameters)) return nullptr;
  CefRefPtr<CefProcessMessage> result = CefProcessMessage::Create(name);
  if (!result || (parameters && !FillList(result->GetArgumentList(), parameters, 0))) return nullptr;
  return result;
}

}  // namespace cef_internal
