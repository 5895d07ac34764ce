// What the engine benchmark reads of this process and every process below it (renderers, web
// and network processes, the private X server): CPU time and proportional memory (PSS).
#pragma once

namespace enginebench {

struct CpuTimes {
  double process_seconds = 0;  // user + system of all of them
};

CpuTimes ReadCpuTimes();
double TotalPssKiB();

}  // namespace enginebench
