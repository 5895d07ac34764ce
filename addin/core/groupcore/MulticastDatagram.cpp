#include "core/groupcore/MulticastDatagram.h"

#include "rtmfp/PacketFormat.h"

bool MulticastDatagramCodec::setKeys(std::string_view prefix) {
    uint8_t digest[Sha256Context::kDigestBytes];
    m_keyed = sha256Digest(prefix.data(), prefix.size(), digest) && m_encryptor.setKey(digest, 0, false) &&
              m_decryptor.setKey(digest, 0, true) && m_mac.setKey(prefix.data(), prefix.size());
    return m_keyed;
}

std::optional<std::vector<uint8_t>> MulticastDatagramCodec::seal(const std::vector<uint8_t>& options) {
    const size_t padded =
        (options.size() + AesCipher::kBlockBytes - 1) / AesCipher::kBlockBytes * AesCipher::kBlockBytes;
    if (!m_keyed || padded > kMaxCiphertext) return std::nullopt;
    std::vector<uint8_t> out(padded + kTagBytes, 0);
    std::copy(options.begin(), options.end(), out.begin());
    uint8_t chain[AesCipher::kBlockBytes] = {};
    if (padded != 0 && !m_encryptor.encryptCbc(chain, out.data(),
                                               static_cast<uint32_t>(padded / AesCipher::kBlockBytes), out.data())) {
        return std::nullopt;
    }
    uint8_t mac[Sha256Context::kDigestBytes];
    m_mac.reset();
    if (!m_mac.update(out.data(), padded) || !m_mac.final(mac)) return std::nullopt;
    std::copy(mac, mac + kTagBytes, out.begin() + static_cast<std::ptrdiff_t>(padded));
    return out;
}

std::optional<MulticastDatagramContents> MulticastDatagramCodec::open(const uint8_t* bytes, uint32_t length) {
    if (!m_keyed || bytes == nullptr || length < kTagBytes) return std::nullopt;
    const uint32_t cipherLength = length - kTagBytes;
    if (cipherLength % AesCipher::kBlockBytes != 0 || cipherLength > kMaxCiphertext) return std::nullopt;
    uint8_t mac[Sha256Context::kDigestBytes];
    m_mac.reset();
    if (!m_mac.update(bytes, cipherLength) || !m_mac.final(mac)) return std::nullopt;
    uint8_t difference = 0;
    for (uint32_t i = 0; i < kTagBytes; ++i) difference |= static_cast<uint8_t>(mac[i] ^ bytes[cipherLength + i]);
    if (difference != 0) return std::nullopt;
    uint8_t chain[AesCipher::kBlockBytes] = {};
    if (cipherLength != 0 && !m_decryptor.decryptCbc(chain, bytes, cipherLength / AesCipher::kBlockBytes, m_buffer)) {
        return std::nullopt;
    }
    MulticastDatagramContents out;
    const uint8_t* p = m_buffer;
    const uint8_t* end = m_buffer + cipherLength;
    while (p < end) {
        uint32_t optionLength = 0;
        const uint32_t used = decodeVluLength(p, &optionLength, end);
        if (used == 0) return std::nullopt;
        p += used;
        if (optionLength == 0) continue;  // padding
        const uint8_t* optionEnd = p + optionLength;
        uint64_t type = 0;
        const uint32_t typeBytes = decodeVlu(p, &type, optionEnd);
        if (typeBytes == 0) return std::nullopt;
        std::vector<uint8_t> value(p + typeBytes, optionEnd);
        p = optionEnd;
        switch (type) {
        case kStreamId: out.streamId = std::move(value); break;
        case kFragment: out.fragments.push_back(std::move(value)); break;
        case kAnnouncer:
            if (value.size() == 32) out.announcers.push_back(std::move(value));
            break;
        case kMemberHint: out.memberHints.push_back(std::move(value)); break;
        case kStreamAnnouncement: out.streamAnnouncements.push_back(std::move(value)); break;
        case kAnnounceRequest: out.requestsAnnouncement = true; break;
        default: break;
        }
    }
    return out;
}
