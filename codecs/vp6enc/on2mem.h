// Aligned allocation and the allocation tracker used for the encoder's buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vp6enc {

void* on2_memalign(size_t alignment, size_t size);
void* on2_malloc(size_t size);
void on2_free(void* block);
void* on2_memcpy(void* dest, const void* source, size_t size);
void* on2_memset(void* dest, int value, size_t size);

void* xon2_memalign(size_t alignment, size_t size, const char* file, int line);
void xon2_free(void* block, const char* file, int line);

// Blocks and bytes the tracker holds now (for tests).
size_t xon2_tracked_count();
size_t xon2_tracked_bytes();

// Hook for the encoder's diagnostic lines; nothing is written unless a callback is installed.
using On2LogCallback = void (*)(const char* text);
void ON2_SetLogCallback(On2LogCallback callback);
void ON2_Log(const char* format, ...);

}  // namespace vp6enc
