#pragma once

// An independent view of the handshake for the tests: the keys read from the peers' key file
// (not from the library) and HMAC-SHA256 straight from OpenSSL.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace coretest {

using Bytes = std::vector<std::uint8_t>;

struct HandshakeKeys {
  Bytes player, server, random;
  Bytes FullServer() const {
    Bytes out = server;
    out.insert(out.end(), random.begin(), random.end());
    return out;
  }
};

// The key file of the test data folder (QUENTH_TEST_DATA), or of `folder` when given.
inline HandshakeKeys LoadHandshakeKeys(std::string folder = {}) {
  if (folder.empty()) {
    const char* dir = std::getenv("QUENTH_TEST_DATA");
    folder = dir ? dir : ".";
  }
  std::ifstream in(folder + "/rtmp-handshake-keys.txt");
  std::map<std::string, std::pair<Bytes, Bytes>> keys;
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] != ' ') {
      current = line.substr(0, line.find(' '));
      continue;
    }
    std::istringstream fields(line);
    std::string tag;
    fields >> tag;
    Bytes bytes;
    std::string hex;
    while (fields >> hex) bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
    (tag == "a:" ? keys[current].first : keys[current].second) = bytes;
  }
  auto combine = [&](const std::string& name) {
    const auto& [a, b] = keys[name];
    Bytes out(a.size());
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) out[i] = a[i] ^ b[i];
    return out;
  };
  return {combine("player"), combine("server"), combine("random")};
}

inline Bytes Hmac(const Bytes& key, const std::uint8_t* data, std::size_t length) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned outLength = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data, length, out.data(), &outLength);
  out.resize(outLength);
  return out;
}

inline unsigned Scheme1Offset(const std::uint8_t* block) {
  return (block[8] + block[9] + block[10] + block[11]) % 728 + 12;
}
inline unsigned Scheme2Offset(const std::uint8_t* block) {
  return (block[772] + block[773] + block[774] + block[775]) % 728 + 776;
}

// HMAC of the 1504 bytes of a 1536-byte block around the 32 at `offset`.
inline Bytes DigestAround(const std::uint8_t* block, unsigned offset, const Bytes& key) {
  Bytes joined(block, block + offset);
  joined.insert(joined.end(), block + offset + 32, block + 1536);
  return Hmac(key, joined.data(), joined.size());
}

inline bool DigestAt(const std::uint8_t* block, unsigned offset, const Bytes& key) {
  return DigestAround(block, offset, key) == Bytes(block + offset, block + offset + 32);
}

// A peer's 1536-byte block announcing `version` (major, minor, build, kind), signed with
// scheme 1 or 2 under `key` when `scheme` is not 0.
inline Bytes PeerBlock(std::uint8_t major, std::uint8_t minor, std::uint8_t build, std::uint8_t kind, int scheme,
                       const Bytes& key) {
  Bytes block(1536);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 31 + 7);
  block[0] = 0;
  block[1] = 0;
  block[2] = 0x10;
  block[3] = 0;
  block[4] = major;
  block[5] = minor;
  block[6] = build;
  block[7] = kind;
  if (scheme != 0) {
    const unsigned offset = scheme == 1 ? Scheme1Offset(block.data()) : Scheme2Offset(block.data());
    const Bytes digest = DigestAround(block.data(), offset, key);
    std::copy(digest.begin(), digest.end(), block.begin() + offset);
  }
  return block;
}

}  // namespace coretest
