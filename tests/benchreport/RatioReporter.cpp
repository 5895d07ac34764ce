#include "benchreport/RatioReporter.h"

#include <algorithm>
#include <cstdio>

namespace benchreport {

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void CRatioReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.iterations == 0 || run.error_occurred) continue;
    const std::string name = run.run_name.str();
    // Under --benchmark_report_aggregates_only only the aggregates arrive: their median stands
    // for the repetitions. Otherwise the aggregates (which may come in a call of their own, after
    // interleaved repetitions) add nothing.
    if (run.run_type != Run::RT_Iteration) {
      const auto seen = runs_.find(name);
      if (run.aggregate_name != "median" || (seen != runs_.end() && seen->second.iterationsSeen)) continue;
    }
    TRuns& entry = runs_[name];
    entry.iterationsSeen = entry.iterationsSeen || run.run_type == Run::RT_Iteration;
    entry.function = run.run_name.function_name;
    entry.label = run.report_label;
    const auto iterations = static_cast<double>(run.iterations);
    entry.realSeconds.push_back(run.real_accumulated_time / iterations);
    entry.cpuSeconds.push_back(run.cpu_accumulated_time / iterations);
    for (const auto& [counter, value] : run.counters) entry.counters[counter].push_back(value.value);
    if (!run.report_label.empty()) names_.emplace(run.report_label, name);
  }
  ConsoleReporter::ReportRuns(runs);
}

const CRatioReporter::TRuns* CRatioReporter::find(const std::string& name) const {
  const auto it = runs_.find(name);
  return it == runs_.end() ? nullptr : &it->second;
}

const CRatioReporter::TRuns* CRatioReporter::findLabel(const std::string& label) const {
  const auto it = names_.find(label);
  return it == names_.end() ? nullptr : find(it->second);
}

const CRatioReporter::TRuns* CRatioReporter::findFunction(const std::string& function) const {
  for (const auto& [name, runs] : runs_) {
    if (runs.function == function) return &runs;
  }
  return nullptr;
}

double CRatioReporter::medianRealSeconds(const std::string& name) const {
  const TRuns* runs = find(name);
  return runs != nullptr ? median(runs->realSeconds) : 0;
}

double CRatioReporter::medianCpuSeconds(const std::string& name) const {
  const TRuns* runs = find(name);
  return runs != nullptr ? median(runs->cpuSeconds) : 0;
}

namespace {
double counterMedian(const CRatioReporter::TRuns* runs, const std::string& counter) {
  if (runs == nullptr) return 0;
  const auto it = runs->counters.find(counter);
  return it != runs->counters.end() ? median(it->second) : 0;
}
}  // namespace

double CRatioReporter::medianCounter(const std::string& name, const std::string& counter) const {
  return counterMedian(find(name), counter);
}

double CRatioReporter::medianCounterOfLabel(const std::string& label, const std::string& counter) const {
  return counterMedian(findLabel(label), counter);
}

size_t CRatioReporter::repetitions(const std::string& name) const {
  const TRuns* runs = find(name);
  return runs != nullptr ? runs->realSeconds.size() : 0;
}

bool runBenchmarks(int argc, char** argv, CRatioReporter& reporter, std::initializer_list<const char*> defaults) {
  std::vector<char*> args{argv[0]};
  for (const char* flag : defaults) args.push_back(const_cast<char*>(flag));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return true;
}

void printOursBesidePeer(const CRatioReporter& reporter, const char* unit, double scale, const char* peer) {
  std::printf("\n%-32s %14s %14s %10s\n", (std::string("case (") + unit + ")").c_str(), "ours", peer,
              (std::string("ours/") + peer).c_str());
  for (const auto& [name, runs] : reporter.runs()) {
    if (name.rfind("Ours", 0) != 0) continue;
    const double ours = reporter.medianRealSeconds(name);
    const double theirs = reporter.medianRealSeconds("Peer" + name.substr(4));
    if (theirs <= 0) continue;
    std::printf("%-32s %14.1f %14.1f %10.2f\n", name.substr(4).c_str(), ours * scale, theirs * scale, ours / theirs);
  }
}

}  // namespace benchreport
