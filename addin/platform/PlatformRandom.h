#pragma once

#include <cstddef>

// Fills the buffer from the system's random source; false (and a trace line) on a short read.
bool GetCryptoRandomBytes(void* buffer, size_t count);
