// The server certificate's fields, read from the peer's leaf certificate that the handshake kept.
// The certificate stays until the socket is destroyed, so the fields are read outside the TLS lock.
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "platform/osx/CertificateFields.h"
#include "platform/osx/PlatformSecureSocket.h"

namespace {

X509_NAME* NameOf(X509* certificate, bool isSubject) {
    return isSubject ? X509_get_subject_name(certificate) : X509_get_issuer_name(certificate);
}

bool Assign(std::vector<uint8_t>* bytes, const unsigned char* data, int length) {
    if (bytes == nullptr || length < 0) return false;
    bytes->assign(data, data + (data != nullptr ? length : 0));
    return true;
}

bool AssignBits(std::vector<uint8_t>* bytes, const ASN1_BIT_STRING* bits) {
    if (bits == nullptr) return Assign(bytes, nullptr, 0);
    return Assign(bytes, ASN1_STRING_get0_data(bits), ASN1_STRING_length(bits));
}

// The DER form of an object through its i2d function.
template <typename T>
bool AssignDer(std::vector<uint8_t>* bytes, const T* value, int (*encode)(const T*, unsigned char**)) {
    if (value == nullptr) return Assign(bytes, nullptr, 0);
    unsigned char* der = nullptr;
    int length = encode(value, &der);
    bool done = length >= 0 && Assign(bytes, der, length);
    OPENSSL_free(der);
    return done;
}

std::optional<std::string> AlgorithmText(const X509_ALGOR* algorithm) {
    if (algorithm == nullptr) return std::nullopt;
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    char dotted[128];
    int length = object != nullptr ? OBJ_obj2txt(dotted, sizeof dotted, object, 1) : -1;
    if (length <= 0 || length >= static_cast<int>(sizeof dotted)) return std::nullopt;
    return std::string("OID.") + dotted;
}

// The values of one attribute, each as UTF-8, in the name's order (the first only unless all).
std::vector<std::string> AttributeValues(X509_NAME* name, int nid, bool all) {
    std::vector<std::string> values;
    for (int index = X509_NAME_get_index_by_NID(name, nid, -1); index >= 0;
         index = X509_NAME_get_index_by_NID(name, nid, index)) {
        ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
        unsigned char* utf8 = nullptr;
        int length = value != nullptr ? ASN1_STRING_to_UTF8(&utf8, value) : -1;
        if (length < 0) continue;
        values.emplace_back(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
        OPENSSL_free(utf8);
        if (!all) break;
    }
    return values;
}

constexpr int kAttributeNids[] = {NID_commonName,   NID_organizationName,    NID_organizationalUnitName,
                                  NID_localityName, NID_stateOrProvinceName, NID_countryName};

}  // namespace

bool CertificateFields::HasCertificateName(X509* certificate, bool isSubject) {
    // A name without attributes is no name.
    X509_NAME* name = certificate != nullptr ? NameOf(certificate, isSubject) : nullptr;
    return name != nullptr && X509_NAME_entry_count(name) > 0;
}

int32_t CertificateFields::GetCertificateVersion(X509* certificate) {
    return certificate != nullptr ? static_cast<int32_t>(X509_get_version(certificate) + 1) : 0;
}

bool CertificateFields::GetSerialNumber(X509* certificate, std::vector<uint8_t>* bytes) {
    const ASN1_INTEGER* serial = certificate != nullptr ? X509_get0_serialNumber(certificate) : nullptr;
    if (serial == nullptr) return false;
    return Assign(bytes, ASN1_STRING_get0_data(serial), ASN1_STRING_length(serial));
}

std::optional<std::string> CertificateFields::GetSignatureAlgorithm(X509* certificate) {
    return certificate != nullptr ? AlgorithmText(X509_get0_tbs_sigalg(certificate)) : std::nullopt;
}

bool CertificateFields::GetSignatureAlgorithmParams(X509* certificate, std::vector<uint8_t>* bytes) {
    const X509_ALGOR* algorithm = certificate != nullptr ? X509_get0_tbs_sigalg(certificate) : nullptr;
    if (algorithm == nullptr) return false;
    const void* parameters = nullptr;
    int type = V_ASN1_UNDEF;
    X509_ALGOR_get0(nullptr, &type, &parameters, algorithm);
    if (type == V_ASN1_UNDEF) return Assign(bytes, nullptr, 0);
    ASN1_TYPE* value = ASN1_TYPE_new();
    if (value == nullptr) return false;
    bool done = ASN1_TYPE_set1(value, type, parameters) == 1 && AssignDer<ASN1_TYPE>(bytes, value, &i2d_ASN1_TYPE);
    ASN1_TYPE_free(value);
    return done;
}

std::optional<std::string> CertificateFields::GetSubjectPublicKeyAlgorithm(X509* certificate) {
    X509_PUBKEY* key = certificate != nullptr ? X509_get_X509_PUBKEY(certificate) : nullptr;
    X509_ALGOR* algorithm = nullptr;
    if (key == nullptr || X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &algorithm, key) != 1) return std::nullopt;
    return AlgorithmText(algorithm);
}

bool CertificateFields::GetSubjectPublicKey(X509* certificate, std::vector<uint8_t>* bytes) {
    return certificate != nullptr && AssignBits(bytes, X509_get0_pubkey_bitstr(certificate));
}

bool CertificateFields::GetIssuerUniqueID(X509* certificate, std::vector<uint8_t>* bytes) {
    if (certificate == nullptr) return false;
    const ASN1_BIT_STRING* issuer = nullptr;
    X509_get0_uids(certificate, &issuer, nullptr);
    return AssignBits(bytes, issuer);
}

bool CertificateFields::GetSubjectUniqueID(X509* certificate, std::vector<uint8_t>* bytes) {
    if (certificate == nullptr) return false;
    const ASN1_BIT_STRING* subject = nullptr;
    X509_get0_uids(certificate, nullptr, &subject);
    return AssignBits(bytes, subject);
}

bool CertificateFields::GetEncoded(X509* certificate, std::vector<uint8_t>* bytes) {
    return certificate != nullptr && AssignDer<X509>(bytes, certificate, &i2d_X509);
}

bool CertificateFields::GetValidity(X509* certificate, bool end, std::tm* fields) {
    const ASN1_TIME* time =
        certificate == nullptr ? nullptr : (end ? X509_get0_notAfter(certificate) : X509_get0_notBefore(certificate));
    return time != nullptr && fields != nullptr && ASN1_TIME_to_tm(time, fields) == 1;
}

std::optional<std::string> CertificateFields::GetNameAttribute(X509* certificate, bool isSubject,
                                                               NameAttribute attribute) {
    X509_NAME* name = certificate != nullptr ? NameOf(certificate, isSubject) : nullptr;
    if (name == nullptr || attribute < kCommonName || attribute > kCountry) return std::nullopt;
    std::vector<std::string> values = AttributeValues(name, kAttributeNids[attribute], false);
    if (values.empty()) return std::nullopt;
    return values.front();
}

std::optional<std::string> CertificateFields::GetNameText(X509* certificate, bool isSubject) {
    X509_NAME* name = certificate != nullptr ? NameOf(certificate, isSubject) : nullptr;
    if (name == nullptr) return std::nullopt;
    static const struct {
        int nid;
        const char* abbreviation;
    } kOrder[] = {{NID_commonName, "CN"},       {NID_organizationName, "O"},     {NID_organizationalUnitName, "OU"},
                  {NID_localityName, "L"},      {NID_stateOrProvinceName, "ST"}, {NID_countryName, "C"},
                  {NID_streetAddress, "STREET"}};
    std::string text;
    for (const auto& part : kOrder) {
        std::vector<std::string> values = AttributeValues(name, part.nid, true);
        for (size_t i = 0; i < values.size(); ++i) {
            if (!text.empty()) text += i == 0 ? "," : "+";
            text += std::string(part.abbreviation) + "=" + values[i];
        }
    }
    return text;
}

// ---- The socket's peer certificate.

bool PlatformSecureSocket::HasPeerCertificate() { return PeerCertificate() != nullptr; }

bool PlatformSecureSocket::HasCertificateName(bool isSubject) {
    return CertificateFields::HasCertificateName(PeerCertificate(), isSubject);
}

int32_t PlatformSecureSocket::GetCertificateVersion() {
    return CertificateFields::GetCertificateVersion(PeerCertificate());
}

bool PlatformSecureSocket::GetSerialNumber(std::vector<uint8_t>* bytes) {
    return CertificateFields::GetSerialNumber(PeerCertificate(), bytes);
}

std::optional<std::string> PlatformSecureSocket::GetSignatureAlgorithm() {
    return CertificateFields::GetSignatureAlgorithm(PeerCertificate());
}

bool PlatformSecureSocket::GetSignatureAlgorithmParams(std::vector<uint8_t>* bytes) {
    return CertificateFields::GetSignatureAlgorithmParams(PeerCertificate(), bytes);
}

std::optional<std::string> PlatformSecureSocket::GetSubjectPublicKeyAlgorithm() {
    return CertificateFields::GetSubjectPublicKeyAlgorithm(PeerCertificate());
}

bool PlatformSecureSocket::GetSubjectPublicKey(std::vector<uint8_t>* bytes) {
    return CertificateFields::GetSubjectPublicKey(PeerCertificate(), bytes);
}

bool PlatformSecureSocket::GetIssuerUniqueID(std::vector<uint8_t>* bytes) {
    return CertificateFields::GetIssuerUniqueID(PeerCertificate(), bytes);
}

bool PlatformSecureSocket::GetSubjectUniqueID(std::vector<uint8_t>* bytes) {
    return CertificateFields::GetSubjectUniqueID(PeerCertificate(), bytes);
}

bool PlatformSecureSocket::GetEncoded(std::vector<uint8_t>* bytes) {
    return CertificateFields::GetEncoded(PeerCertificate(), bytes);
}

bool PlatformSecureSocket::GetValidity(bool end, std::tm* fields) {
    return CertificateFields::GetValidity(PeerCertificate(), end, fields);
}

std::optional<std::string> PlatformSecureSocket::GetNameAttribute(bool isSubject, NameAttribute attribute) {
    return CertificateFields::GetNameAttribute(PeerCertificate(), isSubject, attribute);
}

std::optional<std::string> PlatformSecureSocket::GetNameText(bool isSubject) {
    return CertificateFields::GetNameText(PeerCertificate(), isSubject);
}
