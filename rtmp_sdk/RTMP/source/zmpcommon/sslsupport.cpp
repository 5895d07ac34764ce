#include "zmpcommon/sslsupport.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <vector>

#include "zmpcommon/zmpassert.h"

namespace zmp {

namespace NsCommon::NsOpenSsl {

namespace {

struct MacDeleter {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

}  // namespace

void CalcHMACSHA256(std::shared_ptr<IByteBuffer> data, unsigned length,
                    std::shared_ptr<IByteBuffer> key, std::shared_ptr<IByteBuffer> digest) {
  ZMP_ASSERT(data && key && digest);
  ZMP_ASSERT(digest->Size() >= kSHA256DigestLen);
  if (length > data->Size()) throw Exception(kExceptionCode_OutOfRange);

  std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
  if (!mac) return;
  std::unique_ptr<EVP_MAC_CTX, MacDeleter> ctx(EVP_MAC_CTX_new(mac.get()));
  if (!ctx) return;

  // The MAC takes its key in one piece; the buffer may be segmented.
  std::vector<unsigned char> keyBytes(key->Size() + 1);
  key->CopyTo(reinterpret_cast<std::byte*>(keyBytes.data()), key->Size());
  char digestName[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
      OSSL_PARAM_construct_end()};
  const bool initialised = EVP_MAC_init(ctx.get(), keyBytes.data(), key->Size(), params) == 1;
  OPENSSL_cleanse(keyBytes.data(), keyBytes.size());
  if (!initialised) return;

  unsigned left = length;
  for (unsigned i = 0, n = data->NumContiguousBuffers(); i < n && left != 0; ++i) {
    const auto [bytes, size] = data->GetContiguousBuffer(i);
    const unsigned take = size < left ? size : left;
    if (take != 0 &&
        EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(bytes), take) != 1) {
      return;
    }
    left -= take;
  }

  unsigned char out[EVP_MAX_MD_SIZE];
  size_t olen = 0;
  if (EVP_MAC_final(ctx.get(), out, &olen, sizeof(out)) != 1) return;
  ZMP_ASSERT(olen == kSHA256DigestLen);
  digest->CopyFrom(reinterpret_cast<const std::byte*>(out), kSHA256DigestLen);
}

}  // namespace NsCommon::NsOpenSsl

}  // namespace zmp
