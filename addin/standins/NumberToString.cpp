#include "standins/NumberToString.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "vm/memory/SystemAlloc.h"

namespace {
constexpr size_t kNumberTextSize = 64;
constexpr double kLargestDirectInteger = 1e15;
}  // namespace

char* NumberToString(double value) {
    char text[kNumberTextSize];
    if (std::isnan(value))
        std::snprintf(text, sizeof text, "NaN");
    else if (std::isinf(value))
        std::snprintf(text, sizeof text, value > 0 ? "Infinity" : "-Infinity");
    else if (value == std::floor(value) && std::fabs(value) < kLargestDirectInteger)
        std::snprintf(text, sizeof text, "%.0f", value == 0 ? 0.0 : value);
    else
        std::snprintf(text, sizeof text, "%.15g", value);
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(zvm::systemAlloc(length + 1, zvm::kSystemAllocZero));
    std::memcpy(copy, text, length + 1);
    return copy;
}
