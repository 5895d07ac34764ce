#pragma once

// Lane-wise arithmetic on four single-precision lanes, for the JIT's constant folder.
struct Float4 {
    float lanes[4];
};

Float4 float4Add(Float4 a, Float4 b);
Float4 float4Subtract(Float4 a, Float4 b);
Float4 float4Multiply(Float4 a, Float4 b);
Float4 float4Divide(Float4 a, Float4 b);
