// The core utilities beside their peers: byte-string appends and formatting against std::string
// and fmt, UTF conversions against ICU, the hash table against std::unordered_map (with the
// memory each holds) and fixed-point trigonometry against the C library (with its error).
// Prints the figures and ours / peer time ratios at the end (below 1: ours is faster).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unicode/ustring.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "RatioReport.h"
#include "core/FixedTrig.h"
#include "core/HashTable.h"
#include "core/UTFConversion.h"
#include "core/ZorvelString.h"

namespace {

constexpr size_t kFourMegabytes = 4u << 20;
constexpr int kFormatCount = 10000;
constexpr int kTableSize = 100000;
constexpr int kTextCharacters = 4096;
constexpr int kFixedOne = 1 << 16;
constexpr int kTrigSamples = 4096;

// ---- byte strings ----
void OursAppend4MB(benchmark::State& state) {
    const char chunk[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    for (auto _ : state) {
        ZorvelString s(0);
        while (static_cast<size_t>(s.length()) < kFourMegabytes) s.Append(chunk);
        benchmark::DoNotOptimize(s.c_str());
    }
}
void PeerAppend4MB(benchmark::State& state) {
    const char chunk[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    for (auto _ : state) {
        std::string s;
        while (s.size() < kFourMegabytes) s.append(chunk);
        benchmark::DoNotOptimize(s.data());
    }
}
void OursAppendFormat(benchmark::State& state) {
    for (auto _ : state) {
        ZorvelString s(0);
        for (int i = 0; i < kFormatCount; ++i) s.AppendFormat("id=%d name=%s;", i, "meeting");
        benchmark::DoNotOptimize(s.c_str());
    }
}
void PeerAppendFormat(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < kFormatCount; ++i) fmt::format_to(std::back_inserter(s), "id={} name={};", i, "meeting");
        benchmark::DoNotOptimize(s.data());
    }
}

// ---- UTF ----
std::string Text(int kind) {
    static const char* pieces[] = {"meeting ", "caf\xC3\xA9 \xC3\xBC", "\xE4\xBC\x9A\xE8\xAD\xB0", "\xF0\x9F\x98\x80"};
    std::string out;
    while (out.size() < kTextCharacters) out += pieces[kind];
    return out;
}
const char* kKinds[] = {"ascii", "latin", "cjk", "emoji"};

void OursUTF8To16(benchmark::State& state) {
    const std::string text = Text(static_cast<int>(state.range(0)));
    std::vector<char16_t> units(text.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ConvertUTF8ToUTF16(text.data(), static_cast<int>(text.size()), units.data(),
                                                    static_cast<int>(units.size())));
    }
    state.SetLabel(kKinds[state.range(0)]);
}
void PeerUTF8To16(benchmark::State& state) {
    const std::string text = Text(static_cast<int>(state.range(0)));
    std::vector<UChar> units(text.size() + 1);
    for (auto _ : state) {
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                      static_cast<int32_t>(text.size()), &status);
        benchmark::DoNotOptimize(length);
    }
    state.SetLabel(kKinds[state.range(0)]);
}
void OursUTF16To8(benchmark::State& state) {
    const std::string text = Text(static_cast<int>(state.range(0)));
    std::vector<char16_t> units(text.size() + 1);
    const int n =
        ConvertUTF8ToUTF16(text.data(), static_cast<int>(text.size()), units.data(), static_cast<int>(units.size()));
    std::vector<char> bytes(text.size() * 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(UTF16ToUTF8Buffer(units.data(), n, bytes.data(), static_cast<int>(bytes.size())));
    }
    state.SetLabel(kKinds[state.range(0)]);
}
void PeerUTF16To8(benchmark::State& state) {
    const std::string text = Text(static_cast<int>(state.range(0)));
    std::vector<UChar> units(text.size() + 1);
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &n, text.data(), static_cast<int32_t>(text.size()),
                  &status);
    std::vector<char> bytes(text.size() * 2);
    for (auto _ : state) {
        int32_t length = 0;
        UErrorCode s = U_ZERO_ERROR;
        u_strToUTF8(bytes.data(), static_cast<int32_t>(bytes.size()), &length, units.data(), n, &s);
        benchmark::DoNotOptimize(length);
    }
    state.SetLabel(kKinds[state.range(0)]);
}

// ---- hash table ----
const void* Key(intptr_t k) { return reinterpret_cast<const void*>(k * 2654435761u); }

void OursHashInsert(benchmark::State& state) {
    for (auto _ : state) {
        HashTable table(16);
        for (intptr_t k = 1; k <= kTableSize; ++k) table.Insert(Key(k), nullptr);
        benchmark::DoNotOptimize(table.count());
    }
}
void PeerHashInsert(benchmark::State& state) {
    for (auto _ : state) {
        std::unordered_map<const void*, void*> table;
        for (intptr_t k = 1; k <= kTableSize; ++k) table.emplace(Key(k), nullptr);
        benchmark::DoNotOptimize(table.size());
    }
}
void OursHashLookup(benchmark::State& state) {
    HashTable table(16);
    for (intptr_t k = 1; k <= kTableSize; ++k) table.Insert(Key(k), nullptr);
    const intptr_t offset = state.range(0) == 0 ? 0 : kTableSize;
    for (auto _ : state) {
        int found = 0;
        for (intptr_t k = 1; k <= kTableSize; ++k) found += table.Lookup(Key(k + offset), nullptr);
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(state.range(0) == 0 ? "hit" : "miss");
}
void PeerHashLookup(benchmark::State& state) {
    std::unordered_map<const void*, void*> table;
    for (intptr_t k = 1; k <= kTableSize; ++k) table.emplace(Key(k), nullptr);
    const intptr_t offset = state.range(0) == 0 ? 0 : kTableSize;
    for (auto _ : state) {
        int found = 0;
        for (intptr_t k = 1; k <= kTableSize; ++k) found += table.count(Key(k + offset)) != 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(state.range(0) == 0 ? "hit" : "miss");
}
void OursHashRemove(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        HashTable table(16);
        for (intptr_t k = 1; k <= kTableSize; ++k) table.Insert(Key(k), nullptr);
        state.ResumeTiming();
        for (intptr_t k = 1; k <= kTableSize; ++k) table.Remove(Key(k));
    }
}
void PeerHashRemove(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unordered_map<const void*, void*> table;
        for (intptr_t k = 1; k <= kTableSize; ++k) table.emplace(Key(k), nullptr);
        state.ResumeTiming();
        for (intptr_t k = 1; k <= kTableSize; ++k) table.erase(Key(k));
    }
}

// ---- fixed-point trigonometry ----
void OursSin(benchmark::State& state) {
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kTrigSamples; ++i) sum += FixedSin(i * 5749, 16, 16);
        benchmark::DoNotOptimize(sum);
    }
}
void PeerSin(benchmark::State& state) {
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kTrigSamples; ++i) sum += std::sin(i * 5749 / 65536.0 * M_PI / 180.0);
        benchmark::DoNotOptimize(sum);
    }
}
void OursAtan2(benchmark::State& state) {
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kTrigSamples; ++i) sum += FixedAtan2((i - 2048) * 97, (i % 64 - 31) * 3001 + 1, 16, 16);
        benchmark::DoNotOptimize(sum);
    }
}
void PeerAtan2(benchmark::State& state) {
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kTrigSamples; ++i) sum += std::atan2((i - 2048) * 97.0, (i % 64 - 31) * 3001.0 + 1);
        benchmark::DoNotOptimize(sum);
    }
}

double MaxError(bool sine) {
    double worst = 0;
    for (int i = -2048; i < 2048; ++i) {
        if (sine) {
            const int32_t a = i * 1237;
            const double expected = std::sin(a / 65536.0 * M_PI / 180.0);
            worst = std::max(worst, std::fabs(FixedSin(a, 16, 16) / 65536.0 - expected));
        } else {
            const int32_t y = i * 97, x = (i % 64 - 31) * 3001 + 1;
            const double expected = std::atan2(y, x) * 180.0 / M_PI;
            worst = std::max(worst, std::fabs(FixedAtan2(y, x, 16, 16) / 65536.0 - expected));
        }
    }
    return worst;
}

}  // namespace

BENCHMARK(OursAppend4MB)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerAppend4MB)->Unit(benchmark::kMillisecond);
BENCHMARK(OursAppendFormat)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerAppendFormat)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursUTF8To16)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerUTF8To16)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursUTF16To8)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerUTF16To8)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursHashInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerHashInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(OursHashLookup)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerHashLookup)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(OursHashRemove)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerHashRemove)->Unit(benchmark::kMillisecond);
BENCHMARK(OursSin)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerSin)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursAtan2)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerAtan2)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    RunBenchmarksWithRatios(&argc, argv);
    // Memory of a table of kTableSize pointer keys: bucket arrays and entries.
    HashTable table(16);
    for (intptr_t k = 1; k <= kTableSize; ++k) table.Insert(Key(k), nullptr);
    std::unordered_map<const void*, void*> peer;
    for (intptr_t k = 1; k <= kTableSize; ++k) peer.emplace(Key(k), nullptr);
    const double ours = table.bucketCount() * sizeof(void*) + table.count() * sizeof(HashTable::Entry);
    const double theirs =
        peer.bucket_count() * sizeof(void*) + peer.size() * (sizeof(void*) * 2 + sizeof(size_t) + sizeof(void*));
    std::printf("hash table memory for %d keys: ours %.0f KiB, std::unordered_map about %.0f KiB (ratio %.2f)\n",
                kTableSize, ours / 1024, theirs / 1024, ours / theirs);
    std::printf(
        "fixed-point error in 16.16: sine %.5f (std::sin reference), atan2 %.5f degrees (std::atan2 reference)\n",
        MaxError(true), MaxError(false));
    return 0;
}
