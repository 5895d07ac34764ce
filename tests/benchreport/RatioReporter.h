// The console reporter of the benchmarks that compare ours with a peer. It keeps the figures of
// every repetition of every run (not the aggregates Google Benchmark adds under
// --benchmark_repetitions, which are means, medians and deviations mixed together, unless only
// they are reported: then their median) and gives their medians, so that ratios are ratios of
// medians whatever the flags.
#pragma once

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace benchreport {

double median(std::vector<double> values);

class CRatioReporter : public benchmark::ConsoleReporter {
 public:
  // The repetitions of one run, by its name ("Function/args...", no aggregate suffix).
  struct TRuns {
    std::string function;
    std::string label;
    std::vector<double> realSeconds;  // per iteration (manual time where the run sets it)
    std::vector<double> cpuSeconds;   // per iteration
    std::map<std::string, std::vector<double>> counters;  // as reported (rates per second)
    bool iterationsSeen = false;  // repetitions arrived, so the median aggregate is not one
  };

  void ReportRuns(const std::vector<Run>& runs) override;

  const std::map<std::string, TRuns>& runs() const { return runs_; }
  // nullptr when no repetition of that name (or label) ran.
  const TRuns* find(const std::string& name) const;
  const TRuns* findLabel(const std::string& label) const;
  // The first run (by name) of a benchmark function, whatever its arguments.
  const TRuns* findFunction(const std::string& function) const;

  // Medians over the repetitions; 0 when the run or counter is missing.
  double medianRealSeconds(const std::string& name) const;
  double medianCpuSeconds(const std::string& name) const;
  double medianCounter(const std::string& name, const std::string& counter) const;
  double medianCounterOfLabel(const std::string& label, const std::string& counter) const;
  size_t repetitions(const std::string& name) const;

 private:
  std::map<std::string, TRuns> runs_;
  std::map<std::string, std::string> names_;  // label -> name of its first run
};

// Initializes Google Benchmark with `defaults` ahead of the command line's flags (later flags
// win), runs the registered benchmarks into `reporter` and answers false on unknown flags.
bool runBenchmarks(int argc, char** argv, CRatioReporter& reporter, std::initializer_list<const char*> defaults = {});

// Prints, for every run named "Ours<case>" with a run "Peer<case>" beside it, the two median real
// times per iteration (in seconds times `scale`, headed by `unit`) and their ratio.
void printOursBesidePeer(const CRatioReporter& reporter, const char* unit, double scale, const char* peer);

// Repetitions run interleaved in random order: the defaults of the benchmarks that print ratios.
inline constexpr std::initializer_list<const char*> kInterleavedRepetitions = {
    "--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"};

}  // namespace benchreport
