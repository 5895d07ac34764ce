// The four-character codes of the device properties that log lines name, as decimal numbers.
#pragma once

#include <cstdint>

constexpr uint32_t fourCharCode(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr uint32_t kPropertyDevices = fourCharCode("dev#");
inline constexpr uint32_t kPropertyStreams = fourCharCode("stm#");
inline constexpr uint32_t kPropertyComposition = fourCharCode("acom");
// The system object in log lines.
inline constexpr uint32_t kSystemObject = 1;
