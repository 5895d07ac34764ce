// HLS playlist parsing and live refresh, the MPD tokenizer and segment reading beside a
// TinyXML-2 DOM parse of the same text, and whole MPDs into periods beside npm mpd-parser
// (installed from the DASH tests' lockfile when QUENTH_SOURCE_DIR names the sources). Times
// print side by side at the end.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "PlaylistText.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/PlaylistFetcher.h"
#include "mediasdk/manifest/dash/DASHManifest.h"
#include "mediasdk/manifest/dash/DASHSegmentInfo.h"
#include "mediasdk/manifest/dash/MPDXmlTokenizer.h"
#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"
#include "mediasdk/manifest/testing/FakeStreamSource.h"

using namespace mediasdk;

namespace {
const uint8_t kNoReferences[] = {0};

using benchplaylist::master;
using benchplaylist::mediaPlaylist;

std::string timelineMPD(int entries) {
    std::string text = "<?xml version=\"1.0\"?><MPD type=\"static\"><Period><AdaptationSet><Representation id=\"v\">"
                       "<SegmentTemplate timescale=\"90000\" media=\"$Time$.m4s\"><SegmentTimeline>";
    for (int i = 0; i < entries; ++i) text += "<S t=\"" + std::to_string(i * 180000) + "\" d=\"180000\"/>";
    return text + "</SegmentTimeline></SegmentTemplate></Representation></AdaptationSet></Period></MPD>";
}

std::string periodsMPD(int periods) {
    std::string text = "<?xml version=\"1.0\"?><MPD type=\"static\">";
    for (int i = 0; i < periods; ++i)
        text += "<Period id=\"" + std::to_string(i) + "\" start=\"PT" + std::to_string(i * 10) +
                "S\"><AdaptationSet mimeType=\"video/mp4\"><Representation id=\"v\" bandwidth=\"800000\">"
                "<SegmentTemplate timescale=\"1000\" duration=\"2000\" media=\"p" +
                std::to_string(i) + "-$Number$.m4s\"/></Representation></AdaptationSet></Period>";
    return text + "</MPD>";
}

// A static MPD of `periods` Periods, each with a video set of three representations over a
// timeline of `entries` S elements and an audio set of two.
std::string presentationMPD(int periods, int entries) {
    std::string timeline = "<SegmentTimeline>";
    for (int i = 0; i < entries; ++i) timeline += "<S d=\"180000\"/>";
    timeline += "</SegmentTimeline>";
    const std::string seconds = std::to_string(int64_t(periods) * entries * 2);
    std::string text = "<?xml version=\"1.0\"?><MPD type=\"static\" mediaPresentationDuration=\"PT" + seconds + "S\">";
    for (int p = 0; p < periods; ++p) {
        const std::string t = "<SegmentTemplate timescale=\"90000\" initialization=\"$RepresentationID$/init.mp4\" "
                              "media=\"$RepresentationID$/" +
                              std::to_string(p) + "-$Number$.m4s\">" + timeline + "</SegmentTemplate>";
        text += "<Period id=\"" + std::to_string(p) + "\" duration=\"PT" + std::to_string(entries * 2) + "S\">" +
                "<AdaptationSet id=\"1\" mimeType=\"video/mp4\" codecs=\"avc1.4d401f\">" + t;
        for (int r = 0; r < 3; ++r)
            text += "<Representation id=\"v" + std::to_string(r) + "\" bandwidth=\"" +
                    std::to_string(800000 * (r + 1)) + "\" width=\"1280\" height=\"720\"/>";
        text += "</AdaptationSet><AdaptationSet id=\"2\" mimeType=\"audio/mp4\" codecs=\"mp4a.40.2\" lang=\"en\">" + t +
                "<Representation id=\"a0\" bandwidth=\"64000\"/><Representation id=\"a1\" bandwidth=\"128000\"/>"
                "</AdaptationSet></Period>";
    }
    return text + "</MPD>";
}

// Keeps segments as a profile would, nothing else.
struct CountingListener : HLSPlaylistListener {
    int32_t onVariant(const HLSVariant&) override { return 0; }
    int32_t onMediaGroup(const HLSMediaGroup&) override { return 0; }
    int32_t onIFrameVariant(const HLSVariant&) override { return 0; }
    int32_t onSegment(HLSSegment* s) override {
        delete last;
        last = s;
        ++segments;
        return 0;
    }
    int32_t onInitSection(HLSInitSection* i) override {
        delete i;
        return 0;
    }
    HLSSegment* lastSegment() override { return last; }
    int32_t onCue(AttributeTable* t) override {
        t->release();
        return 0;
    }
    void onSubscribedTag(const kernel::UTF8String&) override {}
    void onTargetDuration(int32_t) override {}
    void onEndList() override {}
    void onMediaTime(int64_t) override {}
    void onPlaylistEnd() override {}
    void onParseError() override {}
    ~CountingListener() override { delete last; }
    HLSSegment* last = nullptr;
    int64_t segments = 0;
};

void BM_HLSTagParser(benchmark::State& state) {
    const std::string text = mediaPlaylist(0, int(state.range(0)), true);
    const kernel::UTF8String base = kernel::UTF8String::fromCString("http://h/live/index.m3u8");
    for (auto _ : state) {
        CountingListener listener;
        HLSTagParser parser(nullptr, &listener, reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr,
                            true);
        benchmark::DoNotOptimize(parser.parse(base, false, 0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_HLSTagParser)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Loads the manifest at url from source once per iteration.
void loadEach(benchmark::State& state, FakeStreamSource* source, const char* url) {
    for (auto _ : state) {
        auto* m = new HLSManifest(kernel::UTF8String::fromCString(url), nullptr, source, false, nullptr);
        kernel::UTF8String text;
        benchmark::DoNotOptimize(m->parseManifest(nullptr, true, nullptr, &text, 0));
        m->releasePeriods();
        m->releaseRef();
    }
}

void BM_HLSManifestLoad(benchmark::State& state) {
    FakeStreamSource source;
    source.fetcher.serve("http://h/index.m3u8", mediaPlaylist(0, int(state.range(0)), true));
    loadEach(state, &source, "http://h/index.m3u8");
}
BENCHMARK(BM_HLSManifestLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_HLSMaster(benchmark::State& state) {
    FakeStreamSource source;
    source.fetcher.serve("http://h/master.m3u8", master(50));
    for (int i = 0; i < 50; ++i)
        source.fetcher.serve("http://h/v" + std::to_string(i) + ".m3u8", mediaPlaylist(0, 10, true));
    loadEach(state, &source, "http://h/master.m3u8");
}
BENCHMARK(BM_HLSMaster)->Unit(benchmark::kMicrosecond);

// A master none of whose variants loads: each is tried in turn and taken out of the list. The
// variant count is the argument; the time grows with it linearly (its complexity prints as N).
void BM_HLSMasterAllFailing(benchmark::State& state) {
    FakeStreamSource source;
    source.fetcher.serve("http://h/master.m3u8", master(int(state.range(0))));
    loadEach(state, &source, "http://h/master.m3u8");
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HLSMasterAllFailing)->Arg(4000)->Arg(16000)->Arg(64000)->Complexity()->Unit(benchmark::kMillisecond);

// One refresh and merge of a DVR window that moved one segment on; the window size is the
// argument, so a quadratic merge shows as a fourfold time for twice the window.
void BM_HLSRefresh(benchmark::State& state) {
    const int window = int(state.range(0));
    FakeStreamSource source;
    const std::string url = "http://h/live.m3u8";
    source.fetcher.serve(url, mediaPlaylist(0, window, false));
    auto* m = new HLSManifest(kernel::UTF8String::fromCString(url.c_str()), nullptr, &source, false, nullptr);
    kernel::UTF8String text;
    (void)m->parseManifest(nullptr, true, nullptr, &text, 0);
    std::map<int64_t, std::string> windows;
    for (int64_t k = 1; k <= 64; ++k) windows[k] = mediaPlaylist(k, window, false);
    kernel::Mutex lock;
    kernel::MutexLocker held(&lock);
    int64_t next = 1;
    for (auto _ : state) {
        state.PauseTiming();
        if (next > 64) next = 1;  // a window behind is refused quickly; the cycle restarts from there
        source.fetcher.serve(url, windows[next++]);
        source.fetcher.fetched.clear();
        state.ResumeTiming();
        bool changed = false;
        int64_t start = 0;
        benchmark::DoNotOptimize(m->refresh(&changed, &lock, &start));
    }
    m->releasePeriods();
    m->releaseRef();
}
BENCHMARK(BM_HLSRefresh)->Arg(2000)->Arg(4000)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_OursMPD(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        MPDXmlTokenizer tokenizer;
        tokenizer.collapseWhitespace = true;
        tokenizer.open(text.data(), false, false, true, int32_t(text.size()));
        XmlToken token;
        DASHSegmentInfo info;
        const DASHLoadContext context;
        int64_t elements = 0;
        while (tokenizer.next(&token, kNoReferences) == 0) {
            ++elements;
            (void)info.parseElement(context, nullptr, &tokenizer, &token);
        }
        benchmark::DoNotOptimize(elements);
    }
}

void BM_PeerTinyXML2(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        tinyxml2::XMLDocument doc;
        benchmark::DoNotOptimize(doc.Parse(text.data(), text.size()));
    }
}

const std::string kTimeline = timelineMPD(10000);
const std::string kPeriods = periodsMPD(100);
BENCHMARK_CAPTURE(BM_OursMPD, timeline10k, kTimeline)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeerTinyXML2, timeline10k, kTimeline)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OursMPD, periods100, kPeriods)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PeerTinyXML2, periods100, kPeriods)->Unit(benchmark::kMicrosecond);

const std::string kMPDURL = "http://bench.test/show/manifest.mpd";
const std::string kPresentationTimeline = presentationMPD(1, 10000);
const std::string kPresentationPeriods = presentationMPD(100, 5);

// The whole MPD into a manifest with finished periods (tracks, profiles, durations).
void BM_DASHManifest(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto* m = new DASHManifest(kernel::UTF8String::fromCString(kMPDURL.c_str()), nullptr, nullptr, false, nullptr);
        FetchResult fetched;
        fetched.data.assign(text.begin(), text.end());
        if (m->parseManifest(nullptr, false, &fetched, nullptr, 0) != kStatusSuccess) state.SkipWithError("parse");
        m->releasePeriods();
        m->releaseRef();
    }
}
BENCHMARK_CAPTURE(BM_DASHManifest, timeline10k, kPresentationTimeline)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DASHManifest, periods100, kPresentationPeriods)->Unit(benchmark::kMillisecond);

// mpd-parser's milliseconds for the same text, or a negative value when it cannot run here.
double mpdParserMs(const std::string& text) {
    namespace fs = std::filesystem;
    const char* sources = std::getenv("QUENTH_SOURCE_DIR");
    if (sources == nullptr || !fs::exists("/usr/bin/node")) return -1;
    const fs::path from = fs::path(sources) / "addin/mediasdk/manifest/dash/tests/oracle";
    const fs::path to = fs::current_path() / "mpd-oracle";
    std::error_code error;
    fs::create_directories(to, error);
    for (const char* f : {"package.json", "package-lock.json", "time.mjs"})
        fs::copy_file(from / f, to / f, fs::copy_options::overwrite_existing, error);
    const std::string folder = "'" + to.string() + "'";
    if (!fs::exists(to / "node_modules/mpd-parser") &&
        std::system(("/usr/bin/npm ci --no-audit --no-fund --prefix " + folder + " >/dev/null 2>&1").c_str()) != 0)
        return -1;
    const fs::path file = to / "bench.mpd";
    std::ofstream(file) << text;
    FILE* out =
        popen(("/usr/bin/node " + folder + "/time.mjs " + folder + "/bench.mpd " + kMPDURL + " 20").c_str(), "r");
    if (out == nullptr) return -1;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    return pclose(out) == 0 && read ? std::atof(line) : -1;
}

// Collects real times per benchmark name for the closing table.
class SideBySide : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SideBySide reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-34s %14s %14s\n", "MPD text (same units as above)", "ours", "TinyXML-2 DOM");
    for (const char* name : {"timeline10k", "periods100"}) {
        const auto ours = reporter.times.find(std::string("BM_OursMPD/") + name);
        const auto peer = reporter.times.find(std::string("BM_PeerTinyXML2/") + name);
        if (ours != reporter.times.end() && peer != reporter.times.end())
            std::printf("%-34s %14.3f %14.3f\n", name, ours->second, peer->second);
    }
    std::printf("\n%-34s %14s %14s\n", "MPD into periods (ms)", "ours", "mpd-parser");
    const struct {
        const char* name;
        const std::string* text;
    } presentations[] = {{"timeline10k", &kPresentationTimeline}, {"periods100", &kPresentationPeriods}};
    for (const auto& p : presentations) {
        const auto ours = reporter.times.find(std::string("BM_DASHManifest/") + p.name);
        if (ours == reporter.times.end()) continue;
        const double peer = mpdParserMs(*p.text);
        if (peer < 0)
            std::printf("%-34s %14.3f %14s\n", p.name, ours->second, "(not run)");
        else
            std::printf("%-34s %14.3f %14.3f  (ratio %.2f)\n", p.name, ours->second, peer, ours->second / peer);
    }
    const auto a = reporter.times.find("BM_HLSRefresh/2000/iterations:1000");
    const auto b = reporter.times.find("BM_HLSRefresh/4000/iterations:1000");
    if (a != reporter.times.end() && b != reporter.times.end())
        std::printf("%-34s %14.3f %14.3f  (ratio %.2f; 2 is linear)\n", "refresh 2k / 4k window", a->second, b->second,
                    b->second / a->second);
    benchmark::Shutdown();
    return 0;
}
