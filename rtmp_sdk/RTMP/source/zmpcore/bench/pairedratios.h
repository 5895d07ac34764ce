#pragma once

// Shared by the chunk benchmarks that run ours beside a peer: the repetitions of "Ours/<size>"
// and "<Peer>/<size>" (one or more peer variants) are run interleaved in random order, and at
// the end the medians are printed per size and peer with the ratio of our time over the peer's
// (below 1: ours is faster).

#include <dirent.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"

namespace chunkbench {

// While alive, every thread of the process runs on the core the creating thread was on (threads
// started meanwhile inherit it), so that both ends share one core and the machine's load cannot
// decide which side gets more of it; the masks are restored after.
class ProcessOnOneCore {
 public:
  ProcessOnOneCore() {
    m_Pinned = sched_getaffinity(0, sizeof m_Saved, &m_Saved) == 0;
    const int cpu = sched_getcpu();
    if (!m_Pinned || cpu < 0) {
      m_Pinned = false;
      return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    SetEveryThread(one);
  }
  ~ProcessOnOneCore() {
    if (m_Pinned) SetEveryThread(m_Saved);
  }
  ProcessOnOneCore(const ProcessOnOneCore&) = delete;
  ProcessOnOneCore& operator=(const ProcessOnOneCore&) = delete;
  bool Pinned() const { return m_Pinned; }

 private:
  static void SetEveryThread(const cpu_set_t& mask) {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
      sched_setaffinity(0, sizeof mask, &mask);
      return;
    }
    while (const dirent* task = readdir(tasks)) {
      if (task->d_name[0] == '.') continue;
      sched_setaffinity(static_cast<pid_t>(std::atoi(task->d_name)), sizeof mask, &mask);
    }
    closedir(tasks);
  }

  cpu_set_t m_Saved{};
  bool m_Pinned = false;
};

class PairedRatios : public benchreport::CRatioReporter {
 public:
  // `megabytes`: payload per iteration; `cpuWhat` names whose CPU time the second figure counts.
  // `oursVariants`: our functions, each compared with every peer.
  PairedRatios(std::vector<std::string> peers, double megabytes, std::vector<std::string> sizes, std::string cpuWhat,
               std::vector<std::string> oursVariants = {"Ours"})
      : m_Peers(std::move(peers)),
        m_Ours(std::move(oursVariants)),
        m_Megabytes(megabytes),
        m_Sizes(std::move(sizes)),
        m_CpuWhat(std::move(cpuWhat)) {}

  void Print() const {
    for (const auto& variant : m_Ours) {
      for (const auto& peer : m_Peers) Print(variant, peer);
    }
  }

 private:
  // A run pinned to one core is compared only with another pinned one.
  static bool IsPinned(const std::string& name) {
    return name.size() >= 6 && name.compare(name.size() - 6, 6, "Pinned") == 0;
  }

  void Print(const std::string& variant, const std::string& peer) const {
    if (IsPinned(variant) != IsPinned(peer)) return;
    std::printf("\nmedians per chunk size: MB/s %s, %s, time %s/%s | MB per %s CPU second %s, %s, CPU %s/%s\n",
                variant.c_str(), peer.c_str(), variant.c_str(), peer.c_str(), m_CpuWhat.c_str(), variant.c_str(),
                peer.c_str(), variant.c_str(), peer.c_str());
    std::printf("(ratios below 1: ours is faster)\n");
    for (const auto& size : m_Sizes) {
      const std::string ours = NameOf(variant + "/" + size);
      const std::string theirs = NameOf(peer + "/" + size);
      if (ours.empty() || theirs.empty()) continue;
      const double real[2] = {medianRealSeconds(ours), medianRealSeconds(theirs)};
      const double cpu[2] = {medianCpuSeconds(ours), medianCpuSeconds(theirs)};
      std::printf("  %6s B   %7.0f %7.0f %5.2f   |   %7.0f %7.0f %5.2f   (%zu runs each)\n", size.c_str(),
                  m_Megabytes / real[0], m_Megabytes / real[1], real[0] / real[1], m_Megabytes / cpu[0],
                  m_Megabytes / cpu[1], cpu[0] / cpu[1], repetitions(ours));
    }
  }

  // The run of "<function>/<size>", whatever time options follow in its name ("/real_time").
  std::string NameOf(const std::string& key) const {
    for (const auto& [name, runs] : this->runs()) {
      if (name == key || name.rfind(key + "/", 0) == 0) return name;
    }
    return {};
  }

  std::vector<std::string> m_Peers;
  std::vector<std::string> m_Ours;
  double m_Megabytes;
  std::vector<std::string> m_Sizes;
  std::string m_CpuWhat;
};

// Runs the registered benchmarks with 9 interleaved repetitions ahead of the given flags (later
// flags win) and prints the reporter's table.
inline int RunPaired(int argc, char** argv, PairedRatios& reporter) {
  if (!benchreport::runBenchmarks(argc, argv, reporter,
                                  {"--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true"})) {
    return 1;
  }
  reporter.Print();
  benchmark::Shutdown();
  return 0;
}

}  // namespace chunkbench
