#pragma once

#include <cstdint>

// Character classes of code points 0-255, white space, hex digits, the UTF-8 decoding step and the
// string hash shared by every kernel string class.
namespace mediasdk::kernel {

constexpr uint8_t kCharWhiteSpace = 0x01;
constexpr uint8_t kCharLower = 0x02;
constexpr uint8_t kCharUpperWithLower = 0x04;
constexpr uint8_t kCharUpper = 0x08;
constexpr uint8_t kCharLowerWithUpper = 0x10;

// Searches answer this when nothing is found.
constexpr uint64_t kNotFound = ~uint64_t(0);

uint8_t charClass(uint32_t codePoint);  // 0 above 255
bool isWhiteSpace(uint32_t codePoint);
uint32_t toLowerLatin1(uint32_t codePoint);
uint32_t toUpperLatin1(uint32_t codePoint);
int32_t hexDigitValue(uint8_t byte);

// One UTF-8 decoding step at index: the code point and the index after it. An ill-formed
// sequence, or one cut by the end, yields 0 and consumes every remaining byte.
uint32_t decodeUTF8(const uint8_t* bytes, uint64_t index, uint64_t length, uint64_t* next);
// Bytes of the UTF-8 form of a code point (0 for 0 and for values above U+10FFFF).
uint32_t encodeUTF8(uint32_t codePoint, uint8_t out[4]);

// 32-bit MurmurHash2; the strings hash with kStringHashSeed.
constexpr uint32_t kStringHashSeed = 0xE17A1465u;
uint32_t murmurHash2(const void* bytes, uint64_t length, uint32_t seed);

}  // namespace mediasdk::kernel
