#pragma once
// The compressed forms a ByteArray can take: zlib streams, raw DEFLATE and LZMA with a 13-byte
// header (the five LZMA properties, the uncompressed size as 32 bits little-endian, four zero
// bytes). The codecs read one block of bytes and write into storage the caller grows on request;
// they report what happened and never throw, so the array can restore itself before raising.

#include <cstdint>

class String;

enum class CompressionAlgorithm : int32_t { kZlib = 0, kDeflate = 1, kLzma = 2 };

// Exact, case-sensitive names: "zlib", "deflate", "lzma".
bool compressionAlgorithmFromName(const String* name, CompressionAlgorithm* algorithm);

// The storage the output goes to. reserve keeps the bytes written so far and answers storage
// of at least `bytes`, or null when it cannot grow (the size limit, or no memory).
class CompressionOutput {
public:
    virtual uint8_t* reserve(uint32_t bytes) = 0;

protected:
    ~CompressionOutput() = default;
};

enum class CompressionResult : int32_t {
    kDone,          // the output holds the result, `length` bytes long
    kDamaged,       // damaged or truncated input: IOError 2058
    kOutOfMemory,   // the output could not grow: MemoryError 1000
    kSizeTooLarge,  // an LZMA header size beyond 32 bits: MemoryError 1000, nothing touched
    kUnchanged,     // LZMA compression failed for another reason, or LZMA input under 13 bytes
};

class ByteArrayCompression {
public:
    static constexpr uint32_t kLzmaHeaderBytes = 13;
    static constexpr uint32_t kLzmaDictionaryBytes = 0x100000;
    static constexpr uint32_t kInflateScratchBytes = 8192;

    // oldCapacity is the array's storage size, which LZMA output starts from and grows by.
    static CompressionResult compress(CompressionAlgorithm algorithm, const uint8_t* input, uint32_t length,
                                      uint32_t oldCapacity, CompressionOutput& output, uint32_t* outLength);
    // Bytes after the end of a zlib or DEFLATE stream are ignored.
    static CompressionResult uncompress(CompressionAlgorithm algorithm, const uint8_t* input, uint32_t length,
                                        uint32_t oldCapacity, CompressionOutput& output, uint32_t* outLength);
};
