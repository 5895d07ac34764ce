#include "platformplayer/browser/SignedMessage.h"

#include <openssl/bio.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <climits>
#include <memory>

namespace {

struct Freed {
    void operator()(BIO* b) const { BIO_free(b); }
    void operator()(X509* x) const { X509_free(x); }
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Freed>;

bool Fail(std::string* result, const char* step) {
    if (result != nullptr) *result = std::string("VerifyMessage : ") + step + " failed\n";
    return false;
}

}  // namespace

bool VerifyMessage(const uint8_t* message, size_t length, std::vector<uint8_t>* content,
                   const std::string& certificatePath, const std::vector<uint8_t>& certificate, std::string* result) {
    content->clear();
    if (message == nullptr || length == 0 || length > INT_MAX) return Fail(result, "BIO_new_mem_buf");
    Owned<BIO> in(BIO_new_mem_buf(message, static_cast<int>(length)));
    if (!in) return Fail(result, "BIO_new_mem_buf");
    Owned<BIO> out(BIO_new(BIO_s_mem()));
    if (!out) return Fail(result, "BIO_new");
    Owned<BIO> certificateIn;
    if (!certificatePath.empty()) {
        certificateIn.reset(BIO_new_file(certificatePath.c_str(), "rb"));
        if (!certificateIn) return Fail(result, "BIO_new_file");
    } else if (!certificate.empty() && certificate.size() <= INT_MAX) {
        certificateIn.reset(BIO_new_mem_buf(certificate.data(), static_cast<int>(certificate.size())));
        if (!certificateIn) return Fail(result, "second BIO_new_mem_buf");
    } else {
        // No built-in root: without a pinned certificate nothing is trusted.
        return Fail(result, "d2i_X509_bio");
    }
    Owned<X509> pinned(d2i_X509_bio(certificateIn.get(), nullptr));
    if (!pinned) return Fail(result, "d2i_X509_bio");
    Owned<X509_STORE> store(X509_STORE_new());
    if (!store) return Fail(result, "X509_STORE_new");
    if (X509_STORE_add_cert(store.get(), pinned.get()) != 1) return Fail(result, "X509_STORE_add_cert");
    Owned<PKCS7> signedMessage(d2i_PKCS7_bio(in.get(), nullptr));
    if (!signedMessage) return Fail(result, "d2i_PKCS7_bio");
    // No extra certificates, no detached content, no text conversion.
    if (PKCS7_verify(signedMessage.get(), nullptr, store.get(), nullptr, out.get(), PKCS7_BINARY) != 1)
        return Fail(result, "PKCS7_verify");
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(out.get(), &bytes);
    if (size < 0 || static_cast<unsigned long>(size) >= UINT32_MAX) return Fail(result, "allocation");
    content->assign(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + size);
    if (result != nullptr) *result = "VerifyMessage : Message Verified!\n";
    return true;
}
