// SHA-256 and HMAC-SHA256 throughput beside OpenSSL's EVP on the same inputs; compare the
// bytes_per_second of the paired cases.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <vector>

#include "rtmfp/Sha256Context.h"

namespace {
std::vector<uint8_t> input(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    return bytes;
}

void Sha256Ours(benchmark::State& state) {
    const auto bytes = input(static_cast<size_t>(state.range(0)));
    uint8_t digest[32];
    for (auto _ : state) {
        sha256Digest(bytes.data(), bytes.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Sha256OpenSsl(benchmark::State& state) {
    const auto bytes = input(static_cast<size_t>(state.range(0)));
    uint8_t digest[32];
    unsigned size = 32;
    for (auto _ : state) {
        EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// A packet's MAC on a keyed context: one reset, the packet and the outer block.
void HmacOurs(benchmark::State& state) {
    const auto bytes = input(static_cast<size_t>(state.range(0)));
    HmacSha256Context context;
    context.setKey("0123456789abcdef0123456789abcdef", 32);
    uint8_t mac[32];
    for (auto _ : state) {
        context.reset();
        context.update(bytes.data(), bytes.size());
        context.final(mac);
        benchmark::DoNotOptimize(mac);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void HmacOpenSsl(benchmark::State& state) {
    const auto bytes = input(static_cast<size_t>(state.range(0)));
    uint8_t mac[32];
    unsigned size = 32;
    for (auto _ : state) {
        HMAC(EVP_sha256(), "0123456789abcdef0123456789abcdef", 32, bytes.data(), bytes.size(), mac, &size);
        benchmark::DoNotOptimize(mac);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
}  // namespace

BENCHMARK(Sha256Ours)->Arg(64)->Arg(1200)->Arg(1 << 16);
BENCHMARK(Sha256OpenSsl)->Arg(64)->Arg(1200)->Arg(1 << 16);
BENCHMARK(HmacOurs)->Arg(64)->Arg(1200);
BENCHMARK(HmacOpenSsl)->Arg(64)->Arg(1200);
BENCHMARK_MAIN();
