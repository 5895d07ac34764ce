#pragma once
// The fields of a certificate as the script's certificate objects read them. Every function takes
// a null certificate and answers false, 0 or none for it. Byte fields write no bytes for a field
// the certificate leaves out.

#include <openssl/x509.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace CertificateFields {

enum NameAttribute { kCommonName, kOrganization, kOrganizationalUnit, kLocality, kStateOrProvince, kCountry };

bool HasCertificateName(X509* certificate, bool isSubject);
// The version as written on the certificate (1 to 3).
int32_t GetCertificateVersion(X509* certificate);
bool GetSerialNumber(X509* certificate, std::vector<uint8_t>* bytes);
// "OID." and the dotted identifier.
std::optional<std::string> GetSignatureAlgorithm(X509* certificate);
bool GetSignatureAlgorithmParams(X509* certificate, std::vector<uint8_t>* bytes);
std::optional<std::string> GetSubjectPublicKeyAlgorithm(X509* certificate);
bool GetSubjectPublicKey(X509* certificate, std::vector<uint8_t>* bytes);
bool GetIssuerUniqueID(X509* certificate, std::vector<uint8_t>* bytes);
bool GetSubjectUniqueID(X509* certificate, std::vector<uint8_t>* bytes);
bool GetEncoded(X509* certificate, std::vector<uint8_t>* bytes);
// The start or end of validity, broken down in UTC.
bool GetValidity(X509* certificate, bool end, std::tm* fields);
std::optional<std::string> GetNameAttribute(X509* certificate, bool isSubject, NameAttribute attribute);
// The attributes in the order CN, O, OU, L, ST, C, STREET, as "CN=value", with "+" between values
// of one attribute and "," between attributes.
std::optional<std::string> GetNameText(X509* certificate, bool isSubject);

}  // namespace CertificateFields
