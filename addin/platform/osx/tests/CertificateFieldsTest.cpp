// The certificate fields over certificates built in memory: names with repeated, missing and no
// attributes, a serial whose first byte is below 0x10, and a missing certificate.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/osx/CertificateFields.h"

namespace {

using namespace CertificateFields;

struct Freed {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, Freed>;

void AddEntry(X509_NAME* name, const char* field, const char* value) {
    ASSERT_EQ(X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value), -1,
                                         -1, 0),
              1);
}

// Subject: two units, a street and a UTF-8 common name; issuer: empty; serial 0x01A2.
Certificate Made() {
    Certificate certificate(X509_new());
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 0x01A2);
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    AddEntry(subject, "C", "NZ");
    AddEntry(subject, "OU", "One");
    AddEntry(subject, "OU", "Two");
    AddEntry(subject, "street", "1 Quay St");
    AddEntry(subject, "CN", "h\xC3\xA9llo");
    return certificate;
}

TEST(CertificateFields, NamesAndSerialOfABuiltCertificate) {
    Certificate certificate = Made();
    std::vector<uint8_t> serial;
    ASSERT_TRUE(GetSerialNumber(certificate.get(), &serial));
    EXPECT_EQ(serial, (std::vector<uint8_t>{0x01, 0xA2}));
    EXPECT_EQ(GetCertificateVersion(certificate.get()), 3);
    EXPECT_TRUE(HasCertificateName(certificate.get(), true));
    // An issuer without attributes is no issuer name.
    EXPECT_FALSE(HasCertificateName(certificate.get(), false));
    EXPECT_EQ(GetNameText(certificate.get(), true), "CN=h\xC3\xA9llo,OU=One+OU=Two,C=NZ,STREET=1 Quay St");
    EXPECT_EQ(GetNameText(certificate.get(), false), "");
    struct Row {
        NameAttribute attribute;
        std::optional<std::string> value;
    };
    for (const Row& row : {Row{kCommonName, "h\xC3\xA9llo"}, Row{kOrganization, std::nullopt},
                           Row{kOrganizationalUnit, "One"}, Row{kCountry, "NZ"}, Row{kLocality, std::nullopt}})
        EXPECT_EQ(GetNameAttribute(certificate.get(), true, row.attribute), row.value) << row.attribute;
    std::vector<uint8_t> bytes{1};
    EXPECT_TRUE(GetIssuerUniqueID(certificate.get(), &bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST(CertificateFields, NoCertificateAnswersNothing) {
    std::vector<uint8_t> bytes;
    std::tm fields{};
    EXPECT_FALSE(HasCertificateName(nullptr, true));
    EXPECT_EQ(GetCertificateVersion(nullptr), 0);
    EXPECT_FALSE(GetSerialNumber(nullptr, &bytes));
    EXPECT_FALSE(GetEncoded(nullptr, &bytes));
    EXPECT_FALSE(GetValidity(nullptr, true, &fields));
    EXPECT_EQ(GetSignatureAlgorithm(nullptr), std::nullopt);
    EXPECT_EQ(GetNameAttribute(nullptr, true, kCommonName), std::nullopt);
    EXPECT_EQ(GetNameText(nullptr, false), std::nullopt);
}

}  // namespace
