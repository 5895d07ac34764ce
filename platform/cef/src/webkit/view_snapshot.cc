#include "src/webkit/view_snapshot.h"

#include <cstring>

namespace cef_internal {

namespace {
constexpr char kSnapshotType[] = "(iiay)";
constexpr std::size_t kBytesPerPixel = 4;
}  // namespace

GVariant* SnapshotToVariant(const CefViewSnapshot& snapshot) {
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, snapshot.pixels.data(), snapshot.pixels.size(), 1);
  return g_variant_new("(ii@ay)", snapshot.width, snapshot.height, bytes);
}

bool SnapshotFromVariant(GVariant* parameters, CefViewSnapshot& snapshot) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kSnapshotType))) return false;
  gint32 width = 0;
  gint32 height = 0;
  GVariant* bytes = nullptr;
  g_variant_get(parameters, "(ii@ay)", &width, &height, &bytes);
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(bytes, &size, 1);
  const bool fits = width > 0 && height > 0 && width <= kMaxSnapshotSide && height <= kMaxSnapshotSide &&
                    size == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kBytesPerPixel;
  if (fits) {
    snapshot.width = width;
    snapshot.height = height;
    snapshot.pixels.resize(size);
    std::memcpy(snapshot.pixels.data(), data, size);
  }
  g_variant_unref(bytes);
  return fits;
}

}  // namespace cef_internal
