// Strings beside their peers: UTF-8 to UTF-16 and back beside ICU and iconv, appends beside
// std::u16string, indexOf beside u16string_view::find, case mapping beside ICU. After Google
// Benchmark's report, each "Ours" case is printed beside its "Peer" twins with the time ratio.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "PairingReporter.h"
#include "vm/core/String.h"
#include "vm/core/Utf.h"
#include "vm/core/ZvmCore.h"

namespace {

ZvmCore* gCore = nullptr;

std::string sampleUtf8(bool cjk) {
    std::string one =
        cjk ? "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0 " : "plain ascii text ";
    std::string out;
    while (out.size() < 64 * 1024) out += one;
    return out;
}

std::u16string toUnits(const std::string& utf8) {
    std::u16string out(utf8.size(), u'\0');
    int32_t n = Utf::toUtf16(reinterpret_cast<const uint8_t*>(utf8.data()), static_cast<int32_t>(utf8.size()),
                             out.data(), static_cast<int32_t>(out.size()), false);
    out.resize(static_cast<size_t>(n));
    return out;
}

void OursUtf8ToUtf16(benchmark::State& state) {
    std::string text = sampleUtf8(state.range(0) != 0);
    std::vector<char16_t> out(text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(Utf::toUtf16(reinterpret_cast<const uint8_t*>(text.data()),
                                              static_cast<int32_t>(text.size()), out.data(),
                                              static_cast<int32_t>(out.size()), true));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void PeerIcuUtf8ToUtf16(benchmark::State& state) {
    std::string text = sampleUtf8(state.range(0) != 0);
    std::vector<UChar> out(text.size());
    for (auto _ : state) {
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                      static_cast<int32_t>(text.size()), &status);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void PeerIconvUtf8ToUtf16(benchmark::State& state) {
    std::string text = sampleUtf8(state.range(0) != 0);
    std::vector<char> out(text.size() * 2);
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : state) {
        char* in = text.data();
        size_t inLeft = text.size();
        char* to = out.data();
        size_t outLeft = out.size();
        iconv(cd, &in, &inLeft, &to, &outLeft);
        benchmark::DoNotOptimize(outLeft);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void OursUtf16ToUtf8(benchmark::State& state) {
    std::u16string units = toUnits(sampleUtf8(state.range(0) != 0));
    std::vector<uint8_t> out(units.size() * 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Utf::toUtf8(units.data(), static_cast<int32_t>(units.size()), out.data(),
                                             static_cast<int32_t>(out.size())));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * units.size()));
}

void PeerIcuUtf16ToUtf8(benchmark::State& state) {
    std::u16string units = toUnits(sampleUtf8(state.range(0) != 0));
    std::vector<char> out(units.size() * 3);
    for (auto _ : state) {
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, units.data(),
                    static_cast<int32_t>(units.size()), &status);
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * units.size()));
}

void PeerIconvUtf16ToUtf8(benchmark::State& state) {
    std::u16string units = toUnits(sampleUtf8(state.range(0) != 0));
    std::vector<char> out(units.size() * 3);
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    for (auto _ : state) {
        char* in = reinterpret_cast<char*>(units.data());
        size_t inLeft = units.size() * 2;
        char* to = out.data();
        size_t outLeft = out.size();
        iconv(cd, &in, &inLeft, &to, &outLeft);
        benchmark::DoNotOptimize(outLeft);
    }
    iconv_close(cd);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * units.size()));
}

constexpr int kAppendBytes = 4 * 1024 * 1024;

void OursAppend4MB(benchmark::State& state) {
    String* piece = String::createLatin1(gCore, "0123456789abcdef", 16);
    for (auto _ : state) {
        String* s = gCore->emptyString();
        for (int i = 0; i < kAppendBytes / 16; ++i) s = String::append(s, piece);
        benchmark::DoNotOptimize(s->length());
    }
}

void PeerAppend4MB(benchmark::State& state) {
    std::u16string piece = u"0123456789abcdef";
    for (auto _ : state) {
        std::u16string s;
        for (int i = 0; i < kAppendBytes / 16; ++i) s += piece;
        benchmark::DoNotOptimize(s.size());
    }
}

std::u16string haystackText() {
    std::u16string text;
    while (text.size() < 100000) text += u"abcabdabcabe";
    return text + u"needle";
}

void OursIndexOf(benchmark::State& state) {
    std::u16string text = haystackText();
    String* haystack = String::createUTF16(gCore, text.data(), static_cast<int32_t>(text.size()));
    String* needle = String::createLatin1(gCore, "needle", 6);
    haystack->incrementRef();
    needle->incrementRef();
    for (auto _ : state) benchmark::DoNotOptimize(haystack->indexOf(needle, 0));
    haystack->decrementRef();
    needle->decrementRef();
}

void PeerIndexOf(benchmark::State& state) {
    std::u16string text = haystackText();
    std::u16string_view view(text);
    for (auto _ : state) benchmark::DoNotOptimize(view.find(u"needle"));
}

std::u16string caseText() {
    std::u16string text;
    while (text.size() < 100000) text += u"Mixed Case Text \x3B1\x3B2\x3B3 \x430\x431\x432 \xE9\xE8 ";
    return text;
}

void OursToUpperCase(benchmark::State& state) {
    std::u16string text = caseText();
    String* s = String::createUTF16(gCore, text.data(), static_cast<int32_t>(text.size()));
    s->incrementRef();
    for (auto _ : state) benchmark::DoNotOptimize(s->toUpperCase());
    s->decrementRef();
}

void PeerIcuToUpperCase(benchmark::State& state) {
    std::u16string text = caseText();
    std::u16string out(text.size(), u'\0');
    for (auto _ : state) {
        for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char16_t>(u_toupper(text[i]));
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(OursUtf8ToUtf16)->Arg(0)->Arg(1);
BENCHMARK(PeerIcuUtf8ToUtf16)->Arg(0)->Arg(1);
BENCHMARK(PeerIconvUtf8ToUtf16)->Arg(0)->Arg(1);
BENCHMARK(OursUtf16ToUtf8)->Arg(0)->Arg(1);
BENCHMARK(PeerIcuUtf16ToUtf8)->Arg(0)->Arg(1);
BENCHMARK(PeerIconvUtf16ToUtf8)->Arg(0)->Arg(1);
BENCHMARK(OursAppend4MB)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerAppend4MB)->Unit(benchmark::kMillisecond);
BENCHMARK(OursIndexOf);
BENCHMARK(PeerIndexOf);
BENCHMARK(OursToUpperCase);
BENCHMARK(PeerIcuToUpperCase);

}  // namespace

int main(int argc, char** argv) { return runBenchmarksWithEngine(argc, argv, &gCore); }
