#include "app_base/Geometry.h"

#include <cstdint>

namespace {
Json::Int low32(long v) { return static_cast<Json::Int>(static_cast<uint32_t>(v)); }
Json::Int diff32(long a, long b) {
  return static_cast<Json::Int>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
}  // namespace

CSize::operator Json::Value() const {
  Json::Value v(Json::objectValue);
  v["cx"] = low32(cx);
  v["cy"] = low32(cy);
  return v;
}

CRect::operator Json::Value() const {
  Json::Value v(Json::objectValue);
  v["x"] = low32(left);
  v["y"] = low32(top);
  v["width"] = diff32(right, left);
  v["height"] = diff32(bottom, top);
  return v;
}
