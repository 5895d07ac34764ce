#include "platformplayer/browser/SignedMessage.h"

#include <openssl/bio.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <climits>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>

namespace {

struct Freed {
    void operator()(BIO* b) const { BIO_free(b); }
    void operator()(X509* x) const { X509_free(x); }
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
    void operator()(PKCS7* p) const { PKCS7_free(p); }
    void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }
};
template <class T>
using Owned = std::unique_ptr<T, Freed>;

std::mutex gTrustLock;
SignatureTrust gTrust;

// The result line goes to the caller and, when the administrator asked for it, to the log.
bool Report(std::string* result, const std::string& line, bool verified) {
    if (result != nullptr) *result = line;
    std::string logPath;
    {
        std::lock_guard<std::mutex> hold(gTrustLock);
        logPath = gTrust.logPath;
    }
    if (!logPath.empty()) std::ofstream(logPath, std::ios::binary | std::ios::app) << line;
    return verified;
}

bool Fail(std::string* result, const char* step) {
    return Report(result, std::string("VerifyMessage : ") + step + " failed\n", false);
}

bool Verified(std::string* result) { return Report(result, "VerifyMessage : Message Verified!\n", true); }

// The verified content out of the output stream; false when it is too long to hand back.
bool TakeContent(BIO* out, std::vector<uint8_t>* content) {
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(out, &bytes);
    if (size < 0 || static_cast<unsigned long>(size) >= UINT32_MAX) return false;
    content->assign(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + size);
    return true;
}

// A store holding only the DER certificate of `bytes`; the step that failed in `step`.
Owned<X509_STORE> StoreOf(const std::vector<uint8_t>& bytes, const char** step) {
    *step = "third BIO_new_mem_buf";
    if (bytes.empty() || bytes.size() > INT_MAX) return nullptr;
    Owned<BIO> in(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!in) return nullptr;
    *step = "d2i_X509_bio";
    Owned<X509> root(d2i_X509_bio(in.get(), nullptr));
    if (!root) return nullptr;
    *step = "X509_STORE_new";
    Owned<X509_STORE> store(X509_STORE_new());
    if (!store) return nullptr;
    *step = "X509_STORE_add_cert";
    if (X509_STORE_add_cert(store.get(), root.get()) != 1) return nullptr;
    return store;
}

// The fallback: the message's one signer must chain to the fallback root as of 1 September 2017
// (local time); the message is then verified against that root without a second chain check.
bool VerifyWithFallback(const uint8_t* message, size_t length, std::vector<uint8_t>* content,
                        const std::vector<uint8_t>& fallbackRoot, std::string* result) {
    if (message == nullptr || length == 0 || length > INT_MAX) return Fail(result, "BIO_new_mem_buf");
    const char* step = nullptr;
    Owned<X509_STORE> store = StoreOf(fallbackRoot, &step);
    if (!store) return Fail(result, step);
    Owned<BIO> in(BIO_new_mem_buf(message, static_cast<int>(length)));
    if (!in) return Fail(result, "BIO_new_mem_buf");
    Owned<PKCS7> signedMessage(d2i_PKCS7_bio(in.get(), nullptr));
    if (!signedMessage) return Fail(result, "d2i_PKCS7_bio");
    Owned<STACK_OF(X509)> signers(PKCS7_get0_signers(signedMessage.get(), nullptr, 0));
    if (!signers || sk_X509_num(signers.get()) != 1) return Fail(result, "PKCS7_get0_signers");
    Owned<X509_STORE_CTX> context(X509_STORE_CTX_new());
    if (!context) return Fail(result, "X509_STORE_CTX_new");
    if (X509_STORE_CTX_init(context.get(), store.get(), sk_X509_value(signers.get(), 0), nullptr) != 1)
        return Fail(result, "X509_STORE_CTX_init");
    std::tm day{};
    day.tm_mday = 1;
    day.tm_mon = 8;
    day.tm_year = 2017 - 1900;
    day.tm_isdst = -1;
    X509_STORE_CTX_set_time(context.get(), 0, std::mktime(&day));
    if (X509_verify_cert(context.get()) != 1) return Fail(result, "X509_verify_cert");
    Owned<BIO> out(BIO_new(BIO_s_mem()));
    if (!out) return Fail(result, "BIO_new");
    if (PKCS7_verify(signedMessage.get(), nullptr, store.get(), nullptr, out.get(), PKCS7_BINARY | PKCS7_NOVERIFY) != 1)
        return Fail(result, "PKCS7_verify");
    if (!TakeContent(out.get(), content)) return Fail(result, "allocation");
    return Verified(result);
}

}  // namespace

void SetSignatureTrust(SignatureTrust trust) {
    std::lock_guard<std::mutex> hold(gTrustLock);
    gTrust = std::move(trust);
}

SignatureTrust CurrentSignatureTrust() {
    std::lock_guard<std::mutex> hold(gTrustLock);
    return gTrust;
}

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
    if (!TakeContent(out.get(), content)) return Fail(result, "allocation");
    return Verified(result);
}

bool VerifyMessage(const uint8_t* message, size_t length, std::vector<uint8_t>* content, bool movie,
                   std::string* result) {
    const SignatureTrust trust = CurrentSignatureTrust();
    if (VerifyMessage(message, length, content, movie ? trust.dwzSignRootCert : trust.codeSignRootCert, {}, result))
        return true;
    if (trust.fallbackRoot.empty()) return false;
    return VerifyWithFallback(message, length, content, trust.fallbackRoot, result);
}
