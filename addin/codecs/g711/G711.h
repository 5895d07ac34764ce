#pragma once

#include <cstdint>

// ITU-T G.711 sample conversions between signed 16-bit linear samples and 8-bit code words.
uint8_t linearToAlaw(int16_t sample);
int16_t alawToLinear(uint8_t code);
uint8_t linearToUlaw(int16_t sample);
int16_t ulawToLinear(uint8_t code);
