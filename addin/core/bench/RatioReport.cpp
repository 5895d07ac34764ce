#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            std::string name = run.benchmark_name();
            if (!run.report_label.empty()) name += " " + run.report_label;
            nanos[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanos;
};

}  // namespace

void RunBenchmarksWithRatios(int* argc, char** argv) {
    benchmark::Initialize(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-32s %14s %14s %10s\n", "case (time in its unit)", "ours", "peer", "ours/peer");
    for (const auto& [name, nanos] : reporter.nanos) {
        if (name.rfind("Ours", 0) != 0) continue;
        const auto it = reporter.nanos.find("Peer" + name.substr(4));
        if (it == reporter.nanos.end()) continue;
        std::printf("%-32s %14.1f %14.1f %10.2f\n", name.substr(4).c_str(), nanos, it->second, nanos / it->second);
    }
}
