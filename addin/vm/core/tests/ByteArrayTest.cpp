// ByteArray over its counted buffer, and one AMF3 value at a time: round trips, the bytes other
// AMF3 coders write, and the errors of bad input.
#include "CoreFixture.h"

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "vm/core/BuiltinErrors.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/builtins/Amf3.h"
#include "vm/core/builtins/ByteArray.h"
#include "vm/core/testing/ErrorCodes.h"

namespace {

class ByteArrayTest : public CoreFixture {
protected:
    ErrorCodesScope m_errorCodes;
    ByteArray* array(const std::vector<uint8_t>& bytes = {}) {
        auto* a = new (gc()) ByteArray(core());
        if (!bytes.empty()) a->appendBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return a;
    }
    static std::vector<uint8_t> content(ByteArray* a) {
        return std::vector<uint8_t>(a->buffer()->data(), a->buffer()->data() + a->length());
    }
    // 0, or the error code of what the read threw.
    int64_t readError(ByteArray* a) {
        ExceptionFrame frame;
        frame.beginTry(core());
        if (setjmp(frame.jumpBuffer) == 0) {
            a->readObject(nullptr);
            frame.endTry();
            return 0;
        }
        frame.beginCatch();
        return atomToInt(core()->pendingException()->value());
    }
};

TEST_F(ByteArrayTest, BytesGrowAndReadBackAtThePosition) {
    ByteArray* a = array();
    EXPECT_EQ(a->length(), 0u);
    std::vector<uint8_t> big(5000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    a->writeBytes(big.data(), 3000);
    a->appendBytes(big.data() + 3000, 2000);
    EXPECT_EQ(a->position(), 3000u);
    EXPECT_EQ(content(a), big);
    a->setPosition(0);
    a->writeDouble(1.5);
    a->setLittleEndian(true);
    a->writeDouble(-2.25);
    a->setPosition(0);
    a->setLittleEndian(false);
    EXPECT_EQ(a->readDouble(nullptr), 1.5);
    a->setLittleEndian(true);
    EXPECT_EQ(a->readDouble(nullptr), -2.25);
    EXPECT_EQ(content(a)[0], 0x3F);   // big-endian 1.5 = 3F F8 00 ...
    EXPECT_EQ(content(a)[15], 0xC0);  // little-endian -2.25 ends with C0
}

TEST_F(ByteArrayTest, ACopyHasItsOwnBytesAndTheSameLength) {
    ByteArray* a = array({1, 2, 3, 4});
    ByteArrayBuffer* copy = a->buffer()->copy();
    FixedHeapRef<ByteArrayBuffer> held(copy);
    EXPECT_NE(copy->data(), a->buffer()->data());
    EXPECT_EQ(copy->length(), 4u);
    EXPECT_EQ(copy->capacity(), a->buffer()->capacity());
    EXPECT_EQ(std::memcmp(copy->data(), a->buffer()->data(), 4), 0);
    // An empty buffer copies to an empty one without storage.
    FixedHeapRef<ByteArrayBuffer> empty(array()->buffer()->copy());
    EXPECT_EQ(empty->length(), 0u);
    EXPECT_EQ(empty->data(), nullptr);
    // A shareable array hands out its own buffer.
    a->setShareable(true);
    FixedHeapRef<ByteArrayBuffer> shared(a->channelBuffer());
    EXPECT_EQ(shared.get(), a->buffer());
}

TEST_F(ByteArrayTest, Amf3RoundTripsAndMatchesTheFormatBytes) {
    const struct {
        const char* what;
        Atom value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"undefined", kUndefinedAtom, {0x00}},
        {"null", kNullAtom, {0x01}},
        {"false", kFalseAtom, {0x02}},
        {"true", kTrueAtom, {0x03}},
        {"0", intToAtomFast(0), {0x04, 0x00}},
        {"127", intToAtomFast(127), {0x04, 0x7F}},
        {"128", intToAtomFast(128), {0x04, 0x81, 0x00}},
        {"16384", intToAtomFast(16384), {0x04, 0x81, 0x80, 0x00}},
        {"2^21", intToAtomFast(1 << 21), {0x04, 0x80, 0xC0, 0x80, 0x00}},
        {"-1", intToAtomFast(-1), {0x04, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"2^28 - 1", intToAtomFast((1 << 28) - 1), {0x04, 0xBF, 0xFF, 0xFF, 0xFF}},
        {"-2^28", intToAtomFast(-(1 << 28)), {0x04, 0xC0, 0x80, 0x80, 0x00}},
        {"2^28 as a double", intToAtomFast(1 << 28), {0x05, 0x41, 0xB0, 0, 0, 0, 0, 0, 0}},
        {"0.5", core()->doubleToAtom(0.5), {0x05, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0}},
        {"empty string", core()->emptyString()->toAtom(), {0x06, 0x01}},
        {"abc", latin1("abc")->toAtom(), {0x06, 0x07, 'a', 'b', 'c'}},
        {"\u00e9", utf16(u"\u00e9")->toAtom(), {0x06, 0x05, 0xC3, 0xA9}},
    };
    for (const auto& c : cases) {
        ByteArray* a = array();
        a->writeObject(nullptr, c.value);
        EXPECT_EQ(content(a), c.bytes) << c.what;
        a->setPosition(0);
        const Atom back = a->readObject(nullptr);
        EXPECT_EQ(core()->stricteq(back, c.value), kTrueAtom) << c.what;
        EXPECT_EQ(a->bytesAvailable(), 0u) << c.what;
    }
    // A long string takes a longer length header.
    const std::string text(300, 'x');
    ByteArray* a = array();
    a->writeObject(nullptr, latin1(text)->toAtom());
    EXPECT_EQ(content(a).size(), 1u + 2u + 300u);  // marker, U29 of 601, the bytes
    a->setPosition(0);
    EXPECT_TRUE(static_cast<String*>(atomPtr(a->readObject(nullptr)))->equalsLatin1(text.c_str()));
}

TEST_F(ByteArrayTest, BadAmf3IsAnErrorNeverARead) {
    const int64_t kEof = errorCode(kEOFErrorClassIndex, ByteArray::kEndOfFileError);
    const int64_t kUnsupported = errorCode(kRangeErrorClassIndex, AmfReader::kUnsupportedError);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int64_t error;
    } cases[] = {
        {"nothing", {}, kEof},
        {"integer without its bytes", {0x04, 0x81}, kEof},
        {"double cut short", {0x05, 0x3F, 0xE0}, kEof},
        {"string longer than the bytes", {0x06, 0x09, 'a'}, kEof},
        {"string length cut short", {0x06, 0x81}, kEof},
        {"string reference with no table", {0x06, 0x00}, kUnsupported},
        {"object", {0x0A, 0x0B, 0x01, 0x01}, kUnsupported},
        {"array", {0x09, 0x01, 0x01}, kUnsupported},
        {"unknown marker", {0x7F}, kUnsupported},
    };
    for (const auto& c : cases) EXPECT_EQ(readError(array(c.bytes)), c.error) << c.what;
    // Bytes that are not UTF-8 still make a string.
    ByteArray* a = array({0x06, 0x05, 0xFF, 0xFE});
    EXPECT_EQ(atomKind(a->readObject(nullptr)), kStringType);
}

TEST_F(ByteArrayTest, AnObjectTheWriterCannotCodeIsRangeError2006) {
    alignas(8) uint64_t dummy = 0;  // an address whose tag bits are free
    const Atom object = reinterpret_cast<Atom>(&dummy) | kObjectType;
    ByteArray* a = array();
    ExceptionFrame frame;
    frame.beginTry(core());
    volatile int64_t error = 0;
    if (setjmp(frame.jumpBuffer) == 0) {
        a->writeObject(nullptr, object);
        frame.endTry();
    } else {
        frame.beginCatch();
        error = atomToInt(core()->pendingException()->value());
    }
    EXPECT_EQ(error, errorCode(kRangeErrorClassIndex, 2006));
    EXPECT_EQ(a->length(), 0u);
}

TEST_F(ByteArrayTest, ACorruptedLengthStopsTheProcess) {
    EXPECT_DEATH(
        {
            ByteArray* a = array({1});
            a->buffer()->corruptLengthGuardForTesting();
            (void)a->length();
        },
        "byte array bookkeeping is corrupted");
}

}  // namespace
