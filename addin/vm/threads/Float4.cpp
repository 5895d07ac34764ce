#include "vm/threads/Float4.h"

namespace {

template <typename Op>
Float4 laneWise(Float4 a, Float4 b, Op op) {
    Float4 result{};
    for (int i = 0; i < 4; ++i) result.lanes[i] = op(a.lanes[i], b.lanes[i]);
    return result;
}

}  // namespace

// The operand order of the sums and products is the folder's: b + a, b * a.
Float4 float4Add(Float4 a, Float4 b) {
    return laneWise(a, b, [](float x, float y) { return y + x; });
}
Float4 float4Subtract(Float4 a, Float4 b) {
    return laneWise(a, b, [](float x, float y) { return x - y; });
}
Float4 float4Multiply(Float4 a, Float4 b) {
    return laneWise(a, b, [](float x, float y) { return y * x; });
}
Float4 float4Divide(Float4 a, Float4 b) {
    return laneWise(a, b, [](float x, float y) { return x / y; });
}
