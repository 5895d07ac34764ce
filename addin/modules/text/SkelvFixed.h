// Fixed-point arithmetic of the text library (16.16, 21.11, 2.30) and quarter-turn rotation.
// Every operation rounds to nearest and saturates instead of overflowing.
#pragma once

#include <cstdint>

int32_t SkelvFixed_Mul(int32_t a, int32_t b);
int32_t SkelvFixed_Div(int32_t a, int32_t b);
int32_t SkelvFixed_MulDiv(int32_t a, int32_t b, int32_t c);
int32_t SkelvFixed_Mul11(int32_t a, int32_t b);
int32_t SkelvFixed_Div11(int32_t a, int32_t b);
int32_t SkelvFixed_MulDiv11(int32_t a, int32_t b, int32_t c);

// The glyph scaler's helpers: b in 2.30; a result in 2.30; a 64-bit dividend; square roots.
int32_t SkelvFixed_Mul30(int32_t a, int32_t b);
int32_t SkelvFixed_Div30(int32_t a, int32_t b);
int32_t SkelvFixed_Div64(int64_t n, int32_t b);
int32_t SkelvFixed_Sqrt64(int64_t n);
int32_t SkelvFixed_Sqrt30(int32_t a);

int32_t SkelvRotation_Add(int32_t a, int32_t b);
int32_t SkelvRotation_IsOdd(int32_t a);
void SkelvRotation_RotateBox(int32_t rotation, int32_t* left, int32_t* right, int32_t* lower, int32_t* upper);
