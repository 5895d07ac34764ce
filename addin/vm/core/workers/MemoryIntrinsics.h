#pragma once
// The domain-memory intrinsics of the worker library: a locked compare-and-exchange of one 32-bit
// word and a full fence.

#include <cstdint>

class WorkerHost;

constexpr int32_t kCasRangeError = 1506;

// The word's previous value; RangeError 1506 unless the address is 4-aligned and the word lies
// inside the running code's domain memory.
int32_t casi32(WorkerHost& host, int32_t address, int32_t expected, int32_t newValue);
void mfence();
