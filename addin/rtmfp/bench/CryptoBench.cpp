// SHA-256, HMAC-SHA256, AES-128-CBC and DH-1024 beside OpenSSL on the same inputs; compare the
// paired cases (bytes per second, or time per key).
#include <benchmark/benchmark.h>
#include <mbedtls/bignum.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <vector>

#include "rtmfp/AesCipher.h"
#include "rtmfp/DiffieHellman.h"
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
// AES-128-CBC over a packet-sized body, as packet protection uses it.
void AesCbcOurs(benchmark::State& state) {
    const auto bytes = input(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> out(bytes.size());
    AesCipher cipher;
    cipher.setKey(bytes.data(), 0, false);
    for (auto _ : state) {
        uint8_t chain[16] = {};
        cipher.encryptCbc(chain, bytes.data(), static_cast<uint32_t>(bytes.size() / 16), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void AesCbcOpenSsl(benchmark::State& state) {
    const auto bytes = input(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> out(bytes.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const uint8_t iv[16] = {};
    for (auto _ : state) {
        int length = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, bytes.data(), iv);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, out.data(), &length, bytes.data(), static_cast<int>(bytes.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void AesCbcDecryptOurs(benchmark::State& state) {
    const auto bytes = input(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> out(bytes.size());
    AesCipher cipher;
    cipher.setKey(bytes.data(), 0, true);
    for (auto _ : state) {
        uint8_t chain[16] = {};
        cipher.decryptCbc(chain, bytes.data(), static_cast<uint32_t>(bytes.size() / 16), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void AesCbcDecryptOpenSsl(benchmark::State& state) {
    const auto bytes = input(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> out(bytes.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const uint8_t iv[16] = {};
    for (auto _ : state) {
        int length = 0;
        EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, bytes.data(), iv);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_DecryptUpdate(ctx, out.data(), &length, bytes.data(), static_cast<int>(bytes.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// One 1024-bit public key with a 16-byte exponent (group 2), ours on Mbed TLS beside BN_mod_exp.
void Dh1024Ours(benchmark::State& state) {
    const auto key = input(16);
    for (auto _ : state) {
        DiffieHellman dh;
        dh.setGroup(2);
        dh.setPrivateKey(key.data(), 16);
        uint32_t length = 0;
        benchmark::DoNotOptimize(dh.publicKey(&length));
    }
}

void Dh1024OpenSsl(benchmark::State& state) {
    const auto key = input(16);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* p = BN_get_rfc2409_prime_1024(nullptr);
    BIGNUM* g = BN_new();
    BN_set_word(g, 2);
    BIGNUM* x = BN_bin2bn(key.data(), 16, nullptr);
    BIGNUM* y = BN_new();
    for (auto _ : state) {
        BN_mod_exp(y, g, x, p, ctx);
        benchmark::DoNotOptimize(y);
    }
    for (BIGNUM* n : {p, g, x, y}) BN_free(n);
    BN_CTX_free(ctx);
}
// The same exponentiation straight on Mbed TLS (what ours adds is the checks and the encoding).
void Dh1024MbedTls(benchmark::State& state) {
    const auto key = input(16);
    const DiffieHellmanGroup* group = findDiffieHellmanGroup(2);
    mbedtls_mpi p, g, x, y, rr;
    for (mbedtls_mpi* n : {&p, &g, &x, &y, &rr}) mbedtls_mpi_init(n);
    mbedtls_mpi_read_binary(&p, group->prime, group->primeLength);
    mbedtls_mpi_lset(&g, 2);
    mbedtls_mpi_read_binary(&x, key.data(), 16);
    for (auto _ : state) {
        mbedtls_mpi_exp_mod(&y, &g, &x, &p, &rr);
        benchmark::DoNotOptimize(y.p);
    }
    for (mbedtls_mpi* n : {&p, &g, &x, &y, &rr}) mbedtls_mpi_free(n);
}
}  // namespace

BENCHMARK(AesCbcOurs)->Arg(1200);
BENCHMARK(AesCbcOpenSsl)->Arg(1200);
BENCHMARK(AesCbcDecryptOurs)->Arg(1200);
BENCHMARK(AesCbcDecryptOpenSsl)->Arg(1200);
BENCHMARK(Dh1024Ours);
BENCHMARK(Dh1024OpenSsl);
BENCHMARK(Dh1024MbedTls);
BENCHMARK(Sha256Ours)->Arg(64)->Arg(1200)->Arg(1 << 16);
BENCHMARK(Sha256OpenSsl)->Arg(64)->Arg(1200)->Arg(1 << 16);
BENCHMARK(HmacOurs)->Arg(64)->Arg(1200);
BENCHMARK(HmacOpenSsl)->Arg(64)->Arg(1200);
BENCHMARK_MAIN();
