// HLS playlist parsing and live refresh, and the MPD tokenizer and segment reading beside a
// TinyXML-2 DOM parse of the same text. Times print side by side at the end.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <cstdio>
#include <map>
#include <string>

#include "mediasdk/kernel/Sync.h"
#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/dash/DASHSegmentInfo.h"
#include "mediasdk/manifest/dash/MPDXmlTokenizer.h"
#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"
#include "mediasdk/manifest/testing/FakeStreamSource.h"

namespace {
const uint8_t kNoReferences[] = {0};

std::string mediaPlaylist(int64_t first, int count, bool endList) {
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    for (int i = 0; i < count; ++i)
        text += "#EXT-X-PROGRAM-DATE-TIME:2026-12-28T05:30:00.000Z\n#EXTINF:6.006,\nsegment" +
                std::to_string(first + i) + ".ts?token=abc\n";
    return endList ? text + "#EXT-X-ENDLIST\n" : text;
}

std::string master(int variants) {
    std::string text = "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",LANGUAGE=\"en\",URI=\"a.m3u8\"\n";
    for (int i = 0; i < variants; ++i)
        text += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(200000 + i * 100000) +
                ",RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40.2\",AUDIO=\"aud\"\nv" + std::to_string(i) + ".m3u8\n";
    return text;
}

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
                "<SegmentTemplate timescale=\"1000\" duration=\"2000\" media=\"p" + std::to_string(i) +
                "-$Number$.m4s\"/></Representation></AdaptationSet></Period>";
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
        HLSTagParser parser(nullptr, &listener, reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr, true);
        benchmark::DoNotOptimize(parser.parse(base, false, 0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_HLSTagParser)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_HLSManifestLoad(benchmark::State& state) {
    FakeStreamSource source;
    source.fetcher.serve("http://h/index.m3u8", mediaPlaylist(0, int(state.range(0)), true));
    for (auto _ : state) {
        auto* m = new HLSManifest(kernel::UTF8String::fromCString("http://h/index.m3u8"), nullptr, &source, false, nullptr);
        kernel::UTF8String text;
        benchmark::DoNotOptimize(m->parseManifest(nullptr, true, nullptr, &text, 0));
        m->releasePeriods();
        m->releaseRef();
    }
}
BENCHMARK(BM_HLSManifestLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_HLSMaster(benchmark::State& state) {
    FakeStreamSource source;
    source.fetcher.serve("http://h/master.m3u8", master(50));
    for (int i = 0; i < 50; ++i) source.fetcher.serve("http://h/v" + std::to_string(i) + ".m3u8", mediaPlaylist(0, 10, true));
    for (auto _ : state) {
        auto* m = new HLSManifest(kernel::UTF8String::fromCString("http://h/master.m3u8"), nullptr, &source, false, nullptr);
        kernel::UTF8String text;
        benchmark::DoNotOptimize(m->parseManifest(nullptr, true, nullptr, &text, 0));
        m->releasePeriods();
        m->releaseRef();
    }
}
BENCHMARK(BM_HLSMaster)->Unit(benchmark::kMicrosecond);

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
    const auto a = reporter.times.find("BM_HLSRefresh/2000/iterations:1000");
    const auto b = reporter.times.find("BM_HLSRefresh/4000/iterations:1000");
    if (a != reporter.times.end() && b != reporter.times.end())
        std::printf("%-34s %14.3f %14.3f  (ratio %.2f; 2 is linear)\n", "refresh 2k / 4k window", a->second, b->second,
                    b->second / a->second);
    benchmark::Shutdown();
    return 0;
}
