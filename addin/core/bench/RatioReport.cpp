#include "RatioReport.h"

#include "benchreport/RatioReporter.h"

#include <cstdio>
#include <string>

void RunBenchmarksWithRatios(int* argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(*argc, argv, reporter)) {
        return;
    }
    std::printf("\n%-40s %14s %14s %10s\n", "case (median ns per iteration)", "ours", "peer", "ours/peer");
    for (const auto& [name, runs] : reporter.runs()) {
        if (name.rfind("Ours", 0) != 0) {
            continue;
        }
        const std::string peer = "Peer" + name.substr(4);
        if (reporter.find(peer) == nullptr) {
            continue;
        }
        const double ours = reporter.medianRealSeconds(name) * 1e9;
        const double theirs = reporter.medianRealSeconds(peer) * 1e9;
        std::string label = name.substr(4);
        if (!runs.label.empty()) {
            label += " " + runs.label;
        }
        std::printf("%-40s %14.1f %14.1f %10.2f\n", label.c_str(), ours, theirs, ours / theirs);
    }
}
