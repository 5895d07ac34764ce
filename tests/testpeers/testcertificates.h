#pragma once
// TestCertificates: a test certificate authority and leaf certificates made at run time with
// the OpenSSL library (EC P-256 keys, SHA-256 signatures), written as PEM files to a private
// temporary folder that goes with the object. Throws std::runtime_error when OpenSSL fails.
//
//   TestCertificates certificates;
//   certificates.CaCertificate();   // trust this in the client
//   certificates.Localhost();       // CA-signed; DNS:localhost and IP:127.0.0.1
//   certificates.OtherName();       // CA-signed; DNS:other.quenth.test only
//   certificates.SelfSigned();      // localhost and 127.0.0.1, signed by its own key
//   certificates.Expired();         // CA-signed localhost whose validity ended a day ago

#include <filesystem>

#include "testpeers/tempdirectory.h"

namespace quenth::testpeers {

struct CertificateFiles {
  std::filesystem::path certificate;  // PEM certificate
  std::filesystem::path private_key;  // PEM private key
};

class TestCertificates {
 public:
  TestCertificates();

  static constexpr const char* kOtherName = "other.quenth.test";

  const std::filesystem::path& CaCertificate() const { return ca_.certificate; }
  const CertificateFiles& Localhost() const { return localhost_; }
  const CertificateFiles& OtherName() const { return other_name_; }
  const CertificateFiles& SelfSigned() const { return self_signed_; }
  const CertificateFiles& Expired() const { return expired_; }
  const std::filesystem::path& Directory() const { return directory_.Path(); }

 private:
  TempDirectory directory_;
  CertificateFiles ca_;
  CertificateFiles localhost_;
  CertificateFiles other_name_;
  CertificateFiles self_signed_;
  CertificateFiles expired_;
};

}  // namespace quenth::testpeers
