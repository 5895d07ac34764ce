#include "rtmfp/AesCipher.h"

#include <cstring>

namespace {
// The S-box and its inverse, computed once from the field's inverse and the affine map.
struct Tables {
    uint8_t sbox[256];
    uint8_t inverse[256];
    Tables() {
        uint8_t p = 1, q = 1;
        // Walk the multiplicative group with generator 3; q runs over the inverses.
        do {
            p = static_cast<uint8_t>(p ^ (p << 1) ^ ((p & 0x80) != 0 ? 0x1b : 0));
            q ^= static_cast<uint8_t>(q << 1);
            q ^= static_cast<uint8_t>(q << 2);
            q ^= static_cast<uint8_t>(q << 4);
            if ((q & 0x80) != 0) q ^= 0x09;
            const uint8_t x = static_cast<uint8_t>(q ^ rotl(q, 1) ^ rotl(q, 2) ^ rotl(q, 3) ^ rotl(q, 4));
            sbox[p] = x ^ 0x63;
        } while (p != 1);
        sbox[0] = 0x63;
        for (int i = 0; i < 256; ++i) inverse[sbox[i]] = static_cast<uint8_t>(i);
    }
    static uint8_t rotl(uint8_t x, int n) { return static_cast<uint8_t>(x << n | x >> (8 - n)); }
};

const Tables& tables() {
    static const Tables kTables;
    return kTables;
}

uint8_t xtime(uint8_t x) { return static_cast<uint8_t>(x << 1 ^ (0x1b & -(x >> 7))); }

uint32_t subWord(uint32_t w) {
    const uint8_t* s = tables().sbox;
    return static_cast<uint32_t>(s[w >> 24]) << 24 | static_cast<uint32_t>(s[(w >> 16) & 0xff]) << 16 |
           static_cast<uint32_t>(s[(w >> 8) & 0xff]) << 8 | s[w & 0xff];
}

uint32_t mixWord(uint32_t w) {
    const uint8_t a0 = static_cast<uint8_t>(w >> 24), a1 = static_cast<uint8_t>(w >> 16);
    const uint8_t a2 = static_cast<uint8_t>(w >> 8), a3 = static_cast<uint8_t>(w);
    const uint8_t all = a0 ^ a1 ^ a2 ^ a3;
    return static_cast<uint32_t>(a0 ^ all ^ xtime(a0 ^ a1)) << 24 |
           static_cast<uint32_t>(a1 ^ all ^ xtime(a1 ^ a2)) << 16 |
           static_cast<uint32_t>(a2 ^ all ^ xtime(a2 ^ a3)) << 8 | static_cast<uint32_t>(a3 ^ all ^ xtime(a3 ^ a0));
}

// InvMixColumns of one column word: a fixed pre-multiplication followed by MixColumns, with no
// branch on the data.
uint32_t invMixWord(uint32_t w) {
    uint8_t a0 = static_cast<uint8_t>(w >> 24), a1 = static_cast<uint8_t>(w >> 16);
    uint8_t a2 = static_cast<uint8_t>(w >> 8), a3 = static_cast<uint8_t>(w);
    const uint8_t u = xtime(xtime(static_cast<uint8_t>(a0 ^ a2)));
    const uint8_t v = xtime(xtime(static_cast<uint8_t>(a1 ^ a3)));
    a0 ^= u;
    a1 ^= v;
    a2 ^= u;
    a3 ^= v;
    return mixWord(static_cast<uint32_t>(a0) << 24 | static_cast<uint32_t>(a1) << 16 | static_cast<uint32_t>(a2) << 8 |
                   a3);
}

void addRoundKey(uint8_t* state, const uint32_t* keys) {
    for (int c = 0; c < 4; ++c) {
        state[4 * c] ^= static_cast<uint8_t>(keys[c] >> 24);
        state[4 * c + 1] ^= static_cast<uint8_t>(keys[c] >> 16);
        state[4 * c + 2] ^= static_cast<uint8_t>(keys[c] >> 8);
        state[4 * c + 3] ^= static_cast<uint8_t>(keys[c]);
    }
}

void wipe(void* bytes, size_t size) {
    volatile auto* p = static_cast<volatile uint8_t*>(bytes);
    while (size-- > 0) *p++ = 0;
}
}  // namespace

AesCipher::~AesCipher() { wipe(m_keys, sizeof(m_keys)); }

bool AesCipher::setKey(const uint8_t* key, uint32_t sizeCode, bool decrypt) {
    if (key == nullptr || sizeCode > 2) return false;
    const uint32_t nk = 4 + 2 * sizeCode;
    m_rounds = nk + 6;
    const uint32_t words = 4 * (m_rounds + 1);
    for (uint32_t i = 0; i < nk; ++i) {
        m_keys[i] = static_cast<uint32_t>(key[4 * i]) << 24 | static_cast<uint32_t>(key[4 * i + 1]) << 16 |
                    static_cast<uint32_t>(key[4 * i + 2]) << 8 | key[4 * i + 3];
    }
    uint8_t rcon = 1;
    for (uint32_t i = nk; i < words; ++i) {
        uint32_t t = m_keys[i - 1];
        if (i % nk == 0) {
            t = subWord(t << 8 | t >> 24) ^ static_cast<uint32_t>(rcon) << 24;
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            t = subWord(t);
        }
        m_keys[i] = m_keys[i - nk] ^ t;
    }
    if (decrypt) {
        // Equivalent inverse cipher: round keys in reverse order, the inner ones through
        // InvMixColumns.
        uint32_t reversed[60];
        for (uint32_t r = 0; r <= m_rounds; ++r) {
            for (uint32_t c = 0; c < 4; ++c) {
                const uint32_t w = m_keys[4 * (m_rounds - r) + c];
                reversed[4 * r + c] = r == 0 || r == m_rounds ? w : invMixWord(w);
            }
        }
        std::memcpy(m_keys, reversed, sizeof(uint32_t) * words);
        wipe(reversed, sizeof(reversed));
    }
    m_encrypts = !decrypt;
    m_keyed = m_rounds > 0;
    return true;
}

void AesCipher::run(const uint8_t* in, uint8_t* out, bool inverse) const {
    const uint8_t* s = inverse ? tables().inverse : tables().sbox;
    uint8_t state[16];
    std::memcpy(state, in, 16);
    addRoundKey(state, m_keys);
    for (uint32_t round = 1; round <= m_rounds; ++round) {
        uint8_t t[16];
        // (Inv)SubBytes and (Inv)ShiftRows: row r of column c comes from column c + r (c - r).
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) t[4 * c + r] = s[state[4 * ((inverse ? c - r + 4 : c + r) % 4) + r]];
        }
        if (round != m_rounds) {
            for (int c = 0; c < 4; ++c) {
                uint8_t* col = t + 4 * c;
                const uint32_t word = static_cast<uint32_t>(col[0]) << 24 | static_cast<uint32_t>(col[1]) << 16 |
                                      static_cast<uint32_t>(col[2]) << 8 | col[3];
                const uint32_t mixed = inverse ? invMixWord(word) : mixWord(word);
                for (int i = 0; i < 4; ++i) col[i] = static_cast<uint8_t>(mixed >> (24 - 8 * i));
            }
        }
        addRoundKey(t, m_keys + 4 * round);
        std::memcpy(state, t, 16);
    }
    std::memcpy(out, state, 16);
}

bool AesCipher::encryptBlock(const uint8_t* in, uint8_t* out) const {
    if (!m_keyed || !m_encrypts || in == nullptr || out == nullptr) return false;
    run(in, out, false);
    return true;
}

bool AesCipher::decryptBlock(const uint8_t* in, uint8_t* out) const {
    if (!m_keyed || m_encrypts || in == nullptr || out == nullptr) return false;
    run(in, out, true);
    return true;
}

bool AesCipher::encryptCbc(uint8_t* chain, const uint8_t* in, uint32_t blocks, uint8_t* out) const {
    if (!m_keyed || !m_encrypts || chain == nullptr || in == nullptr || out == nullptr) return false;
    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t block[16];
        for (int i = 0; i < 16; ++i) block[i] = in[16 * b + i] ^ chain[i];
        run(block, out + 16 * b, false);
        std::memcpy(chain, out + 16 * b, 16);
    }
    return true;
}

bool AesCipher::decryptCbc(uint8_t* chain, const uint8_t* in, uint32_t blocks, uint8_t* out) const {
    if (!m_keyed || m_encrypts || chain == nullptr || in == nullptr || out == nullptr) return false;
    for (uint32_t b = 0; b < blocks; ++b) {
        // In place works: the input block is kept before the output overwrites it.
        uint8_t cipher[16], plain[16];
        std::memcpy(cipher, in + 16 * b, 16);
        run(cipher, plain, true);
        for (int i = 0; i < 16; ++i) out[16 * b + i] = plain[i] ^ chain[i];
        std::memcpy(chain, cipher, 16);
    }
    return true;
}
