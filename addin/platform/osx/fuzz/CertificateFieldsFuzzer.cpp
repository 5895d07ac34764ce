// A server's certificate in DER form, as the peer sends it: whatever OpenSSL accepts, every field
// that the script's certificate objects read is taken from it without a fault.
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "platform/osx/CertificateFields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const unsigned char* cursor = data;
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(size));
    if (certificate == nullptr) return 0;
    using namespace CertificateFields;
    std::vector<uint8_t> bytes;
    std::tm fields{};
    for (bool isSubject : {false, true}) {
        HasCertificateName(certificate, isSubject);
        GetNameText(certificate, isSubject);
        for (int attribute = kCommonName; attribute <= kCountry; ++attribute)
            GetNameAttribute(certificate, isSubject, static_cast<NameAttribute>(attribute));
        GetValidity(certificate, isSubject, &fields);
    }
    GetCertificateVersion(certificate);
    GetSignatureAlgorithm(certificate);
    GetSubjectPublicKeyAlgorithm(certificate);
    for (auto read : {&GetSerialNumber, &GetSignatureAlgorithmParams, &GetSubjectPublicKey, &GetIssuerUniqueID,
                      &GetSubjectUniqueID, &GetEncoded})
        read(certificate, &bytes);
    X509_free(certificate);
    return 0;
}
