// A view's picture as the web process receives it: any bytes as a GVariant "(iiay)"; what is
// taken must be as large as its sides say and encode to the same variant.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "src/webkit/view_snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cef_internal;
  GBytes* bytes = g_bytes_new(data, size);
  GVariant* variant = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE("(iiay)"), bytes, FALSE));
  CefViewSnapshot snapshot;
  if (SnapshotFromVariant(variant, snapshot)) {
    if (snapshot.pixels.size() != static_cast<size_t>(snapshot.width) * static_cast<size_t>(snapshot.height) * 4) {
      std::abort();
    }
    GVariant* again = g_variant_ref_sink(SnapshotToVariant(snapshot));
    GVariant* normal = g_variant_get_normal_form(variant);
    if (!g_variant_equal(again, normal)) std::abort();
    g_variant_unref(normal);
    g_variant_unref(again);
  }
  g_variant_unref(variant);
  g_bytes_unref(bytes);
  return 0;
}
