// Certificates and endpoint discriminators from the network: parsed within their bytes; a parsed
// discriminator encodes and parses back to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rtmfp/Certificate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65535) return 0;
    const std::vector<uint8_t> bytes(data, data + size);
    const auto length = static_cast<uint32_t>(bytes.size());
    Certificate certificate;
    if (certificate.parse(bytes.data(), length)) {
        if (certificate.canonicalLength() > length) std::abort();
        for (int32_t group : {2, 5, 14}) {
            uint32_t keyLength = 0;
            const uint8_t* key = certificate.staticKey(group, &keyLength);
            if (key != nullptr && (key < certificate.bytes().data() ||
                                   key + keyLength > certificate.bytes().data() + certificate.bytes().length())) {
                std::abort();
            }
        }
        EndpointDiscriminator own;
        if (!own.setFromCertificate(&certificate)) std::abort();
    }
    EndpointDiscriminator epd;
    if (epd.parse(bytes.data(), length)) {
        RtmfpBuffer encoded;
        EndpointDiscriminator again;
        if (!epd.encode(&encoded) || !again.parse(encoded.data(), encoded.length())) std::abort();
        if ((epd.peerId() == nullptr) != (again.peerId() == nullptr)) std::abort();
        if (epd.peerId() != nullptr && !epd.peerId()->equals(again.peerId())) std::abort();
        epd.peerIdHex();
    }
    return 0;
}
