// Beacons queued on the background sender and sent one at a time to a loopback nginx, beside
// curl fetching the same 10,000 URLs in one run (one after the other, as the sender does).
#include "benchreport/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <latch>
#include <string>
#include <vector>

#include "mediasdk/adsignal/SSAINetWorker.h"
#include "mediasdk/adsignal/SSAIPingJob.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/net/testing/BenchHttpServer.h"

using namespace mediasdk;

namespace {

constexpr int kBeacons = 10'000;

benchhttp::Server& server() {
    static benchhttp::Server* s = [] {
        auto* n = new benchhttp::Server();
        if (!n->start()) std::fprintf(stderr, "nginx did not start\n");
        // Beacons want no body: an empty file answers every query.
        std::ofstream(n->www() / "b").close();
        return n;
    }();
    return *s;
}

// Beacon URLs as the tracker sends them, macros already expanded.
const std::vector<std::string>& urls() {
    static const std::vector<std::string> list = [] {
        const char* events[] = {"impression", "start", "firstQuartile", "midpoint", "thirdQuartile", "complete"};
        std::vector<std::string> out;
        for (int i = 0; i < kBeacons; ++i)
            out.push_back(server().url("/b?ad=" + std::to_string(i / 6) + "&e=" + events[i % 6] +
                                       "&p=00:00:" + std::to_string(10 + i % 50) + ".000&cb=" + std::to_string(i)));
        return out;
    }();
    return list;
}

// Counts its answer; its deletion, after its attempt, ends one beacon.
class CountedPingJob : public SSAIPingJob {
public:
    CountedPingJob(const std::string& url, std::atomic<int>* answered, std::latch* ended)
        : SSAIPingJob(kernel::UTF8String(url.size(), url.data())), m_answered(answered), m_ended(ended) {}
    ~CountedPingJob() override { m_ended->count_down(); }
    void onSuccess(SSAIHttpRequest&) override { m_answered->fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<int>* m_answered;
    std::latch* m_ended;
};

void OursBeacons(benchmark::State& state) {
    const std::vector<std::string>& list = urls();
    for (auto _ : state) {
        std::atomic<int> answered{0};
        std::latch ended(kBeacons);
        SSAINetWorker worker;
        if (!worker.start()) {
            state.SkipWithError("the worker did not start");
            break;
        }
        for (const std::string& url : list) worker.enqueue(new CountedPingJob(url, &answered, &ended));
        ended.wait();
        if (answered.load() != kBeacons) state.SkipWithError("a beacon was not answered");
    }
    state.SetItemsProcessed(state.iterations() * kBeacons);
}

void PeerBeacons(benchmark::State& state) {
    // A config file keeps 10,000 URLs off the command line.
    const std::filesystem::path config = server().www().parent_path() / "beacons.curl";
    {
        std::ofstream out(config);
        for (const std::string& url : urls()) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
    }
    for (auto _ : state) {
        if (benchhttp::runToEnd({"/usr/bin/curl", "-sS", "--fail", "-K", config.string()}) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBeacons);
}

}  // namespace

BENCHMARK(OursBeacons)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(PeerBeacons)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    kernel::startup(0, nullptr, nullptr);
    benchreport::CRatioReporter reporter;
    const bool ran = benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions);
    if (ran) benchreport::printOursBesidePeer(reporter, "ms per 10k beacons", 1e3, "curl");
    delete &server();
    kernel::shutdown();
    return ran ? 0 : 1;
}
