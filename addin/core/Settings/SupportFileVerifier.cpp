#include "core/Settings/SupportFileVerifier.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "core/Settings/SupportHost.h"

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

// A file read through the services, freed through them.
class ServiceFile {
public:
    ServiceFile(SupportHostServices* services, const char* name) : m_services(services) {
        m_ok = services->ops->readFile(services, name, &m_file) == kSupportHostOk && m_file.data != nullptr;
    }
    ~ServiceFile() { m_services->ops->freeBuffer(m_services, m_file.data); }
    ServiceFile(const ServiceFile&) = delete;
    ServiceFile& operator=(const ServiceFile&) = delete;

    bool ok() const { return m_ok; }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(m_file.data); }
    uint32_t length() const { return m_file.length; }

private:
    SupportHostServices* m_services;
    SupportFileData m_file{nullptr, 0};
    bool m_ok = false;
};

std::unique_ptr<EVP_PKEY, KeyFree> ConfiguredKey() {
    std::string pem;
    {
        std::lock_guard<std::mutex> lock(g_keyMutex);
        pem = g_publicKey;
    }
    if (pem.empty()) return nullptr;
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    std::unique_ptr<EVP_PKEY, KeyFree> key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
    return key;
}

}  // namespace

SupportFileVerifier::SupportFileVerifier(SupportHostRoot* root) : m_root(root) { SupportHostRoot::AddRef(root); }

SupportFileVerifier::~SupportFileVerifier() { SupportHostRoot::Release(m_root); }

void SupportFileVerifier::SetPublicKey(const std::string& pem) {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    g_publicKey = pem;
}

int32_t SupportFileVerifier::Query(int32_t id, SupportCheckOperation* out) {
    if (id != kSupportQueryCheck) return kSupportHostUnknownQuery;
    *out = &SupportFileVerifier::Check;
    return kSupportHostOk;
}

int32_t SupportFileVerifier::Check(SupportFileVerifier*, SupportHostServices* services) {
    const std::unique_ptr<EVP_PKEY, KeyFree> key = ConfiguredKey();
    if (!key) return kSupportCheckNotStarted;

    const ServiceFile text(services, kSupportFile);
    const ServiceFile signature(services, kSignatureFile);
    if (!text.ok() || !signature.ok() || signature.length() != kSignatureSize) return kSupportCheckDone;
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return kSupportCheckDone;
    if (EVP_DigestVerify(context.get(), signature.bytes(), signature.length(), text.bytes(), text.length()) != 1)
        return kSupportCheckDone;

    void* field = nullptr;
    services->ops->globalsField(services, kSupportFieldReport, &field);
    if (field == nullptr) return kSupportCheckDone;
    // The accepted text, cut at its first NUL as the settings reader would read it.
    const size_t length = strnlen(reinterpret_cast<const char*>(text.bytes()), text.length());
    SupportHostAllocator* allocator = services->allocator;
    auto* copy = static_cast<char*>(allocator->ops->allocate(allocator, static_cast<uint32_t>(length + 1), 0));
    std::memcpy(copy, text.bytes(), length);
    copy[length] = 0;
    *static_cast<char**>(field) = copy;
    return kSupportCheckDone;
}
