#include "platform/osx/SecureSocketResult.h"

#include <openssl/x509_vfy.h>

const SecureSocketVerifyMapping kSecureSocketVerifyTable[] = {
    {X509_V_ERR_CERT_HAS_EXPIRED, kSslCertExpired},
    {X509_V_ERR_CRL_HAS_EXPIRED, kSslCertExpired},
    {X509_V_ERR_CERT_NOT_YET_VALID, kSslCertNotYetValid},
    {X509_V_ERR_CRL_NOT_YET_VALID, kSslCertNotYetValid},
    {X509_V_ERR_HOSTNAME_MISMATCH, kSslCertPrincipalMismatch},
    {X509_V_ERR_IP_ADDRESS_MISMATCH, kSslCertPrincipalMismatch},
    {X509_V_ERR_EMAIL_MISMATCH, kSslCertPrincipalMismatch},
    // A signer nobody trusts: the server's own certificate, or a root of a chain that is not an
    // anchor.
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, kSslCertUntrustedSigners},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, kSslCertUntrustedSigners},
    {X509_V_ERR_CERT_UNTRUSTED, kSslCertUntrustedSigners},
    {X509_V_ERR_CERT_REJECTED, kSslCertUntrustedSigners},
    {X509_V_ERR_CERT_REVOKED, kSslCertRevoked},
    // No chain from the server's certificate to an anchor could be built.
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, kSslCertInvalidChain},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, kSslCertInvalidChain},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, kSslCertInvalidChain},
    {X509_V_ERR_CERT_CHAIN_TOO_LONG, kSslCertInvalidChain},
    {X509_V_ERR_PATH_LENGTH_EXCEEDED, kSslCertInvalidChain},
    {X509_V_ERR_INVALID_CA, kSslCertInvalidChain},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, kSslCertInvalid},
    {X509_V_ERR_INVALID_PURPOSE, kSslCertInvalid},
    {X509_V_ERR_UNSPECIFIED, kSslCertApiError},
    {X509_V_ERR_OUT_OF_MEM, kSslCertApiError},
    {X509_V_ERR_STORE_LOOKUP, kSslCertApiError},
    {X509_V_ERR_UNABLE_TO_GET_CRL, kSslCertApiError},
};
const size_t kSecureSocketVerifyTableSize = sizeof kSecureSocketVerifyTable / sizeof kSecureSocketVerifyTable[0];

SecureSocketResult SecureSocketCodeForVerifyResult(long verifyResult) {
    if (verifyResult == X509_V_OK) return kSslOk;
    for (size_t i = 0; i < kSecureSocketVerifyTableSize; ++i)
        if (kSecureSocketVerifyTable[i].verifyResult == verifyResult) return kSecureSocketVerifyTable[i].code;
    return kSslCertInvalid;
}
