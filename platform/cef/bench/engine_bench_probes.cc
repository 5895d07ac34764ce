#include "engine_bench_probes.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace enginebench {
namespace {

// The fields of /proc/<pid>/stat after the command's name (which may hold spaces and
// parentheses, so it ends at the last ')'): [0] is the state, [1] the parent, [11] and [12]
// user and system time in clock ticks. Empty when the process is gone.
std::vector<std::string> StatFields(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  std::getline(in, line);
  const std::size_t end = line.rfind(')');
  if (end == std::string::npos) return {};
  std::istringstream rest(line.substr(end + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// This process and its descendants, by pid.
std::vector<std::string> OurProcesses() {
  std::map<std::string, std::vector<std::string>> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::vector<std::string> fields = StatFields(pid);
    if (fields.size() > 1) children[fields[1]].push_back(pid);
  }
  std::vector<std::string> ours{std::to_string(::getpid())};
  for (std::size_t i = 0; i < ours.size(); ++i) {
    for (const std::string& child : children[ours[i]]) ours.push_back(child);
  }
  return ours;
}

}  // namespace

CpuTimes ReadCpuTimes() {
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  CpuTimes times;
  for (const std::string& pid : OurProcesses()) {
    const std::vector<std::string> fields = StatFields(pid);
    if (fields.size() < 13) continue;
    const double ticks = std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr);
    times.process_seconds += ticks / tick;
  }
  return times;
}

double TotalPssKiB() {
  double total = 0;
  for (const std::string& pid : OurProcesses()) {
    std::ifstream in("/proc/" + pid + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Pss:", 0) == 0) {
        total += std::strtod(line.c_str() + 4, nullptr);
        break;
      }
    }
  }
  return total;
}

}  // namespace enginebench
