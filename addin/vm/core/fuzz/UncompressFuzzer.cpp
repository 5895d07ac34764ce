// Compressed bytes from outside (a file, a peer): the first byte picks zlib, raw DEFLATE or LZMA
// and the rest is uncompressed into storage that stops growing at 1 MiB. Damage is reported,
// never a crash, and nothing reserves more than the limit; what decodes compresses and decodes
// back to itself.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vm/core/builtins/ByteArrayCompression.h"

namespace {

constexpr uint32_t kLimit = 1 << 20;

class LimitedOutput final : public CompressionOutput {
public:
    uint8_t* reserve(uint32_t bytes) override {
        if (bytes > kLimit) return nullptr;
        if (bytes > m_bytes.size()) m_bytes.resize(bytes);
        return m_bytes.data();
    }
    const uint8_t* data() const { return m_bytes.data(); }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kLimit) return 0;
    const auto algorithm = static_cast<CompressionAlgorithm>(data[0] % 3);
    LimitedOutput out;
    uint32_t length = 0;
    const CompressionResult result =
        ByteArrayCompression::uncompress(algorithm, data + 1, static_cast<uint32_t>(size - 1), 4096, out, &length);
    if (result != CompressionResult::kDone) return 0;
    std::vector<uint8_t> plain(out.data(), out.data() + length);
    LimitedOutput packed;
    uint32_t packedLength = 0;
    if (ByteArrayCompression::compress(algorithm, plain.data(), length, length, packed, &packedLength) !=
        CompressionResult::kDone) {
        return 0;  // the limit
    }
    LimitedOutput again;
    uint32_t againLength = 0;
    if (ByteArrayCompression::uncompress(algorithm, packed.data(), packedLength, 4096, again, &againLength) !=
            CompressionResult::kDone ||
        againLength != length || !std::equal(plain.begin(), plain.end(), again.data())) {
        std::abort();
    }
    return 0;
}
