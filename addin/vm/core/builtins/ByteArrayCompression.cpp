#include "vm/core/builtins/ByteArrayCompression.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vm/core/String.h"

namespace {

constexpr int kLevel = 9;
constexpr int kZlibWindowBits = 15;
constexpr int kMemoryLevel = 8;
constexpr uint32_t kLzmaPropertyBytes = 5;
constexpr uint32_t kMaxOutput = 0xFFFFFFFFu;
constexpr uint32_t kStorageFloor = 4096;

bool nameIs(const String* name, const char* text) {
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    if (name->length() != length) return false;
    for (int32_t i = 0; i < length; ++i) {
        if (name->charAt(i) != static_cast<char16_t>(text[i])) return false;
    }
    return true;
}

// Output that grows by doubling, as a byte array's writes grow it.
class GrowingOutput {
public:
    explicit GrowingOutput(CompressionOutput& output) : m_output(output) {}

    // Room for `more` bytes after the `length` written; false when the output cannot grow.
    bool makeRoom(uint32_t length, uint32_t more) {
        if (more > kMaxOutput - length) return false;
        const uint32_t needed = length + more;
        if (m_data != nullptr && needed <= m_capacity) return true;
        uint64_t grown = std::max<uint64_t>(needed, uint64_t{m_capacity} * 2);
        if (grown > kMaxOutput) grown = kMaxOutput;
        return reserve(static_cast<uint32_t>(grown));
    }
    bool reserve(uint32_t capacity) {
        uint8_t* data = m_output.reserve(capacity);
        if (data == nullptr) return false;
        m_data = data;
        m_capacity = std::max(m_capacity, capacity);
        return true;
    }
    uint8_t* data() const { return m_data; }
    uint32_t capacity() const { return m_capacity; }

private:
    CompressionOutput& m_output;
    uint8_t* m_data = nullptr;
    uint32_t m_capacity = 0;
};

CompressionResult zlibCompress(int windowBits, const uint8_t* input, uint32_t length, CompressionOutput& output,
                               uint32_t* outLength) {
    z_stream stream{};
    if (deflateInit2(&stream, kLevel, Z_DEFLATED, windowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        return CompressionResult::kOutOfMemory;
    }
    // The worst case is reserved once and filled in one call.
    const uLong bound = deflateBound(&stream, length);
    uint8_t* out = bound <= kMaxOutput ? output.reserve(static_cast<uint32_t>(bound)) : nullptr;
    if (out == nullptr) {
        deflateEnd(&stream);
        return CompressionResult::kOutOfMemory;
    }
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = length;
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(bound);
    const int result = deflate(&stream, Z_FINISH);
    *outLength = static_cast<uint32_t>(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? CompressionResult::kDone : CompressionResult::kOutOfMemory;
}

CompressionResult zlibUncompress(int windowBits, const uint8_t* input, uint32_t length, uint32_t oldCapacity,
                                 CompressionOutput& output, uint32_t* outLength) {
    GrowingOutput out(output);
    if (!out.reserve(std::max<uint32_t>(oldCapacity, 1))) return CompressionResult::kOutOfMemory;
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK) return CompressionResult::kDamaged;
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = length;
    uint8_t scratch[ByteArrayCompression::kInflateScratchBytes];
    uint32_t written = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = scratch;
        stream.avail_out = sizeof scratch;
        result = inflate(&stream, Z_NO_FLUSH);
        const uint32_t produced = static_cast<uint32_t>(sizeof scratch - stream.avail_out);
        if (produced == 0) continue;
        if (!out.makeRoom(written, produced)) {
            inflateEnd(&stream);
            return CompressionResult::kOutOfMemory;
        }
        std::memcpy(out.data() + written, scratch, produced);
        written += produced;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        return result == Z_MEM_ERROR ? CompressionResult::kOutOfMemory : CompressionResult::kDamaged;
    *outLength = written;
    return CompressionResult::kDone;
}

void lzmaOptions(lzma_options_lzma* options) {
    lzma_lzma_preset(options, kLevel);
    options->dict_size = ByteArrayCompression::kLzmaDictionaryBytes;
}

CompressionResult lzmaCompress(const uint8_t* input, uint32_t length, uint32_t oldCapacity, CompressionOutput& output,
                               uint32_t* outLength) {
    lzma_options_lzma options;
    lzmaOptions(&options);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Starts from the old storage's size and grows by it while the output does not fit (by the
    // storage's smallest block at least, so that an empty array's output still grows).
    const uint32_t step = std::max({oldCapacity, length, kStorageFloor});
    uint64_t capacity = std::max<uint64_t>(ByteArrayCompression::kLzmaHeaderBytes, oldCapacity);
    while (true) {
        if (capacity > kMaxOutput) return CompressionResult::kOutOfMemory;
        uint8_t* out = output.reserve(static_cast<uint32_t>(capacity));
        if (out == nullptr) return CompressionResult::kOutOfMemory;
        size_t written = 0;
        const lzma_ret result =
            lzma_raw_buffer_encode(filters, nullptr, input, length, out + ByteArrayCompression::kLzmaHeaderBytes,
                                   &written, static_cast<size_t>(capacity) - ByteArrayCompression::kLzmaHeaderBytes);
        if (result == LZMA_BUF_ERROR) {
            capacity += step;
            continue;
        }
        if (result != LZMA_OK || lzma_properties_encode(&filters[0], out) != LZMA_OK)
            return CompressionResult::kUnchanged;
        for (uint32_t i = 0; i < 4; ++i) out[kLzmaPropertyBytes + i] = static_cast<uint8_t>(length >> (8 * i));
        std::memset(out + kLzmaPropertyBytes + 4, 0, 4);
        *outLength = static_cast<uint32_t>(written) + ByteArrayCompression::kLzmaHeaderBytes;
        return CompressionResult::kDone;
    }
}

CompressionResult lzmaUncompress(const uint8_t* input, uint32_t length, uint32_t oldCapacity, CompressionOutput& output,
                                 uint32_t* outLength) {
    if (length < ByteArrayCompression::kLzmaHeaderBytes) return CompressionResult::kUnchanged;
    for (uint32_t i = 9; i < 13; ++i) {
        if (input[i] != 0) return CompressionResult::kSizeTooLarge;
    }
    uint32_t size = 0;
    for (uint32_t i = 0; i < 4; ++i) size |= uint32_t{input[kLzmaPropertyBytes + i]} << (8 * i);

    lzma_filter decoded = {LZMA_FILTER_LZMA1, nullptr};
    if (lzma_properties_decode(&decoded, nullptr, input, kLzmaPropertyBytes) != LZMA_OK)
        return CompressionResult::kDamaged;
    lzma_options_lzma options = *static_cast<lzma_options_lzma*>(decoded.options);
    std::free(decoded.options);
    // No match reaches further back than the output, so a dictionary larger than the output the
    // stream can produce is never used. That output is at most the header's size, and at most
    // what the input can code: a 273-byte match costs at least about 0.3 bits at the range
    // coder's most skewed probability (2017/2048), under 7,500 bytes per input byte, so 65,536
    // per byte is a safe bound. A header alone then cannot make the decoder reserve gigabytes.
    const uint64_t reachable = (uint64_t{length} << 16) + kStorageFloor;
    options.dict_size =
        static_cast<uint32_t>(std::min<uint64_t>({options.dict_size, std::max(size, kStorageFloor), reachable}));
    // The size is known, so the end marker is optional.
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options.ext_size_low = size;
    options.ext_size_high = 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_ret result = lzma_raw_decoder(&stream, filters);
    if (result != LZMA_OK)
        return result == LZMA_MEM_ERROR ? CompressionResult::kOutOfMemory : CompressionResult::kDamaged;

    // The output grows as it arrives: the header's size alone reserves nothing.
    GrowingOutput out(output);
    uint32_t written = 0;
    stream.next_in = input + ByteArrayCompression::kLzmaHeaderBytes;
    stream.avail_in = length - ByteArrayCompression::kLzmaHeaderBytes;
    if (size > 0 && !out.reserve(std::min(size, std::max(oldCapacity, kStorageFloor)))) {
        lzma_end(&stream);
        return CompressionResult::kOutOfMemory;
    }
    while (true) {
        if (written == out.capacity() && written < size) {
            const uint32_t grown = static_cast<uint32_t>(std::min<uint64_t>(size, uint64_t{out.capacity()} * 2));
            if (!out.reserve(grown)) {
                lzma_end(&stream);
                return CompressionResult::kOutOfMemory;
            }
        }
        uint8_t none = 0;
        stream.next_out = out.data() != nullptr ? out.data() + written : &none;
        stream.avail_out = out.capacity() - written;
        result = lzma_code(&stream, LZMA_FINISH);
        written = out.capacity() - static_cast<uint32_t>(stream.avail_out);
        if (out.data() == nullptr) written = 0;
        if (result != LZMA_OK) break;
        // No progress possible: the input ended early.
        if (stream.avail_in == 0 && stream.avail_out != 0) {
            result = LZMA_DATA_ERROR;
            break;
        }
    }
    lzma_end(&stream);
    if (result == LZMA_MEM_ERROR) return CompressionResult::kOutOfMemory;
    if (result != LZMA_STREAM_END || written != size) return CompressionResult::kDamaged;
    *outLength = written;
    return CompressionResult::kDone;
}

}  // namespace

bool compressionAlgorithmFromName(const String* name, CompressionAlgorithm* algorithm) {
    if (name == nullptr) return false;
    if (nameIs(name, "zlib")) {
        *algorithm = CompressionAlgorithm::kZlib;
    } else if (nameIs(name, "deflate")) {
        *algorithm = CompressionAlgorithm::kDeflate;
    } else if (nameIs(name, "lzma")) {
        *algorithm = CompressionAlgorithm::kLzma;
    } else {
        return false;
    }
    return true;
}

CompressionResult ByteArrayCompression::compress(CompressionAlgorithm algorithm, const uint8_t* input, uint32_t length,
                                                 uint32_t oldCapacity, CompressionOutput& output, uint32_t* outLength) {
    switch (algorithm) {
    case CompressionAlgorithm::kZlib: return zlibCompress(kZlibWindowBits, input, length, output, outLength);
    case CompressionAlgorithm::kDeflate: return zlibCompress(-kZlibWindowBits, input, length, output, outLength);
    case CompressionAlgorithm::kLzma: return lzmaCompress(input, length, oldCapacity, output, outLength);
    }
    return CompressionResult::kUnchanged;
}

CompressionResult ByteArrayCompression::uncompress(CompressionAlgorithm algorithm, const uint8_t* input,
                                                   uint32_t length, uint32_t oldCapacity, CompressionOutput& output,
                                                   uint32_t* outLength) {
    switch (algorithm) {
    case CompressionAlgorithm::kZlib:
        return zlibUncompress(kZlibWindowBits, input, length, oldCapacity, output, outLength);
    case CompressionAlgorithm::kDeflate:
        return zlibUncompress(-kZlibWindowBits, input, length, oldCapacity, output, outLength);
    case CompressionAlgorithm::kLzma: return lzmaUncompress(input, length, oldCapacity, output, outLength);
    }
    return CompressionResult::kUnchanged;
}
