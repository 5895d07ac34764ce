#include "testpeers/testcertificates.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

namespace quenth::testpeers {
namespace {

constexpr long kDay = 24L * 60 * 60;

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

[[noreturn]] void Fail(const std::string& what) {
  std::string message = "test certificates: " + what;
  if (const unsigned long code = ERR_get_error(); code != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    message += ": ";
    message += text;
  }
  ERR_clear_error();
  throw std::runtime_error(message);
}

void Check(int result, const char* what) {
  if (result != 1) Fail(what);
}

Key MakeKey() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) Fail("EVP_EC_gen");
  return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) Fail(std::string("extension ") + value);
  const int added = X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
  Check(added, "X509_add_ext");
}

struct Validity {
  long not_before;  // seconds from now
  long not_after;
};

// A certificate for `key`, signed by `issuerKey` under `issuer` (itself when issuer is null).
Certificate MakeCertificate(EVP_PKEY* key, const char* commonName, const char* altNames, bool ca,
                            Validity validity, X509* issuer, EVP_PKEY* issuerKey) {
  static std::atomic<long> serial{1000};
  Certificate certificate(X509_new());
  if (!certificate) Fail("X509_new");
  X509* cert = certificate.get();
  Check(X509_set_version(cert, 2), "X509_set_version");
  Check(ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial), "serial number");
  if (X509_gmtime_adj(X509_getm_notBefore(cert), validity.not_before) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert), validity.not_after) == nullptr) {
    Fail("validity");
  }
  Check(X509_set_pubkey(cert, key), "X509_set_pubkey");
  X509_NAME* name = X509_get_subject_name(cert);
  Check(
      X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>("Quenth tests"), -1, -1, 0),
      "subject O");
  Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0),
        "subject CN");
  X509* signer = issuer != nullptr ? issuer : cert;
  Check(X509_set_issuer_name(cert, X509_get_subject_name(signer)), "X509_set_issuer_name");
  AddExtension(cert, signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  AddExtension(cert, signer, NID_key_usage,
               ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment");
  AddExtension(cert, signer, NID_subject_key_identifier, "hash");
  if (issuer != nullptr) AddExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
  if (!ca) AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
  if (altNames != nullptr) AddExtension(cert, signer, NID_subject_alt_name, altNames);
  if (X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0) {
    Fail("X509_sign");
  }
  return certificate;
}

CertificateFiles Write(const std::filesystem::path& folder, const std::string& stem, X509* cert,
                       EVP_PKEY* key) {
  CertificateFiles files{folder / (stem + ".crt"), folder / (stem + ".key")};
  Bio certificateOut(BIO_new_file(files.certificate.c_str(), "w"));
  if (!certificateOut) Fail("cannot write " + files.certificate.string());
  Check(PEM_write_bio_X509(certificateOut.get(), cert), "PEM_write_bio_X509");
  Bio keyOut(BIO_new_file(files.private_key.c_str(), "w"));
  if (!keyOut) Fail("cannot write " + files.private_key.string());
  Check(PEM_write_bio_PrivateKey(keyOut.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
        "PEM_write_bio_PrivateKey");
  return files;
}

}  // namespace

TestCertificates::TestCertificates() : directory_("certs") {
  const auto& folder = directory_.Path();
  const Validity current{-kDay, 30 * kDay};
  constexpr const char* kLocalNames = "DNS:localhost,IP:127.0.0.1";

  Key caKey = MakeKey();
  Certificate ca = MakeCertificate(caKey.get(), "Quenth test CA", nullptr, true,
                                   {-kDay, 365 * kDay}, nullptr, nullptr);
  ca_ = Write(folder, "ca", ca.get(), caKey.get());

  Key key = MakeKey();
  Certificate leaf =
      MakeCertificate(key.get(), "localhost", kLocalNames, false, current, ca.get(), caKey.get());
  localhost_ = Write(folder, "localhost", leaf.get(), key.get());

  const std::string otherNames = std::string("DNS:") + kOtherName;
  key = MakeKey();
  leaf = MakeCertificate(key.get(), kOtherName, otherNames.c_str(), false, current, ca.get(),
                         caKey.get());
  other_name_ = Write(folder, "other-name", leaf.get(), key.get());

  key = MakeKey();
  leaf = MakeCertificate(key.get(), "localhost", kLocalNames, false, current, nullptr, nullptr);
  self_signed_ = Write(folder, "self-signed", leaf.get(), key.get());

  key = MakeKey();
  leaf = MakeCertificate(key.get(), "localhost", kLocalNames, false, {-30 * kDay, -kDay}, ca.get(),
                         caKey.get());
  expired_ = Write(folder, "expired", leaf.get(), key.get());
}

}  // namespace quenth::testpeers
