#pragma once

// Shared by the chunk benchmarks that run ours beside a peer: the repetitions of "Ours/<size>"
// and "<Peer>/<size>" (one or more peer variants) are run interleaved in random order, and at
// the end the medians are printed per size and peer with the ratio (above 1: ours is faster).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace chunkbench {

// Repetitions and interleaving unless the command line says otherwise (later flags win).
inline constexpr const char* kDefaultFlags[] = {"--benchmark_repetitions=9",
                                                "--benchmark_enable_random_interleaving=true"};

class PairedRatios : public benchmark::ConsoleReporter {
 public:
  // `megabytes`: payload per iteration; `cpuWhat` names whose CPU time the second figure counts.
  PairedRatios(std::vector<std::string> peers, double megabytes, std::vector<std::string> sizes, std::string cpuWhat)
      : m_Peers(std::move(peers)), m_Megabytes(megabytes), m_Sizes(std::move(sizes)), m_CpuWhat(std::move(cpuWhat)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
      // Keyed "<function>/<size>"; both times are reported in milliseconds.
      const std::string key = run.run_name.function_name + "/" + run.run_name.args;
      m_Real[key].push_back(run.GetAdjustedRealTime() / 1e3);
      m_Cpu[key].push_back(run.GetAdjustedCPUTime() / 1e3);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Print() const {
    for (const auto& peer : m_Peers) {
      std::printf("\nmedians per chunk size: MB/s ours, %s, ratio | MB per %s CPU second ours, %s, ratio\n",
                  peer.c_str(), m_CpuWhat.c_str(), peer.c_str());
      std::printf("(ratios above 1: ours is faster)\n");
      for (const auto& size : m_Sizes) {
        const std::string ours = "Ours/" + size;
        const std::string theirs = peer + "/" + size;
        if (!m_Real.count(ours) || !m_Real.count(theirs)) continue;
        const double real[2] = {Median(m_Real.at(ours)), Median(m_Real.at(theirs))};
        const double cpu[2] = {Median(m_Cpu.at(ours)), Median(m_Cpu.at(theirs))};
        std::printf("  %6s B   %7.0f %7.0f %5.2f   |   %7.0f %7.0f %5.2f   (%zu runs each)\n", size.c_str(),
                    m_Megabytes / real[0], m_Megabytes / real[1], real[1] / real[0], m_Megabytes / cpu[0],
                    m_Megabytes / cpu[1], cpu[1] / cpu[0], m_Real.at(ours).size());
      }
    }
  }

 private:
  static double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  }

  std::vector<std::string> m_Peers;
  double m_Megabytes;
  std::vector<std::string> m_Sizes;
  std::string m_CpuWhat;
  std::map<std::string, std::vector<double>> m_Real;
  std::map<std::string, std::vector<double>> m_Cpu;
};

// Runs the registered benchmarks with the default flags ahead of the given ones and prints the
// reporter's table.
inline int RunPaired(int argc, char** argv, PairedRatios& reporter) {
  std::vector<char*> args{argv[0]};
  for (const char* flag : kDefaultFlags) args.push_back(const_cast<char*>(flag));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Print();
  benchmark::Shutdown();
  return 0;
}

}  // namespace chunkbench
