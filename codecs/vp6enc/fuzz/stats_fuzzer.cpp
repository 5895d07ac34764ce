// First-pass statistics files are read back by the second pass: every line is outside input.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "vp6enc/twopass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vp6enc::TwoPassRecord record{};
  vp6enc::ParseStatsLine(reinterpret_cast<const char*>(data), size, &record);
  if (size == 0) return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!file) return 0;
  vp6enc::TwoPassRecord accumulator{};
  for (int lines = 0; lines < 1000 && vp6enc::InputStats(file, &record); ++lines) {
    vp6enc::AccumulateStats(&accumulator, record);
  }
  vp6enc::AvgStats(&accumulator);
  std::fclose(file);
  return 0;
}
