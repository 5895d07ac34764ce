#pragma once

#include "rtmfp/RandomSource.h"
#include "rtmfp/RtmfpBuffer.h"

// A MODP group of the RTMFP profile: 2 (1024-bit), 5 (1536-bit) or 14 (2048-bit).
struct DiffieHellmanGroup {
    int32_t group;
    int32_t generator;
    const uint8_t* prime;
    uint32_t primeLength;
    uint32_t privateKeyLength;
};
// The group's row, or null for another number.
const DiffieHellmanGroup* findDiffieHellmanGroup(int32_t group);

// Finite-field Diffie-Hellman over big-endian byte strings. Keys and secrets come out in their
// minimal length (no leading zero bytes).
class DiffieHellman : public RtmfpObject {
public:
    DiffieHellman() = default;

    bool setGenerator(int32_t generator);
    bool setPrime(const uint8_t* bytes, uint32_t length);
    bool setPrivateKey(const uint8_t* bytes, uint32_t length);
    bool generatePrivateKey(uint32_t length, RandomSource* random);
    // Sets generator and prime from a group of the table.
    bool setGroup(int32_t group);

    // Computed on the first call after a change; null without generator, prime and private key.
    const uint8_t* publicKey(uint32_t* length);
    // Refuses peer keys outside (2^24, p - 2^24) or with fewer than 16 one or zero bits.
    bool computeSharedSecret(const uint8_t* peerKey, uint32_t length);
    const uint8_t* sharedSecret(uint32_t* length) const;

private:
    static constexpr uint32_t kGenerator = 1;
    static constexpr uint32_t kPrime = 2;
    static constexpr uint32_t kPrivateKey = 4;
    static constexpr uint32_t kPublicKey = 8;
    static constexpr uint32_t kSecret = 16;

    static bool replace(RtmfpBuffer& buffer, const uint8_t* bytes, uint32_t length);

    int32_t m_generator = 0;
    RtmfpBuffer m_prime;
    RtmfpBuffer m_privateKey;
    RtmfpBuffer m_publicKey;
    RtmfpBuffer m_secret;
    uint32_t m_state = 0;
};
