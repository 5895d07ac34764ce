// The regex wrappers beside PCRE2 called directly for the same work: compile a pattern and match
// it once (the wrappers compile on every call), and split a subject.
#include <benchmark/benchmark.h>

#include <string>

#include "core/Fpcre.h"

namespace {

const char kPattern[] = "content-disposition:.*name=\"([^\"]*)\"";

std::string Body() {
    std::string body;
    for (int i = 0; i < 40; ++i) body += "X-Header-" + std::to_string(i) + ": some value\r\n";
    return body + "Content-Disposition: form-data; name=\"file\"\r\n";
}

void OursCompileAndMatch(benchmark::State& state) {
    const std::string body = Body();
    RegexPattern record;
    RegexMatch holder;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            fpcre_easy_match(body.data(), static_cast<int>(body.size()), kPattern, "i", &record, &holder));
}

void PeerCompileAndMatch(benchmark::State& state) {
    const std::string body = Body();
    for (auto _ : state) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED, PCRE2_CASELESS,
                                         &error, &offset, nullptr);
        pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
        benchmark::DoNotOptimize(
            pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(body.data()), body.size(), 0, 0, data, nullptr));
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
}

void OursSplit(benchmark::State& state) {
    const std::string body = Body();
    for (auto _ : state) {
        FpcreSegmentList list;
        benchmark::DoNotOptimize(fpcre_easy_split(body.data(), static_cast<int>(body.size()), "\\r\\n", "", &list));
    }
}

void PeerSplit(benchmark::State& state) {
    const std::string body = Body();
    for (auto _ : state) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>("\\r\\n"), PCRE2_ZERO_TERMINATED, 0, &error, &offset, nullptr);
        pcre2_match_data* data = pcre2_match_data_create(15, nullptr);
        size_t at = 0;
        int pieces = 0;
        while (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(body.data()), body.size(), at, 0, data, nullptr) >= 0) {
            const PCRE2_SIZE* v = pcre2_get_ovector_pointer(data);
            std::string piece(body, at, v[0] - at);
            benchmark::DoNotOptimize(piece.data());
            at = v[1];
            ++pieces;
        }
        benchmark::DoNotOptimize(pieces);
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
}

}  // namespace

BENCHMARK(OursCompileAndMatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerCompileAndMatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursSplit)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerSplit)->Unit(benchmark::kMicrosecond);
