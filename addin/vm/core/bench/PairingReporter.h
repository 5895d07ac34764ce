#pragma once
// Google Benchmark's console report, then each "Ours<Case>" beside every "Peer<Library><Case>"
// with the time ratio (a peer without a library name is the standard library's).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class PairingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const {
        std::printf("\n%-28s %-10s %12s %12s %8s\n", "case", "peer", "ours", "peer", "ratio");
        for (const auto& [name, ours] : m_times) {
            if (name.rfind("Ours", 0) != 0) continue;
            const std::string kase = name.substr(4);
            for (const auto& [peerName, peer] : m_times) {
                if (peerName.rfind("Peer", 0) != 0 || peerName.size() < 4 + kase.size() ||
                    peerName.compare(peerName.size() - kase.size(), kase.size(), kase) != 0) {
                    continue;
                }
                std::string who = peerName.substr(4, peerName.size() - 4 - kase.size());
                std::printf("%-28s %-10s %12.1f %12.1f %8.2f\n", kase.c_str(), who.empty() ? "std" : who.c_str(), ours,
                            peer, ours / peer);
            }
        }
    }

private:
    std::map<std::string, double> m_times;
};
