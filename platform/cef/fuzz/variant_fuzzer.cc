// Process-message arguments from a web process: any bytes as a GVariant "av", decoded into a list;
// what decodes must encode to the same variant.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "src/webkit/message_variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cef_internal;
  GBytes* bytes = g_bytes_new(data, size);
  GVariant* variant = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE("av"), bytes, FALSE));
  CefRefPtr<CefListValue> list = ListFromVariant(variant);
  if (list) {
    GVariant* again = g_variant_ref_sink(VariantFromList(list));
    if (!g_variant_equal(again, variant)) std::abort();
    g_variant_unref(again);
  }
  g_variant_unref(variant);
  g_bytes_unref(bytes);
  return 0;
}
