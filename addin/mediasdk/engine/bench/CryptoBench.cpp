// The digest and cipher adapters beside the same work done on OpenSSL EVP directly; prints each
// "Ours" case beside its "Peer" twin with the ratio ours / peer (1 means no cost for the adapter).
#include "benchreport/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mediasdk/engine/crypto/Cipher.h"
#include "mediasdk/engine/crypto/Hasher.h"

using namespace mediasdk;

namespace {

const std::vector<uint8_t>& message(size_t size) {
    static std::map<size_t, std::vector<uint8_t>> cache;
    auto& m = cache[size];
    if (m.empty())
        for (size_t i = 0; i < size; ++i) m.push_back(uint8_t(i * 131 + 7));
    return m;
}

const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kIv[16] = {};

void OursSha256(benchmark::State& state) {
    const auto& m = message(size_t(state.range(0)));
    for (auto _ : state) {
        int32_t result = 0;
        std::unique_ptr<Hasher> h(createHasher(Hasher::kSHA256, &result));
        h->update(m.data(), uint32_t(m.size()));
        uint8_t out[Hasher::kMaxDigestLength];
        int32_t length = 0;
        h->final(out, &length);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void PeerSha256(benchmark::State& state) {
    const auto& m = message(size_t(state.range(0)));
    for (auto _ : state) {
        EVP_MD_CTX* c = EVP_MD_CTX_new();
        EVP_DigestInit_ex(c, EVP_sha256(), nullptr);
        EVP_DigestUpdate(c, m.data(), m.size());
        uint8_t out[32];
        unsigned int length = 0;
        EVP_DigestFinal_ex(c, out, &length);
        EVP_MD_CTX_free(c);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void OursAesCbc(benchmark::State& state) {
    const auto& m = message(size_t(state.range(0)));
    std::vector<uint8_t> out(m.size() + 32);
    for (auto _ : state) {
        int32_t result = 0;
        std::unique_ptr<Cipher> c(createCipher(0, 0, kKey, sizeof kKey, kIv, nullptr, &result));
        uint32_t length = uint32_t(out.size());
        c->update(m.data(), uint32_t(m.size()), out.data(), &length);
        uint32_t tail = uint32_t(out.size()) - length;
        c->final(out.data() + length, &tail);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void PeerAesCbc(benchmark::State& state) {
    const auto& m = message(size_t(state.range(0)));
    std::vector<uint8_t> out(m.size() + 32);
    for (auto _ : state) {
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        EVP_CipherInit_ex(c, EVP_aes_128_cbc(), nullptr, kKey, kIv, 1);
        int length = 0, tail = 0;
        EVP_CipherUpdate(c, out.data(), &length, m.data(), int(m.size()));
        EVP_CipherFinal_ex(c, out.data() + length, &tail);
        EVP_CIPHER_CTX_free(c);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(OursSha256)->Arg(64)->Arg(1 << 20);
BENCHMARK(PeerSha256)->Arg(64)->Arg(1 << 20);
BENCHMARK(OursAesCbc)->Arg(64)->Arg(1 << 20);
BENCHMARK(PeerAesCbc)->Arg(64)->Arg(1 << 20);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter)) return 1;
    benchreport::printOursBesidePeer(reporter, "ns", 1e9, "peer");
    return 0;
}
