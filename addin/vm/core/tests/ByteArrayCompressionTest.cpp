// ByteArray's codecs: each against an independent reader and writer (Python's zlib and lzma,
// xz), and the header and failure rules by table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Peer.h"
#include "vm/core/builtins/ByteArrayCompression.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Storage with an optional limit, as a byte array's is.
class TestOutput final : public CompressionOutput {
public:
    explicit TestOutput(uint32_t limit = 0xFFFFFFFFu) : m_limit(limit) {}
    uint8_t* reserve(uint32_t bytes) override {
        if (bytes > m_limit) return nullptr;
        ++reserves;
        largest = std::max(largest, bytes);
        if (bytes > m_bytes.size()) m_bytes.resize(bytes);
        return m_bytes.data();
    }
    Bytes take(uint32_t length) const { return Bytes(m_bytes.begin(), m_bytes.begin() + length); }
    int reserves = 0;
    uint32_t largest = 0;

private:
    uint32_t m_limit;
    Bytes m_bytes;
};

struct Outcome {
    CompressionResult result;
    Bytes bytes;
};

Outcome compress(CompressionAlgorithm a, const Bytes& in) {
    TestOutput out;
    uint32_t length = 0;
    CompressionResult r =
        ByteArrayCompression::compress(a, in.data(), uint32_t(in.size()), uint32_t(in.size()), out, &length);
    return {r, r == CompressionResult::kDone ? out.take(length) : Bytes{}};
}
Outcome uncompress(CompressionAlgorithm a, const Bytes& in, uint32_t limit = 0xFFFFFFFFu) {
    TestOutput out(limit);
    uint32_t length = 0;
    CompressionResult r =
        ByteArrayCompression::uncompress(a, in.data(), uint32_t(in.size()), uint32_t(in.size()), out, &length);
    return {r, r == CompressionResult::kDone ? out.take(length) : Bytes{}};
}

// Text with repeats and noise, so every codec has work.
Bytes sample(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out;
    const std::string words[] = {"meeting ", "quenth ", "audio ", "video ", "\x01\x02\x03", "ZZZZZZZZ"};
    while (out.size() < size) {
        if (random() % 5 == 0) {
            out.push_back(uint8_t(random()));
        } else {
            const std::string& w = words[random() % 6];
            out.insert(out.end(), w.begin(), w.end());
        }
    }
    out.resize(size);
    return out;
}

std::string writeTemp(const Bytes& bytes) {
    char path[] = "/tmp/zvmcore-compress-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
// Runs a command whose output goes to `out` (a path), and answers its exit status.
int run(const std::string& command) { return std::system(command.c_str()); }

const char* kPython = "/usr/bin/python3";

TEST(ByteArrayCompressionTest, PythonsZlibReadsOursAndOursReadsItsOutputAtEveryLevel) {
    if (!peerAvailable(kPython)) GTEST_SKIP() << "python3 is not installed";
    const Bytes data = sample(70000, 1);
    const std::string input = writeTemp(data);
    for (int wbits : {15, -15}) {
        const CompressionAlgorithm a = wbits > 0 ? CompressionAlgorithm::kZlib : CompressionAlgorithm::kDeflate;
        Outcome ours = compress(a, data);
        ASSERT_EQ(CompressionResult::kDone, ours.result);
        const std::string packed = writeTemp(ours.bytes);
        const std::string unpacked = packed + ".out";
        ASSERT_EQ(0, run(std::string(kPython) + " -c \"import sys,zlib; d=zlib.decompressobj(" + std::to_string(wbits) +
                         "); open(sys.argv[2],'wb').write(d.decompress(open(sys.argv[1],'rb').read()))\" " + packed +
                         " " + unpacked));
        EXPECT_EQ(data, readFile(unpacked)) << "wbits " << wbits;
        for (int level = 0; level <= 9; ++level) {
            const std::string theirs = input + ".z" + std::to_string(level);
            ASSERT_EQ(0, run(std::string(kPython) + " -c \"import sys,zlib; c=zlib.compressobj(" +
                             std::to_string(level) + ", zlib.DEFLATED, " + std::to_string(wbits) +
                             "); open(sys.argv[2],'wb').write(c.compress(open(sys.argv[1],'rb').read())+c.flush())\" " +
                             input + " " + theirs));
            Outcome back = uncompress(a, readFile(theirs));
            EXPECT_EQ(CompressionResult::kDone, back.result) << "level " << level;
            EXPECT_EQ(data, back.bytes) << "level " << level << " wbits " << wbits;
            std::remove(theirs.c_str());
        }
        std::remove(packed.c_str());
        std::remove(unpacked.c_str());
    }
    std::remove(input.c_str());
}

TEST(ByteArrayCompressionTest, XzAndPythonsLzmaReadOursAndOursReadsTheirsWithTheSizeWritten) {
    if (!peerAvailable(kPython) || !peerAvailable("/usr/bin/xz")) GTEST_SKIP() << "python3 or xz is not installed";
    const Bytes data = sample(50000, 2);
    Outcome ours = compress(CompressionAlgorithm::kLzma, data);
    ASSERT_EQ(CompressionResult::kDone, ours.result);
    const std::string packed = writeTemp(ours.bytes);
    ASSERT_EQ(0, run("/usr/bin/xz --format=lzma -dc < " + packed + " > " + packed + ".xz"));
    EXPECT_EQ(data, readFile(packed + ".xz"));
    ASSERT_EQ(0,
              run(std::string(kPython) +
                  " -c \"import sys,lzma; open(sys.argv[2],'wb').write(lzma.decompress(open(sys.argv[1],'rb').read(), "
                  "format=lzma.FORMAT_ALONE))\" " +
                  packed + " " + packed + ".py"));
    EXPECT_EQ(data, readFile(packed + ".py"));

    // xz writes an unknown size (all ones), which reads as a size beyond 32 bits until the test
    // writes the real one.
    const std::string input = writeTemp(data);
    ASSERT_EQ(0, run("/usr/bin/xz --format=lzma -9 -c < " + input + " > " + input + ".lzma"));
    Bytes theirs = readFile(input + ".lzma");
    ASSERT_GT(theirs.size(), 13u);
    EXPECT_EQ(CompressionResult::kSizeTooLarge, uncompress(CompressionAlgorithm::kLzma, theirs).result);
    for (int i = 0; i < 8; ++i) theirs[5 + i] = i < 4 ? uint8_t(data.size() >> (8 * i)) : 0;
    Outcome back = uncompress(CompressionAlgorithm::kLzma, theirs);
    EXPECT_EQ(CompressionResult::kDone, back.result);
    EXPECT_EQ(data, back.bytes);
    for (const char* suffix : {"", ".xz", ".py"}) std::remove((packed + suffix).c_str());
    std::remove(input.c_str());
    std::remove((input + ".lzma").c_str());
}

TEST(ByteArrayCompressionTest, TheLzmaHeaderCarriesTheSizeAndDamageIsReported) {
    const Bytes hundred = sample(100, 3);
    Outcome packed = compress(CompressionAlgorithm::kLzma, hundred);
    ASSERT_EQ(CompressionResult::kDone, packed.result);
    ASSERT_GT(packed.bytes.size(), 13u);
    EXPECT_EQ((Bytes{0x64, 0, 0, 0, 0, 0, 0, 0}), Bytes(packed.bytes.begin() + 5, packed.bytes.begin() + 13));
    EXPECT_EQ(hundred, uncompress(CompressionAlgorithm::kLzma, packed.bytes).bytes);

    Bytes truncated(packed.bytes.begin(), packed.bytes.end() - 4);
    Bytes largerSize = packed.bytes;
    largerSize[5] = 0x65;
    Bytes hugeSize = packed.bytes;
    hugeSize[5] = 0xFF, hugeSize[6] = 0xFF, hugeSize[7] = 0xFF, hugeSize[8] = 0xFF;
    Bytes upperHalf = packed.bytes;
    upperHalf[12] = 1;
    Bytes badProperties = packed.bytes;
    badProperties[0] = 0xFF;
    const struct {
        const char* what;
        Bytes input;
        CompressionResult expected;
    } rows[] = {
        {"under 13 bytes", Bytes(12, 0), CompressionResult::kUnchanged},
        {"truncated data", truncated, CompressionResult::kDamaged},
        {"a size beyond the data", largerSize, CompressionResult::kDamaged},
        {"a 4 GiB size over 100 bytes", hugeSize, CompressionResult::kDamaged},
        {"a size over 32 bits", upperHalf, CompressionResult::kSizeTooLarge},
        {"bad properties", badProperties, CompressionResult::kDamaged},
    };
    for (const auto& row : rows) {
        TestOutput out;
        uint32_t length = 0;
        EXPECT_EQ(row.expected, ByteArrayCompression::uncompress(CompressionAlgorithm::kLzma, row.input.data(),
                                                                 uint32_t(row.input.size()), 4096, out, &length))
            << row.what;
        // The header's size alone never reserves the storage.
        EXPECT_LE(out.largest, 1u << 20) << row.what;
    }
}

TEST(ByteArrayCompressionTest, ZlibStreamsEndWhereTheyEndAndDamageIsReported) {
    const Bytes data = sample(20000, 4);
    Outcome zlib = compress(CompressionAlgorithm::kZlib, data);
    Outcome raw = compress(CompressionAlgorithm::kDeflate, data);
    Bytes trailing = zlib.bytes;
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
    EXPECT_EQ(data, uncompress(CompressionAlgorithm::kZlib, trailing).bytes);
    EXPECT_EQ(data, uncompress(CompressionAlgorithm::kDeflate, raw.bytes).bytes);
    // inflate takes the raw form only.
    EXPECT_EQ(CompressionResult::kDamaged, uncompress(CompressionAlgorithm::kDeflate, zlib.bytes).result);
    EXPECT_EQ(CompressionResult::kDamaged, uncompress(CompressionAlgorithm::kZlib, raw.bytes).result);
    EXPECT_EQ(CompressionResult::kDamaged,
              uncompress(CompressionAlgorithm::kZlib, Bytes(zlib.bytes.begin(), zlib.bytes.end() - 9)).result);
    EXPECT_EQ(CompressionResult::kDamaged,
              uncompress(CompressionAlgorithm::kZlib, Bytes{'n', 'o', 't', ' ', 'z'}).result);
    // Output that cannot grow is out of memory, whichever codec.
    EXPECT_EQ(CompressionResult::kOutOfMemory, uncompress(CompressionAlgorithm::kZlib, zlib.bytes, 10000).result);
    Outcome lzma = compress(CompressionAlgorithm::kLzma, data);
    EXPECT_EQ(CompressionResult::kOutOfMemory, uncompress(CompressionAlgorithm::kLzma, lzma.bytes, 10000).result);
    // Empty input round-trips.
    EXPECT_EQ(Bytes{},
              uncompress(CompressionAlgorithm::kZlib, compress(CompressionAlgorithm::kZlib, Bytes{}).bytes).bytes);
    EXPECT_EQ(CompressionResult::kDone,
              uncompress(CompressionAlgorithm::kLzma, compress(CompressionAlgorithm::kLzma, Bytes{}).bytes).result);
}

}  // namespace
