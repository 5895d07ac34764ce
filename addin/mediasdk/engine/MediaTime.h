#pragma once

#include <cstdint>

namespace mediasdk {

// Times are nanoseconds; this one means none.
constexpr int64_t kNoTime = INT64_MAX;

}  // namespace mediasdk
