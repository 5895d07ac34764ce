#pragma once

#include <cstdint>

#include "mediasdk/kernel/UTF16String.h"

// Machine and locale figures behind the kernel's queries, split out so that they can be checked
// against the system's own tools.
namespace mediasdk::kernel {

constexpr uint32_t kFeatureSSE = 0x04;
constexpr uint32_t kFeatureSSE2 = 0x08;
constexpr uint32_t kFeatureSSE3 = 0x10;
constexpr uint32_t kFeatureSSE41 = 0x40;
constexpr uint32_t kFeatureSSE42 = 0x80;
constexpr uint32_t kFeatureAVX = 0x100;

// The processors the kernel reports: logical processors, divided by the logical processors per
// core on hyper-threaded Intel machines with five or more.
int32_t processorCountFrom(int32_t logical, bool intelHyperThreading, int32_t logicalPerCore);
// Distinct (package, core) pairs of the online processors, 0 when the topology is unreadable.
int32_t physicalCoreCount();
// The language tag of a LANG value ("en_US.UTF-8" gives en-US), "en" when none can be read.
UTF16String languageFromLocale(const char* lang);
uint32_t cpuFeatureBits();

}  // namespace mediasdk::kernel
