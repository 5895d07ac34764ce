// ByteArray storage and its data input and output: growth and shrinking, limits, domain-memory
// views, borrowed bytes, byte order, UTF-8 texts and ranges, with errors read as codes.
#include "CoreFixture.h"

#include <csetjmp>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vm/core/BuiltinErrors.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ByteArray.h"
#include "vm/core/testing/ErrorCodes.h"

namespace {

const int64_t kEOF = errorCode(kEOFErrorClassIndex, 2030);
const int64_t kMemory = errorCode(Toplevel::kMemoryErrorClassIndex, 1000);
const int64_t kRange2006 = errorCode(kRangeErrorClassIndex, 2006);
const int64_t kRange1506 = errorCode(kRangeErrorClassIndex, 1506);

class ByteArrayDataTest : public CoreFixture {
protected:
    ErrorCodesScope m_errorCodes;
    ByteArrayData& data(const std::vector<uint8_t>& bytes = {}) {
        auto* a = new (gc()) ByteArray(core());
        if (!bytes.empty()) a->appendBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return a->data();
    }
    static std::vector<uint8_t> content(const ByteArrayData& d) {
        return d.bytes() == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(d.bytes(), d.bytes() + d.length());
    }
    // 0, or the code of what the call threw.
    int64_t errorOf(const std::function<void()>& call) {
        ExceptionFrame frame;
        frame.beginTry(core());
        if (setjmp(frame.jumpBuffer) == 0) {
            call();
            frame.endTry();
            return 0;
        }
        frame.beginCatch();
        return atomToInt(core()->pendingException()->value());
    }
    String* str(const char* latin1) { return String::createLatin1(core(), latin1); }
    std::string text(String* s) {
        StringUtf8Buffer utf8(s);
        return std::string(utf8.c_str(), static_cast<size_t>(utf8.length()));
    }
};

TEST_F(ByteArrayDataTest, CapacityFollowsTheGrowthRules) {
    struct Step {
        uint32_t length;  // set through the length setter, or 0 to write one byte at the end
        uint32_t capacity;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Row> rows = {
        {"the length setter's first allocation is exact", {{10, 10}}},
        {"one written byte allocates 4096", {{0, 4096}}},
        {"a full 4096 doubles", {{4096, 4096}, {0, 8192}}},
        {"large lengths go in 24 MiB steps, both ways", {{30000000, 50331648}, {1000, 25165824}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ByteArrayData& d = data();
        for (const Step& step : row.steps) {
            if (step.length != 0) {
                d.setLength(step.length, true);
                EXPECT_EQ(d.length(), step.length);
            } else {
                const uint8_t byte = 7;
                d.setPosition(d.length());
                d.write(&byte, 1);
            }
            EXPECT_EQ(d.capacity(), step.capacity);
        }
    }
}

TEST_F(ByteArrayDataTest, ShrinkingKeepsTheBytesAndMovesThePosition) {
    ByteArrayData& d = data({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(d.position(), 0u);
    d.setPosition(6);
    d.setLength(2, true);
    EXPECT_EQ(d.position(), 2u);
    EXPECT_EQ(d.bytesAvailable(), 0u);
    d.setLength(6, true);
    // Bytes cut off within the capacity come back; only new capacity reads as zero.
    EXPECT_EQ(content(d), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    d.setLength(5000, true);
    EXPECT_EQ(d.bytes()[4999], 0);
    EXPECT_EQ(d.bytes()[5], 6);
    // A position beyond the length is kept and reads as nothing available.
    d.setPosition(9000);
    EXPECT_EQ(d.bytesAvailable(), 0u);
}

TEST_F(ByteArrayDataTest, SizesAtTheLimitAreMemoryErrorsThatChangeNothing) {
    ByteArrayData& d = data({9, 8, 7});
    const uint8_t* before = d.bytes();
    for (uint32_t size : {0xFFFFE000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(errorOf([&] { d.setLength(size, true); }), kMemory);
        EXPECT_EQ(errorOf([&] { d.setLength(size, false); }), kMemory);
        EXPECT_EQ(errorOf([&] { d.ensureCapacity(size); }), kMemory);
        EXPECT_EQ(d.bytes(), before);
        EXPECT_EQ(content(d), (std::vector<uint8_t>{9, 8, 7}));
    }
    // The write position overflowing 32 bits.
    d.setPosition(0xFFFFFFFEu);
    const uint8_t two[2] = {1, 2};
    EXPECT_EQ(errorOf([&] { d.write(two, 2); }), kMemory);
    EXPECT_EQ(errorOf([&] { d.getWritableByteAt(0xFFFFFFFFu); }), kMemory);
    EXPECT_EQ(d.length(), 3u);
    Atom caught = kUndefinedAtom;
    EXPECT_FALSE(d.tryEnsureCapacity(0xFFFFE000u, &caught));
    EXPECT_EQ(atomToInt(caught), kMemory);
    EXPECT_TRUE(d.tryEnsureCapacity(100, &caught));
}

TEST_F(ByteArrayDataTest, DomainMemoryViewsFollowTheStorageAndHoldItsSize) {
    Domain* domain = Domain::newDomain(core(), nullptr);
    DomainEnv* env = DomainEnv::newDomainEnv(core(), domain, nullptr);
    ByteArrayData& d = data();
    d.setLength(1023, false);
    EXPECT_FALSE(d.addMemoryView(env));
    EXPECT_EQ(d.memoryViewCount(), 0u);
    d.setLength(2048, false);
    ASSERT_TRUE(d.addMemoryView(env));
    ASSERT_TRUE(d.addMemoryView(env));  // once only
    EXPECT_EQ(d.memoryViewCount(), 1u);
    EXPECT_EQ(env->memoryBase(), d.bytes());
    EXPECT_EQ(env->memorySize(), 2048u);

    EXPECT_EQ(errorOf([&] { d.clear(); }), kRange1506);
    EXPECT_EQ(errorOf([&] { d.setLength(1023, true); }), kRange1506);
    EXPECT_EQ(d.length(), 2048u);
    // Growth moves the bytes; the view is told.
    d.setLength(100000, false);
    EXPECT_EQ(env->memoryBase(), d.bytes());
    EXPECT_EQ(env->memorySize(), 100000u);

    EXPECT_TRUE(d.removeMemoryView(env));
    EXPECT_FALSE(d.removeMemoryView(env));
    EXPECT_EQ(errorOf([&] { d.clear(); }), 0);
    EXPECT_EQ(d.length(), 0u);
    EXPECT_EQ(d.bytes(), nullptr);
}

TEST_F(ByteArrayDataTest, BorrowedBytesAreCopiedOnTheFirstWrite) {
    const std::vector<uint8_t> embedded = {10, 20, 30, 40};
    ByteArrayData& d = data();
    d.setCopyOnWriteData(nullptr, embedded.data(), 4);
    EXPECT_EQ(d.bytes(), embedded.data());
    EXPECT_EQ(d.length(), 4u);
    d.setPosition(1);
    const uint8_t byte = 99;
    d.write(&byte, 1);
    EXPECT_NE(d.bytes(), embedded.data());
    EXPECT_EQ(embedded, (std::vector<uint8_t>{10, 20, 30, 40}));
    EXPECT_EQ(content(d), (std::vector<uint8_t>{10, 99, 30, 40}));

    // Making the bytes writable copies too; clearing borrowed bytes frees nothing.
    ByteArrayData& e = data();
    e.setCopyOnWriteData(nullptr, embedded.data(), 4);
    EXPECT_NE(e.getWritableBuffer(), embedded.data());
    EXPECT_EQ(content(e), embedded);
    ByteArrayData& f = data();
    f.setCopyOnWriteData(nullptr, embedded.data(), 4);
    f.clear();
    EXPECT_EQ(f.length(), 0u);
}

TEST_F(ByteArrayDataTest, CopiesShareOnlyShareableBuffers) {
    ByteArrayData& d = data({1, 2, 3});
    d.setPosition(2);
    d.setEndian(DataIOBase::kLittleEndian);
    ByteArrayData copy(core(), nullptr, d);
    EXPECT_NE(copy.buffer(), d.buffer());
    EXPECT_EQ(content(copy), content(d));
    EXPECT_EQ(copy.capacity(), d.capacity());
    EXPECT_EQ(copy.position(), 0u);
    EXPECT_EQ(copy.endian(), DataIOBase::kBigEndian);
    d.setShareable(true);
    ByteArrayData shared(core(), nullptr, d);
    EXPECT_EQ(shared.buffer(), d.buffer());
    EXPECT_TRUE(shared.shareable());
}

TEST_F(ByteArrayDataTest, NumbersFollowTheByteOrder) {
    struct Row {
        uint32_t endian;
        std::vector<uint8_t> u32;
    };
    for (const Row& row : {Row{0, {1, 2, 3, 4}}, Row{1, {4, 3, 2, 1}}, Row{2, {1, 2, 3, 4}}}) {
        SCOPED_TRACE(row.endian);
        ByteArrayData& d = data();
        d.setEndian(row.endian);
        d.writeU32(0x01020304);
        EXPECT_EQ(content(d), row.u32);
        d.writeU16(0xBEEF);
        d.writeU8(0x1FF);
        d.writeBoolean(true);
        d.writeFloat(1.5);
        d.writeDouble(-2.25);
        EXPECT_EQ(d.length(), 4u + 2 + 1 + 1 + 4 + 8);
        d.setPosition(0);
        EXPECT_EQ(d.readU32(), 0x01020304u);
        EXPECT_EQ(d.readU16(), 0xBEEF);
        EXPECT_EQ(d.readU8(), 0xFF);
        EXPECT_TRUE(d.readBoolean());
        EXPECT_EQ(d.readFloat(), 1.5);
        EXPECT_EQ(d.readDouble(), -2.25);
    }
    // IEEE-754 big-endian 1.5f is 3F C0 00 00.
    ByteArrayData& d = data();
    d.writeFloat(1.5);
    EXPECT_EQ(content(d), (std::vector<uint8_t>{0x3F, 0xC0, 0, 0}));
}

TEST_F(ByteArrayDataTest, AShortReadIsEOFAndKeepsThePosition) {
    ByteArrayData& d = data({1, 2, 3});
    d.setPosition(1);
    const std::vector<std::pair<const char*, std::function<void()>>> reads = {
        {"readU32", [&] { d.readU32(); }},
        {"readDouble", [&] { d.readDouble(); }},
        {"readUTFBytes", [&] { d.readUTFBytes(3); }},
        {"readUTF", [&] { d.readUTF(); }},  // length 0x0203
        {"readMultiByte", [&] { d.readMultiByte(5, nullptr); }},
    };
    for (const auto& [name, read] : reads) {
        SCOPED_TRACE(name);
        EXPECT_EQ(errorOf(read), kEOF);
        EXPECT_EQ(d.position(), name == std::string("readUTF") ? 3u : 1u);
        d.setPosition(1);
    }
}

TEST_F(ByteArrayDataTest, UTFBytesSkipAMarkAndStopAtNul) {
    struct Row {
        std::vector<uint8_t> bytes;
        uint32_t count;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {{0xEF, 0xBB, 0xBF}, 3, ""},
        {{0xEF, 0xBB, 0xBF, 'h', 'i'}, 5, "hi"},
        {{'a', 'b', 0, 'c', 'd'}, 5, "ab"},
        {{0xC3, 0xA9, 'x'}, 3, "\xC3\xA9x"},
    };
    for (const Row& row : rows) {
        ByteArrayData& d = data(row.bytes);
        EXPECT_EQ(text(d.readUTFBytes(row.count)), row.expected);
        EXPECT_EQ(d.position(), row.count);
    }
    // Two bytes of a mark are not a mark: nothing is skipped.
    ByteArrayData& d = data({0xEF, 0xBB});
    String* two = d.readUTFBytes(2);
    EXPECT_TRUE(two->equals(*core()->newStringUTF8("\xEF\xBB", 2)));
    EXPECT_GT(two->length(), 0);
    EXPECT_EQ(d.position(), 2u);
}

TEST_F(ByteArrayDataTest, UTFWritesCarryTheirLengthUpTo65535) {
    ByteArrayData& d = data();
    String* e = String::createUTF8(core(), "\xC3\xA9t\xC3\xA9");
    d.writeUTF(e);
    EXPECT_EQ(content(d), (std::vector<uint8_t>{0, 5, 0xC3, 0xA9, 't', 0xC3, 0xA9}));
    d.writeUTFBytes(e);
    EXPECT_EQ(d.length(), 12u);
    d.setPosition(0);
    EXPECT_EQ(text(d.readUTF()), "\xC3\xA9t\xC3\xA9");

    const std::string atLimit(65535, 'a');
    const std::string beyond(65536, 'a');
    ByteArrayData& limit = data();
    EXPECT_EQ(errorOf([&] { limit.writeUTF(String::createLatin1(core(), atLimit.c_str())); }), 0);
    EXPECT_EQ(limit.length(), 65537u);
    ByteArrayData& refused = data();
    EXPECT_EQ(errorOf([&] { refused.writeUTF(String::createLatin1(core(), beyond.c_str())); }), kRange2006);
    EXPECT_EQ(refused.length(), 0u);
}

TEST_F(ByteArrayDataTest, RangesBetweenArrays) {
    ByteArrayData& source = data({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    source.setPosition(3);
    ByteArrayData& into = data();
    source.readBytes(into, 10, 4);
    EXPECT_EQ(content(into), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 5, 6}));
    EXPECT_EQ(source.position(), 7u);
    // Length 0 reads what is left.
    ByteArrayData& rest = data();
    source.readBytes(rest, 0, 0);
    EXPECT_EQ(content(rest), (std::vector<uint8_t>{7, 8, 9}));
    source.setPosition(0);
    EXPECT_EQ(errorOf([&] { source.readBytes(rest, 0xFFFFFFFFu, 2); }), kRange2006);
    EXPECT_EQ(errorOf([&] { source.readBytes(rest, 0, 11); }), kEOF);
    EXPECT_EQ(source.position(), 0u);

    struct Row {
        uint32_t offset, length;
        int64_t error;
        std::vector<uint8_t> written;
    };
    const std::vector<Row> rows = {
        {100, 0, 0, {}},
        {2, 9, kRange2006, {}},
        {8, 0, 0, {8, 9}},
        {1, 2, 0, {1, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        ByteArrayData& out = data();
        EXPECT_EQ(errorOf([&] { out.writeBytes(source, row.offset, row.length); }), row.error);
        EXPECT_EQ(content(out), row.written);
    }
    // An array written into itself, across a move of its bytes.
    ByteArrayData& self = data({1, 2, 3});
    self.setPosition(3);
    self.writeBytes(self, 0, 0);
    EXPECT_EQ(content(self), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));
}

TEST_F(ByteArrayDataTest, AWriteBeyondTheLengthFillsTheGapWithZeros) {
    ByteArrayData& d = data({1, 2, 3, 4});
    d.setPosition(10);
    d.writeU8(5);
    EXPECT_EQ(content(d), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 5}));
    *d.getWritableByteAt(12) = 6;
    EXPECT_EQ(d.length(), 13u);
    EXPECT_EQ(d.bytes()[11], 0);
}

TEST_F(ByteArrayDataTest, CompressionReplacesTheContentAndRoundTrips) {
    std::vector<uint8_t> original(100);
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i % 7);
    for (const char* name : {"zlib", "deflate", "lzma"}) {
        SCOPED_TRACE(name);
        ByteArrayData& d = data(original);
        d.setPosition(40);
        d.compress(str(name));
        EXPECT_NE(content(d), original);
        EXPECT_EQ(d.position(), d.length());
        d.uncompress(str(name));
        EXPECT_EQ(content(d), original);
        EXPECT_EQ(d.position(), 0u);
    }
    // The LZMA header: five properties, the size little-endian, four zeros.
    ByteArrayData& lzma = data(original);
    lzma.compress(str("lzma"));
    const std::vector<uint8_t> bytes = content(lzma);
    ASSERT_GT(bytes.size(), 13u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 5, bytes.begin() + 13),
              (std::vector<uint8_t>{100, 0, 0, 0, 0, 0, 0, 0}));
    // inflate takes deflate's output, not compress's (which has the zlib header).
    ByteArrayData& zlib = data(original);
    zlib.compress(str("zlib"));
    EXPECT_EQ(errorOf([&] { zlib.uncompress(str("deflate")); }), errorCode(Toplevel::kIOErrorClassIndex, 2058));
    // Bytes after the end of a zlib stream are ignored.
    const uint8_t extra[3] = {1, 2, 3};
    zlib.setPosition(zlib.length());
    zlib.write(extra, 3);
    zlib.uncompress(str("zlib"));
    EXPECT_EQ(content(zlib), original);
    // Borrowed bytes compress and stay with their owner.
    ByteArrayData& borrowed = data();
    borrowed.setCopyOnWriteData(nullptr, original.data(), 100);
    borrowed.compress(str("deflate"));
    EXPECT_NE(borrowed.bytes(), original.data());
    borrowed.uncompress(str("deflate"));
    EXPECT_EQ(content(borrowed), original);
}

TEST_F(ByteArrayDataTest, AFailedCompressionLeavesTheArrayAsItWas) {
    const int64_t kIO = errorCode(Toplevel::kIOErrorClassIndex, 2058);
    const std::vector<uint8_t> garbage = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 1, 2, 3, 4, 5, 6, 7, 8};
    // A sound header (properties, size 100) over data that is not LZMA.
    const std::vector<uint8_t> damagedLzma = {0x5D, 0, 0, 0x10, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<uint8_t> hugeLzma(20, 0);
    hugeLzma[9] = 1;  // a size beyond 32 bits
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* name;
        bool compressing;
        int64_t error;
    };
    const std::vector<Row> rows = {
        {"not a zlib stream", garbage, "zlib", false, kIO},
        {"not DEFLATE data", {0xFF, 0xFF, 0xFF}, "deflate", false, kIO},
        {"damaged LZMA data", damagedLzma, "lzma", false, kIO},
        {"LZMA under its header", {1, 2, 3}, "lzma", false, kIO},
        {"an LZMA size over 32 bits", hugeLzma, "lzma", false, kMemory},
        {"names are case-sensitive", garbage, "ZLIB", true, kIO},
        {"an unknown name", garbage, "gzip", false, kIO},
        {"no name", garbage, nullptr, true, errorCode(Toplevel::kTypeErrorClassIndex, 2007)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ByteArrayData& d = data(row.bytes);
        d.setPosition(2);
        const uint8_t* before = d.bytes();
        String* name = row.name != nullptr ? str(row.name) : nullptr;
        EXPECT_EQ(errorOf([&] { row.compressing ? d.compress(name) : d.uncompress(name); }), row.error);
        EXPECT_EQ(content(d), row.bytes);
        EXPECT_EQ(d.bytes(), before);
        EXPECT_EQ(d.position(), 2u);
    }
    // An empty array changes nothing either way.
    ByteArrayData& empty = data();
    empty.setPosition(5);
    empty.compress(str("lzma"));
    empty.uncompress(str("zlib"));
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(empty.position(), 5u);
}

TEST_F(ByteArrayDataTest, SharedOrMappedStorageIsNotCompressed) {
    const int64_t kShared = errorCode(Toplevel::kArgumentErrorClassIndex, 3735);
    ByteArrayData& d = data(std::vector<uint8_t>(2048, 1));
    d.setShareable(true);
    d.compress(str("zlib"));  // shareable but held once
    d.uncompress(str("zlib"));
    ByteArrayData other(core(), nullptr, d);
    EXPECT_EQ(errorOf([&] { d.compress(str("zlib")); }), kShared);
    EXPECT_EQ(d.length(), 2048u);

    Domain* domain = Domain::newDomain(core(), nullptr);
    DomainEnv* env = DomainEnv::newDomainEnv(core(), domain, nullptr);
    ByteArrayData& mapped = data(std::vector<uint8_t>(2048, 1));
    ASSERT_TRUE(mapped.addMemoryView(env));
    EXPECT_EQ(errorOf([&] { mapped.compress(str("deflate")); }), kShared);
    EXPECT_TRUE(mapped.removeMemoryView(env));
}

TEST_F(ByteArrayDataTest, ObjectsTravelInAmf3Only) {
    ByteArrayData& d = data();
    d.setEndian(DataIOBase::kLittleEndian);  // AMF3 has its own byte order
    d.writeObject(core()->doubleToAtom(1.5));
    d.writeObject(str("h\xE9")->toAtom());
    EXPECT_EQ(content(d), (std::vector<uint8_t>{5, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 6, 7, 'h', 0xC3, 0xA9}));
    d.setPosition(0);
    EXPECT_EQ(ZvmCore::atomToDouble(d.readObject()), 1.5);
    EXPECT_EQ(text(static_cast<String*>(atomPtr(d.readObject()))), "h\xC3\xA9");
    // A string longer than what is left is refused before anything is sized by it.
    ByteArrayData& lying = data({6, 0xBF, 0xFF, 0xFF, 0xFF, 'a'});
    EXPECT_EQ(errorOf([&] { lying.readObject(); }), kEOF);
    for (uint32_t encoding : {0u, 1u, 2u}) {
        SCOPED_TRACE(encoding);
        ByteArrayData& e = data({1});
        e.setObjectEncoding(encoding);
        EXPECT_EQ(errorOf([&] { e.readObject(); }), errorCode(kArgumentErrorClassIndex, 1508));
        EXPECT_EQ(errorOf([&] { e.writeObject(kNullAtom); }), errorCode(kArgumentErrorClassIndex, 1508));
        EXPECT_EQ(e.position(), 0u);
        EXPECT_EQ(e.length(), 1u);
    }
}

TEST_F(ByteArrayDataTest, ShareableIsForGoodAndAtomicsCheckTheirRange) {
    ByteArrayData& d = data({0, 0, 0, 0, 0, 0, 0, 0});
    d.setShareable(true);
    d.setShareable(false);
    EXPECT_TRUE(d.shareable());
    ByteArrayData& busy = data();
    busy.setNonShareableUse(true);
    EXPECT_EQ(errorOf([&] { busy.setShareable(true); }), errorCode(Toplevel::kArgumentErrorClassIndex, 3735));
    EXPECT_FALSE(busy.shareable());

    const int32_t seven = 7;
    std::memcpy(d.getWritableBuffer() + 4, &seven, 4);
    EXPECT_EQ(d.atomicCompareAndSwapIntAt(4, 7, 9), 7);
    int32_t stored;
    std::memcpy(&stored, d.bytes() + 4, 4);
    EXPECT_EQ(stored, 9);
    EXPECT_EQ(d.atomicCompareAndSwapIntAt(4, 7, 11), 9);  // no swap: the value found
    std::memcpy(&stored, d.bytes() + 4, 4);
    EXPECT_EQ(stored, 9);
    for (uint32_t index : {2u, 5u, 8u, 0xFFFFFFFCu}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(errorOf([&] { d.atomicCompareAndSwapIntAt(index, 0, 1); }), kRange1506);
    }
    EXPECT_EQ(errorOf([&] { data().atomicCompareAndSwapIntAt(0, 0, 1); }), kRange1506);

    EXPECT_EQ(d.atomicCompareAndSwapLength(5, 100), 8u);
    EXPECT_EQ(d.length(), 8u);
    EXPECT_EQ(d.atomicCompareAndSwapLength(8, 100), 8u);
    EXPECT_EQ(d.length(), 100u);

    Domain* domain = Domain::newDomain(core(), nullptr);
    DomainEnv* env = DomainEnv::newDomainEnv(core(), domain, nullptr);
    ByteArrayData& mapped = data(std::vector<uint8_t>(2048, 1));
    ASSERT_TRUE(mapped.addMemoryView(env));
    EXPECT_EQ(errorOf([&] { mapped.atomicCompareAndSwapLength(2048, 10); }), errorCode(kErrorClassIndex, 1506));
    EXPECT_EQ(mapped.length(), 2048u);
    EXPECT_TRUE(mapped.removeMemoryView(env));
}

TEST_F(ByteArrayDataTest, ACorruptedCheckWordStopsTheProcess) {
    EXPECT_DEATH(
        {
            ByteArrayData& d = data({1});
            d.buffer()->corruptCapacityGuardForTesting();
            (void)d.capacity();
        },
        "byte array bookkeeping is corrupted");
}

}  // namespace
