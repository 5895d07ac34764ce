#pragma once
// The connection result codes of a secure socket (the script class's SSL_ constants), and the one
// table that turns a certificate verification result of OpenSSL into them.

#include <cstddef>
#include <cstdint>

enum SecureSocketResult : int32_t {
    kSslOk = 0,
    kSslNotAvailable = 1,
    kSslNoConnection = 2,
    kSslHandshakeFailed = 3,
    kSslApiFailure = 4,
    kSslCertExpired = 5,
    kSslCertPrincipalMismatch = 6,
    kSslCertUntrustedSigners = 7,
    kSslCertRevoked = 8,
    kSslCertInvalid = 9,
    kSslCertInvalidChain = 10,
    kSslCertNotYetValid = 11,
    kSslCertApiError = 12,
};

struct SecureSocketVerifyMapping {
    long verifyResult;  // an X509_V_ERR_ value
    SecureSocketResult code;
};

// Every verification result the socket names; one not listed is an invalid certificate.
extern const SecureSocketVerifyMapping kSecureSocketVerifyTable[];
extern const size_t kSecureSocketVerifyTableSize;

// The code of a verification result; X509_V_OK is kSslOk, and only it.
SecureSocketResult SecureSocketCodeForVerifyResult(long verifyResult);
