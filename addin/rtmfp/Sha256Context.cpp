#include "rtmfp/Sha256Context.h"

#include <cstring>

namespace {
// clang-format off
constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};
constexpr uint32_t kInitialHash[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};
// clang-format on

constexpr uint32_t rotr(uint32_t x, int n) { return x >> n | x << (32 - n); }

// Clears memory that held key or message bytes, where the compiler may not drop the stores.
void wipe(void* bytes, size_t size) {
    volatile auto* p = static_cast<volatile uint8_t*>(bytes);
    while (size-- > 0) *p++ = 0;
}
}  // namespace

Sha256Context::~Sha256Context() { wipe(m_block, sizeof(m_block)); }

void Sha256Context::reset() {
    std::memcpy(m_hash, kInitialHash, sizeof(m_hash));
    m_lengthLow = 0;
    m_lengthHigh = 0;
    m_blockIndex = 0;
    std::memset(m_block, 0, sizeof(m_block));
    m_computed = false;
    m_corrupted = false;
}

void Sha256Context::copyFrom(const Sha256Context& other) {
    std::memcpy(m_hash, other.m_hash, sizeof(m_hash));
    m_lengthLow = other.m_lengthLow;
    m_lengthHigh = other.m_lengthHigh;
    m_blockIndex = other.m_blockIndex;
    std::memcpy(m_block, other.m_block, sizeof(m_block));
    m_computed = other.m_computed;
    m_corrupted = other.m_corrupted;
}

void Sha256Context::processBlock() {
    uint32_t w[64];
    for (int t = 0; t < 16; ++t) {
        w[t] = static_cast<uint32_t>(m_block[4 * t]) << 24 | static_cast<uint32_t>(m_block[4 * t + 1]) << 16 |
               static_cast<uint32_t>(m_block[4 * t + 2]) << 8 | m_block[4 * t + 3];
    }
    for (int t = 16; t < 64; ++t) {
        const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = m_hash[0], b = m_hash[1], c = m_hash[2], d = m_hash[3];
    uint32_t e = m_hash[4], f = m_hash[5], g = m_hash[6], h = m_hash[7];
    for (int t = 0; t < 64; ++t) {
        const uint32_t t1 =
            h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRoundConstants[t] + w[t];
        const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    m_hash[0] += a;
    m_hash[1] += b;
    m_hash[2] += c;
    m_hash[3] += d;
    m_hash[4] += e;
    m_hash[5] += f;
    m_hash[6] += g;
    m_hash[7] += h;
    m_blockIndex = 0;
}

bool Sha256Context::update(const void* bytes, uint64_t length) {
    if (length == 0) return true;
    if (bytes == nullptr) return false;
    if (m_computed) m_corrupted = true;
    if (m_corrupted) return false;
    const auto* in = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        const uint32_t room = kBlockBytes - static_cast<uint32_t>(m_blockIndex);
        const uint32_t take = length < room ? static_cast<uint32_t>(length) : room;
        // The bit count is 64 bits wide; the message may not outgrow it.
        const uint64_t bits = static_cast<uint64_t>(m_lengthHigh) << 32 | m_lengthLow;
        const uint64_t added = static_cast<uint64_t>(take) * 8;
        if (added > UINT64_MAX - bits) {
            m_corrupted = true;
            return false;
        }
        std::memcpy(m_block + m_blockIndex, in, take);
        m_blockIndex += static_cast<int32_t>(take);
        m_lengthLow = static_cast<uint32_t>(bits + added);
        m_lengthHigh = static_cast<uint32_t>((bits + added) >> 32);
        in += take;
        length -= take;
        if (m_blockIndex == static_cast<int32_t>(kBlockBytes)) processBlock();
    }
    return true;
}

bool Sha256Context::final(uint8_t* digest) {
    if (digest == nullptr || m_corrupted) return false;
    if (!m_computed) {
        m_block[m_blockIndex++] = 0x80;
        if (m_blockIndex > 56) {
            std::memset(m_block + m_blockIndex, 0, kBlockBytes - static_cast<uint32_t>(m_blockIndex));
            processBlock();
        }
        std::memset(m_block + m_blockIndex, 0, 56 - static_cast<uint32_t>(m_blockIndex));
        for (int i = 0; i < 4; ++i) {
            m_block[56 + i] = static_cast<uint8_t>(m_lengthHigh >> (24 - 8 * i));
            m_block[60 + i] = static_cast<uint8_t>(m_lengthLow >> (24 - 8 * i));
        }
        processBlock();
        wipe(m_block, sizeof(m_block));
        m_lengthLow = 0;
        m_lengthHigh = 0;
        m_computed = true;
    }
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<uint8_t>(m_hash[i] >> 24);
        digest[4 * i + 1] = static_cast<uint8_t>(m_hash[i] >> 16);
        digest[4 * i + 2] = static_cast<uint8_t>(m_hash[i] >> 8);
        digest[4 * i + 3] = static_cast<uint8_t>(m_hash[i]);
    }
    return true;
}

bool sha256Digest(const void* bytes, uint64_t length, uint8_t* digest) {
    Sha256Context context;
    return context.update(bytes, length) && context.final(digest);
}

bool HmacSha256Context::setKey(const void* key, uint64_t length) {
    if (key == nullptr && length != 0) return false;
    uint8_t block[Sha256Context::kBlockBytes] = {};
    if (length > Sha256Context::kBlockBytes) {
        if (!sha256Digest(key, length, block)) return false;
    } else if (length > 0) {
        std::memcpy(block, key, length);
    }
    uint8_t pad[Sha256Context::kBlockBytes];
    for (uint32_t i = 0; i < sizeof(pad); ++i) pad[i] = block[i] ^ 0x36;
    m_inner.reset();
    m_inner.update(pad, sizeof(pad));
    for (uint32_t i = 0; i < sizeof(pad); ++i) pad[i] = block[i] ^ 0x5c;
    m_outer.reset();
    m_outer.update(pad, sizeof(pad));
    wipe(pad, sizeof(pad));
    wipe(block, sizeof(block));
    m_working.copyFrom(m_inner);
    return true;
}

void HmacSha256Context::reset() {
    // A corrupted inner template cannot start a message.
    if (!m_inner.isCorrupted()) m_working.copyFrom(m_inner);
}

bool HmacSha256Context::final(uint8_t* mac) {
    uint8_t inner[Sha256Context::kDigestBytes];
    if (mac == nullptr || !m_working.final(inner)) return false;
    Sha256Context outer;
    outer.copyFrom(m_outer);
    const bool ok = outer.update(inner, sizeof(inner)) && outer.final(mac);
    wipe(inner, sizeof(inner));
    return ok;
}

bool hmacSha256Digest(const void* key, uint64_t keyLength, const void* data, uint64_t dataLength, uint8_t* mac) {
    HmacSha256Context context;
    return context.setKey(key, keyLength) && context.update(data, dataLength) && context.final(mac);
}
