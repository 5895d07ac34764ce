#include "core/SupportFileVerifier.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <mutex>

#include "core/SupportHost.h"

namespace {

constexpr size_t kSignatureSize = 64;
constexpr char kSupportFile[] = "ss.cfg";
constexpr char kSignatureFile[] = "ss.sgn";

std::mutex g_keyMutex;
std::string g_publicKey;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

}  // namespace

void SupportFileVerifier::SetPublicKey(const std::string& pem) {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    g_publicKey = pem;
}

SupportFileVerifier::Result SupportFileVerifier::Verify(SupportHost& host) {
    std::string pem;
    {
        std::lock_guard<std::mutex> lock(g_keyMutex);
        pem = g_publicKey;
    }
    if (pem.empty()) return kNotStarted;
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    std::unique_ptr<EVP_PKEY, KeyFree> key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return kNotStarted;

    std::string text, signature;
    if (!host.ReadFile(kSupportFile, &text) || !host.ReadFile(kSignatureFile, &signature)) return kFailed;
    if (signature.size() != kSignatureSize) return kFailed;
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return kFailed;
    const int ok = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                    signature.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
    if (ok != 1) return kFailed;
    host.AcceptSupportText(text);
    return kVerified;
}
