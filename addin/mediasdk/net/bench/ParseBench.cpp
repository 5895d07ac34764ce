// URL parsing beside libcurl's URL API and the header collection beside a lower-cased
// std::unordered_map, on the same inputs.
#include "benchreport/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/net/HeaderCollection.h"
#include "mediasdk/net/URLComponents.h"

using namespace mediasdk;

namespace {

const std::vector<std::string>& urls() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        const char* hosts[] = {"cdn.example.com", "127.0.0.1:8080", "media.example.org:443", "[::1]:9000"};
        const char* paths[] = {"/live/stream.m3u8", "/a/b/../c/./seg-00042.ts?token=abc&exp=1700000000",
                               "/vod/%E2%82%AC/index.mpd#t=10", "/"};
        for (const char* host : hosts)
            for (const char* path : paths)
                for (const char* scheme : {"http://", "https://"}) out.push_back(std::string(scheme) + host + path);
        return out;
    }();
    return list;
}

struct HeaderLine {
    std::string name;
    std::string value;
};

const std::vector<HeaderLine>& headers() {
    static const std::vector<HeaderLine> list = {{"Content-Type", "video/mp2t"},
                                                 {"Content-Length", "1048576"},
                                                 {"Accept-Ranges", "bytes"},
                                                 {"Content-Range", "bytes 0-1048575/9999999"},
                                                 {"Cache-Control", "max-age=3600"},
                                                 {"Date", "Mon, 28 Dec 2026 06:00:00 GMT"},
                                                 {"Age", "12"},
                                                 {"ETag", "\"5f2b-1a\""},
                                                 {"Last-Modified", "Sun, 27 Dec 2026 22:00:00 GMT"},
                                                 {"Server", "nginx"},
                                                 {"X-Request-Id", "7d1c9e0f"},
                                                 {"Via", "1.1 edge"}};
    return list;
}

kernel::ASCIIString ascii(const std::string& s) { return kernel::ASCIIString(s.size(), s.data()); }

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

void OursUrlParse(benchmark::State& state) {
    std::vector<kernel::UTF8String> texts;
    for (const auto& u : urls()) texts.emplace_back(u.size(), u.data());
    for (auto _ : state) {
        for (const auto& t : texts) benchmark::DoNotOptimize(URLComponents::create(t));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

void PeerUrlParse(benchmark::State& state) {
    CURLU* handle = curl_url();
    for (auto _ : state) {
        for (const auto& u : urls()) benchmark::DoNotOptimize(curl_url_set(handle, CURLUPART_URL, u.c_str(), 0));
    }
    curl_url_cleanup(handle);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(urls().size()));
}

void OursHeaders(benchmark::State& state) {
    std::vector<std::pair<kernel::ASCIIString, kernel::ASCIIString>> lines;
    for (const auto& h : headers()) lines.emplace_back(ascii(h.name), ascii(h.value));
    const kernel::ASCIIString wanted = ascii("content-range");
    for (auto _ : state) {
        HeaderHandle collection = HeaderCollection::create(HeaderCollection::kResponse);
        for (const auto& [name, value] : lines) collection->set(name, value);
        benchmark::DoNotOptimize(collection->get(wanted));
    }
}

void PeerHeaders(benchmark::State& state) {
    for (auto _ : state) {
        std::unordered_map<std::string, std::string> collection;
        for (const auto& h : headers()) collection[lower(h.name)] = h.value;
        benchmark::DoNotOptimize(collection.find("content-range"));
    }
}

}  // namespace

BENCHMARK(OursUrlParse);
BENCHMARK(PeerUrlParse);
BENCHMARK(OursHeaders);
BENCHMARK(PeerHeaders);

int main(int argc, char** argv) {
    if (kernel::getKernel() == nullptr) kernel::startup(0, nullptr, nullptr);
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter)) return 1;
    benchreport::printOursBesidePeer(reporter, "us", 1e6, "peer");
    return 0;
}
